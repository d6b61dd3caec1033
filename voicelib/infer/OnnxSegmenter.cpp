/*
 * Runs a frame model over a feature matrix in one call and returns its output as a flat vector.
 * The constructor stores the channel count in record_ beside the session, and run() builds its
 * input shape from it.
 */
#include "voicelib/infer/OnnxSegmenter.h"

#include "voicelib/infer/OnnxRecord.h"

namespace voice
{

OnnxSegmenter::OnnxSegmenter(const std::string& modelPath, int intraOpThreads, int64_t channels)
    : record_(std::make_unique<OnnxRecord>("voicelib-segmenter", channels))
{
    Ort::SessionOptions options = onnxSessionOptions(intraOpThreads);
    openOnnxSession(*record_, modelPath, options);
}

OnnxSegmenter::~OnnxSegmenter() = default;

std::vector<float> OnnxSegmenter::run(const std::vector<float>& features, size_t frames)
{
    // With 136 channels, 100 frames need exactly 13600 values, else Value::tensor throws.
    const int64_t shape[] = { 1, int64_t(frames), record_->channels };
    const Ort::Value input = Ort::Value::tensor(record_->memory, features.data(), features.size(), shape, 3);
    const char* inputName = "x";
    const char* outputName = "prob";
    // Building the tensor needs no lock; the run and the output copy do.
    std::lock_guard<std::mutex> hold(record_->lock);
    std::vector<Ort::Value> out = record_->session.run(&inputName, &input, 1, &outputName, 1);
    return copyFloats(out[0]);
}

FrameModel OnnxSegmenter::inference()
{
    return [this](const std::vector<float>& values, size_t frames) { return run(values, frames); };
}

} // namespace voice
