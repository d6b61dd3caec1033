/*
 * Splits a take into windows, runs the session on each and joins the ids into one sequence. The
 * constructor prepares record_, and run() then cuts, normalises and infers one chunk at a time,
 * dropping the ids that belong to context. An empty take skips the loop and gives no ids.
 */
#include "voicelib/infer/OnnxPhones.h"

#include "voicelib/infer/OnnxRecord.h"
#include "voicelib/infer/SharedAllocator.h"
#include "voicelib/notes/Cancelled.h"

#include <algorithm>
#include <cmath>

namespace voice
{

namespace
{
constexpr size_t kWindowSamples = 480000; // 30 s of own samples a window
// A multiple of kSamplesPerId, like the window, so windows meet on an id boundary: 50 ids of
// context, 1500 of a full window.
constexpr size_t kContextSamples = 16000; // up to 1 s of context either side
constexpr size_t kSamplesPerId = 320;     // 20 ms
} // namespace

OnnxPhones::OnnxPhones(const std::string& modelPath, int intraOpThreads)
    : record_(std::make_unique<OnnxRecord>("voicelib-phones"))
{
    Ort::SessionOptions options = onnxSessionOptions(intraOpThreads);
    // Comes before the session is opened, because the session is created from these options.
    useSharedAllocator(record_->env, options);
    openOnnxSession(*record_, modelPath, options);
}

OnnxPhones::~OnnxPhones() = default;

std::vector<int> OnnxPhones::run(const std::vector<float>& samples16k)
{
    std::vector<int> ids;
    const size_t n = samples16k.size();
    for (size_t w = 0; w < n; w += kWindowSamples)
    {
        if (stop && stop())
            throw Cancelled{};
        const size_t from = w > kContextSamples ? w - kContextSamples : 0;
        const size_t to = std::min(n, w + kWindowSamples + kContextSamples);

        std::vector<float> chunk(samples16k.begin() + from, samples16k.begin() + to);
        double sum = 0.0;
        for (float x : chunk)
            sum += x;
        const double mean = sum / double(chunk.size());
        double squares = 0.0;
        for (float x : chunk)
            squares += (x - mean) * (x - mean);
        // The small addend keeps a silent chunk, whose squares sum to 0, from dividing by zero.
        const double scale = 1.0 / std::sqrt(squares / double(chunk.size()) + 1e-7);
        for (float& x : chunk)
            x = float((x - mean) * scale);

        const int64_t shape[] = { 1, int64_t(chunk.size()) };
        const Ort::Value input = Ort::Value::tensor(record_->memory, chunk.data(), chunk.size(), shape, 2);
        const char* inputName = "audio";
        const char* outputName = "ids";
        // Taken afresh for each window, so concurrent runs can alternate between windows.
        std::lock_guard<std::mutex> hold(record_->lock);
        std::vector<Ort::Value> out = record_->session.run(&inputName, &input, 1, &outputName, 1);
        const size_t count = out[0].elementCount();
        const int64_t* windowIds = out[0].data<int64_t>();
        const size_t first = (w - from) / kSamplesPerId;
        // With n = 500000 the second window starts at 480000 and its chunk at 464000: first is 50,
        // and the 20000 samples left give 62 ids, so end is 112 or count if smaller. A remainder
        // under 320 samples yields no id.
        const size_t end = std::min(first + std::min(n - w, kWindowSamples) / kSamplesPerId, count);
        for (size_t i = first; i < end; ++i)
            ids.push_back(int(windowIds[i]));
    }
    return ids;
}

} // namespace voice
