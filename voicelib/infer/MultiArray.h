// Reading the outputs of Core ML models.
//
// Core ML hands back multi-dimensional arrays with their own strides and
// element types (float32, float16, int32, ...). MultiArrayView describes such
// an array without Core ML, so the conversion to our frame-major vectors is
// written, and tested, once on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice
{

enum class MultiArrayType
{
    float32,
    float16,
    float64,
    int32,
};

/** A borrowed view of one output array: shape and strides in elements. */
struct MultiArrayView
{
    const void* data = nullptr;
    MultiArrayType type = MultiArrayType::float32;
    std::vector<int64_t> shape;
    std::vector<int64_t> strides;
};

/** An IEEE half-precision value as float. */
float halfToFloat(uint16_t half);

/** `frames` x `width` values, frame-major, from an array of shape
    [x, frames, width] (the first dimension is not checked or used). Element
    (t, k) lies at t x strides[1] + k x strides[2]. Throws std::runtime_error
    "CoreMlCtx: an output is not [1, frames, width]" for a missing array or
    another shape, and "CoreMlCtx: an output is neither fp32 nor fp16" for
    another element type. */
std::vector<float> readMultiArray(const MultiArrayView* array, size_t frames, size_t width);

/** Phone ids from an array of shape [x, n]: its n elements at steps of
    strides[1]; int32 as they are, float32 and float16 truncated toward zero.
    Throws "CoreMlPhones: the output is not [1, frames]" or "CoreMlPhones: the
    output is not int32, fp32 or fp16". */
std::vector<int> readIdArray(const MultiArrayView* array);

} // namespace voice
