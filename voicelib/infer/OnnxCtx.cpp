/*
 * Runs the context model through one inference session, kept in a record together with its lock
 * and memory description. The constructor opens the session; each run then locks the record,
 * checks the chunk, wraps it as a tensor and copies the outputs into plain vectors.
 */
#include "voicelib/infer/OnnxCtx.h"

#include "voicelib/infer/OnnxRecord.h"

#include <stdexcept>

namespace voice
{

namespace
{
constexpr int64_t kChunkFrames = 2048;
constexpr int64_t kBands = 128;
} // namespace

OnnxCtx::OnnxCtx(const std::string& modelPath, int intraOpThreads, bool useCoreMl, const std::string& cacheDirectory)
    : record_(std::make_unique<OnnxRecord>("voicelib-ctx"))
{
    Ort::SessionOptions options = onnxSessionOptions(intraOpThreads);
    openOnnxSession(*record_, modelPath, options, useCoreMl, cacheDirectory);
}

// Defined here, where OnnxRecord is a complete type, because unique_ptr needs that to delete it.
OnnxCtx::~OnnxCtx() = default;

std::vector<std::vector<float>> OnnxCtx::run(const std::vector<float>& chunk)
{
    // Held until the heads are copied, and released on a throw as well.
    std::lock_guard<std::mutex> hold(record_->lock);
    if (chunk.size() != size_t(kChunkFrames * kBands))
        throw std::runtime_error("OnnxCtx: a call takes kCtxChunk frames of 128 bands");
    const int64_t shape[] = { 1, kChunkFrames, kBands };
    const Ort::Value input = Ort::Value::tensor(record_->memory, chunk.data(), chunk.size(), shape, 3);
    const char* inputName = "mel";
    // The order of these names sets the order of the returned heads.
    const char* outputNames[] = { "pitch", "notes", "intended" };
    std::vector<Ort::Value> out = record_->session.run(&inputName, &input, 1, outputNames, 3);
    std::vector<std::vector<float>> heads;
    heads.reserve(out.size());
    for (const Ort::Value& head : out)
        heads.push_back(copyFloats(head));
    return heads;
}

} // namespace voice
