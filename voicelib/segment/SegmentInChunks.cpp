/*
 * Gets three values a frame for a long take from a model that sees a bounded number of frames a
 * call. Long inputs are cut into overlapping windows whose outer frames only lend context, so the
 * kept middles join without gaps. Two models can be blended into one callable of the same type,
 * which goes through the windowing like a single model. The two integer weights for such a blend
 * are read from a JSON file.
 */
#include "voicelib/segment/SegmentInChunks.h"

#include "voicelib/notes/Json.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <future>
#include <stdexcept>

namespace voice
{
namespace
{

constexpr size_t kProbs = 3;

[[noreturn]] void wrongSize()
{
    throw std::runtime_error("segmentInChunks: the segmenter's output is not the size expected");
}

} // namespace

std::vector<float> segmentInChunks(const FrameModel& segmenter, const std::vector<float>& rows, size_t frames,
                                   size_t chunk, size_t context, size_t channels)
{
    // Dividing the row size, rather than multiplying frames by channels, keeps the check free of
    // overflow. The zero test comes first because it guards the division.
    if (channels == 0 || rows.size() / channels != frames || rows.size() % channels != 0)
        throw std::runtime_error("segmentInChunks: the rows are not the frames of the channels");
    // The loop below steps by chunk, so zero would never advance it.
    if (chunk == 0)
        throw std::runtime_error("segmentInChunks: the chunk holds no frames");

    // With chunk 6000 and context 1000, 8000 frames still take one call; 8001 give windows over
    // frames 0..6999 and 5000..8000, which keep 0..5999 and 6000..8000.
    if (frames <= chunk + 2 * context)
    {
        std::vector<float> out = segmenter(rows, frames);
        if (out.size() < frames * kProbs)
            wrongSize();
        out.resize(frames * kProbs);
        return out;
    }

    std::vector<float> out(frames * kProbs, 0.0f);
    std::vector<float> window;
    for (size_t g = 0; g < frames; g += chunk)
    {
        const size_t left = std::min(context, g);
        const size_t from = g - left;
        const size_t to = std::min(g + chunk + context, frames);
        const size_t length = to - from;
        window.assign(rows.begin() + static_cast<std::ptrdiff_t>(from * channels),
                      rows.begin() + static_cast<std::ptrdiff_t>(to * channels));
        const std::vector<float> probs = segmenter(window, length);
        if (probs.size() < length * kProbs)
            wrongSize();
        const size_t keep = std::min(frames - g, chunk);
        // The window's output begins `left` frames before g, so those are skipped; stopping after
        // `keep` frames drops the context on the right.
        std::copy_n(probs.begin() + static_cast<std::ptrdiff_t>(left * kProbs), keep * kProbs,
                    out.begin() + static_cast<std::ptrdiff_t>(g * kProbs));
    }
    return out;
}

FrameModel weightedSegmenters(FrameModel a, double weightA, FrameModel b, double weightB)
{
    return [a = std::move(a), weightA, b = std::move(b), weightB](const std::vector<float>& rows,
                                                                  size_t frames) -> std::vector<float> {
        // The future's destructor waits for b, so even when a throws, b has
        // finished with the shared rows before they can go away.
        auto pending = std::async(std::launch::async, [&] { return b(rows, frames); });
        const std::vector<float> ra = a(rows, frames);
        // get() also rethrows whatever b threw on its thread, so a failure of either part reaches
        // the caller.
        const std::vector<float> rb = pending.get();
        if (ra.size() != rb.size())
            throw std::runtime_error("weightedSegmenters: the two parts' outputs differ in size");
        std::vector<float> out(ra.size());
        // The weights need not add up to 1, but their sum must not be zero: weights 3 and 1 blend
        // 0.8 and 0.4 into 0.7.
        const double sum = weightA + weightB;
        for (size_t i = 0; i < ra.size(); ++i)
            out[i] =
                static_cast<float>((weightA * static_cast<double>(ra[i]) + weightB * static_cast<double>(rb[i])) / sum);
        return out;
    };
}

bool readSegmenterSplit(const std::string& path, int& gpu, int& cpu)
{
    JsonValue root;
    if (!readJsonFile(path, root))
        return false;
    const JsonValue* split = findJsonObject(root, "split");
    if (split == nullptr)
        return false;
    const JsonValue* g = findJsonNumber(*split, "gpu");
    const JsonValue* c = findJsonNumber(*split, "cpu");
    // The upper bound lets 2147483647.5 through, since the cast truncates it to INT_MAX, and keeps
    // out what an int cannot hold.
    auto usable = [](const JsonValue* v) {
        return v != nullptr && std::isfinite(v->number) && v->number >= 1.0 && v->number < INT_MAX + 1.0;
    };
    // Both numbers are checked before either is stored, so a bad second one cannot leave the first
    // overwritten.
    if (!usable(g) || !usable(c))
        return false;
    gpu = static_cast<int>(g->number);
    cpu = static_cast<int>(c->number);
    return true;
}

} // namespace voice
