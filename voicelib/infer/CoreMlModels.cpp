/*
 * Reports Core ML as unavailable: each constructor ends in loadCoreMlModel, which throws through
 * cannotLoad, so none of these objects is ever fully built and callers learn of it at load time.
 * The run methods still check their arguments before they throw, and CoreMlPhones::run returns an
 * empty result for empty input.
 */
#include "voicelib/infer/CoreMlModels.h"

#include "voicelib/notes/Cancelled.h"

#include <stdexcept>

namespace voice
{

namespace
{
const char* const kNoCoreMl = "Core ML is not available on this platform";

[[noreturn]] void cannotLoad(const char* prefix, const std::string& modelPath)
{
    throw std::runtime_error(std::string(prefix) + ": Core ML cannot load " + modelPath + ": " + kNoCoreMl);
}
} // namespace

void loadCoreMlModel(const std::string& modelPath, bool useAccelerators, const char* prefix)
{
    // No lock is taken: there is nothing here to compile or load.
    (void)useAccelerators;
    cannotLoad(prefix, modelPath);
}

CoreMlCtx::CoreMlCtx(const std::string& modelPath, bool useAccelerators)
{
    loadCoreMlModel(modelPath, useAccelerators, "CoreMlCtx");
}

std::vector<std::vector<float>> CoreMlCtx::run(const std::vector<float>& chunk)
{
    if (chunk.size() != 2048u * 128u)
        throw std::runtime_error("CoreMlCtx: a call takes kCtxChunk frames of 128 bands");
    throw std::runtime_error(std::string("CoreMlCtx: the prediction: ") + kNoCoreMl);
}

CoreMlSegmenter::CoreMlSegmenter(const std::string& modelPath, int64_t channels, bool useAccelerators)
    : channels_(channels)
{
    loadCoreMlModel(modelPath, useAccelerators, "CoreMlSegmenter");
}

std::vector<float> CoreMlSegmenter::run(const std::vector<float>& features, size_t frames)
{
    // channels_ is tested first because a negative count cast to size_t would become huge. With 4
    // channels, 10 frames need exactly 40 values.
    if (channels_ <= 0 || features.size() != frames * size_t(channels_))
        throw std::runtime_error("CoreMlSegmenter: the input is not frames x channels");
    throw std::runtime_error(std::string("CoreMlSegmenter: the prediction: ") + kNoCoreMl);
}

CoreMlPhones::CoreMlPhones(const std::string& modelPath)
{
    loadCoreMlModel(modelPath, true, "CoreMlPhones");
}

std::vector<int> CoreMlPhones::run(const std::vector<float>& samples16k)
{
    // Empty input returns before `stop` is asked, so it gives no Cancelled even when a stop is
    // pending.
    if (samples16k.empty())
        return {};
    // Calling an empty std::function would throw std::bad_function_call, so `stop` is tested
    // before it is called.
    if (stop && stop())
        throw Cancelled{};
    throw std::runtime_error(std::string("CoreMlPhones: the prediction: ") + kNoCoreMl);
}

} // namespace voice
