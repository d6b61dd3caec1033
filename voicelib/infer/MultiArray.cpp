/*
 * Copies strided model outputs into dense vectors. Both readers check rank and element type before
 * they touch the data, then find each element through the strides, with elementAsFloat choosing
 * the conversion. A view carries no buffer length, so its shape and strides must describe memory
 * that really exists. The first dimension is ignored, which means elements are read from its index
 * 0.
 */
#include "voicelib/infer/MultiArray.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace voice
{

float halfToFloat(uint16_t half)
{
    const int sign = (half >> 15) & 1;
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    float value;
    // Exponent 0 has no implicit leading bit: mantissa 1 gives 2^-24, mantissa 0 gives zero. Other
    // finite values add it as 0x400: 0x3E00 has exponent 15 and mantissa 0x200, so 1536 x 2^-10 =
    // 1.5.
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(float(mantissa | 0x400), exponent - 25);
    // Applied last, so that zero and infinity keep their sign too.
    return sign ? -value : value;
}

namespace
{
float elementAsFloat(const MultiArrayView& array, int64_t index)
{
    if (array.type == MultiArrayType::float32)
        return static_cast<const float*>(array.data)[index];
    // Every type but float32 is read as 16-bit here, so callers must rule out the others first.
    return halfToFloat(static_cast<const uint16_t*>(array.data)[index]);
}
// Toward zero; a value no int can hold (or NaN) becomes -1, an id that no
// phone vocabulary has, instead of undefined behaviour.
int truncatedId(float value)
{
    // A double holds INT32_MAX exactly, while a float would round it up to 2^31 and let that value
    // through the range test. The negated test also catches NaN. 2.9 becomes 2 and -1.5 becomes
    // -1.
    const double whole = std::trunc(double(value));
    if (!(whole >= double(INT32_MIN) && whole <= double(INT32_MAX)))
        return -1;
    return int(whole);
}
} // namespace

std::vector<float> readMultiArray(const MultiArrayView* array, size_t frames, size_t width)
{
    if (array == nullptr || array->data == nullptr || array->shape.size() != 3 || array->strides.size() != 3 ||
        array->shape[1] != int64_t(frames) || array->shape[2] != int64_t(width))
        throw std::runtime_error("CoreMlCtx: an output is not [1, frames, width]");
    if (array->type != MultiArrayType::float32 && array->type != MultiArrayType::float16)
        throw std::runtime_error("CoreMlCtx: an output is neither fp32 nor fp16");
    std::vector<float> values(frames * width);
    // Strides may leave gaps between rows: with width 3 and strides[1] = 4, strides[2] = 1,
    // element (2, 1) is read at 9 and stored at 7.
    for (size_t t = 0; t < frames; ++t)
        for (size_t k = 0; k < width; ++k)
            values[t * width + k] =
                elementAsFloat(*array, int64_t(t) * array->strides[1] + int64_t(k) * array->strides[2]);
    return values;
}

std::vector<int> readIdArray(const MultiArrayView* array)
{
    // A negative length would turn into a huge size_t when `ids` is allocated.
    if (array == nullptr || array->data == nullptr || array->shape.size() != 2 || array->strides.size() != 2 ||
        array->shape[1] < 0)
        throw std::runtime_error("CoreMlPhones: the output is not [1, frames]");
    if (array->type != MultiArrayType::int32 && array->type != MultiArrayType::float32 &&
        array->type != MultiArrayType::float16)
        throw std::runtime_error("CoreMlPhones: the output is not int32, fp32 or fp16");
    std::vector<int> ids(size_t(array->shape[1]));
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const int64_t at = int64_t(i) * array->strides[1];
        if (array->type == MultiArrayType::int32)
            ids[i] = static_cast<const int32_t*>(array->data)[at];
        else
            ids[i] = truncatedId(elementAsFloat(*array, at));
    }
    return ids;
}

} // namespace voice
