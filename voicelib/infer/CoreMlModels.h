// The Core ML counterparts of the context model, the context segmenter and the
// phone recogniser.
//
// Core ML exists only on Apple's systems. On this platform these classes keep
// their interface so that callers build unchanged, but every constructor
// throws std::runtime_error ("<class>: Core ML cannot load <path>: Core ML is
// not available on this platform"), and the model loaders fall back to the
// ONNX files, as they do for a Core ML model that fails to load. The portable
// pieces they would use (the cross-process lock, the compute-units rule and
// the output readers) are real: CoreMlLock.h, CoreMlUnits.h, MultiArray.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace voice
{

/** Compiles (".mlpackage") and loads a Core ML model under the cross-process
    lock; `prefix` starts the error messages. Here it always throws. */
void loadCoreMlModel(const std::string& modelPath, bool useAccelerators, const char* prefix);

class CoreMlCtx
{
public:
    CoreMlCtx(const std::string& modelPath, bool useAccelerators);
    /** 2048 x 128 values in; "pitch", "notes", "intended" out. */
    std::vector<std::vector<float>> run(const std::vector<float>& chunk);
};

class CoreMlSegmenter
{
public:
    CoreMlSegmenter(const std::string& modelPath, int64_t channels, bool useAccelerators);
    /** `frames` x channels values in; 3 values a frame out. */
    std::vector<float> run(const std::vector<float>& features, size_t frames);

private:
    int64_t channels_ = 0;
};

class CoreMlPhones
{
public:
    explicit CoreMlPhones(const std::string& modelPath);
    /** As OnnxPhones::stop: a run it stops throws voice::Cancelled. */
    std::function<bool()> stop;
    /** One phone id per 320 samples of 16 kHz audio. */
    std::vector<int> run(const std::vector<float>& samples16k);
};

} // namespace voice
