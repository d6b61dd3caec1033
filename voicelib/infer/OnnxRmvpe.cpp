/*
 * Sends a whole log-mel buffer through the pitch session in one call and returns a copy of its
 * output. The constructor opens the session held in record_; run() and the callable from
 * inference() share it.
 */
#include "voicelib/infer/OnnxRmvpe.h"

#include "voicelib/infer/OnnxRecord.h"

namespace voice
{

OnnxRmvpe::OnnxRmvpe(const std::string& modelPath, int intraOpThreads, bool useCoreMl,
                     const std::string& cacheDirectory)
    : record_(std::make_unique<OnnxRecord>("voicelib"))
{
    Ort::SessionOptions options = onnxSessionOptions(intraOpThreads);
    openOnnxSession(*record_, modelPath, options, useCoreMl, cacheDirectory);
}

OnnxRmvpe::~OnnxRmvpe() = default;

std::vector<float> OnnxRmvpe::run(const std::vector<float>& logMel, size_t frames)
{
    // Held until copyFloats has finished, so a second caller waits for the whole run.
    std::lock_guard<std::mutex> hold(record_->lock);
    const int64_t shape[] = { 1, 128, int64_t(frames) };
    // For 100 frames logMel must hold 12800 values; any other count throws here, before inference.
    const Ort::Value input = Ort::Value::tensor(record_->memory, logMel.data(), logMel.size(), shape, 3);
    const char* inputName = "input";
    const char* outputName = "output";
    std::vector<Ort::Value> out = record_->session.run(&inputName, &input, 1, &outputName, 1);
    return copyFloats(out[0]);
}

FrameModel OnnxRmvpe::inference()
{
    return [this](const std::vector<float>& values, size_t frames) { return run(values, frames); };
}

} // namespace voice
