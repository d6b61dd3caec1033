// The readers of the model set-up files ("segmenter.json",
// "segmenter-ctx.json", "breath.json") over the same bytes, then the decoders
// with whatever set-up they accepted, on a small fixed take: a set-up a reader
// accepts keeps its values in their ranges and does not break the decoder.

#include "fuzz/FuzzTargets.h"
#include "fuzz/InputFile.h"

#include "voicelib/segment/Breaths.h"
#include "voicelib/segment/LearnedDecode.h"
#include "voicelib/segment/SegmentInChunks.h"

#include <cmath>

namespace svfuzz
{
namespace
{

constexpr size_t kFrames = 400; // 4 s of 10 ms frames
constexpr size_t kNoteFrames = 40;
constexpr size_t kGapFrames = 10;

bool inNote(size_t k)
{
    return k % (kNoteFrames + kGapFrames) < kNoteFrames;
}

// Notes of 40 frames a semitone apart with quiet unvoiced gaps between them.
const voice::Line& take()
{
    static const voice::Line line = [] {
        voice::Line l;
        l.frames.resize(kFrames);
        for (size_t k = 0; k < kFrames; ++k)
        {
            auto& f = l.frames[k];
            f.time = static_cast<double>(k) * l.hop;
            const double note = static_cast<double>(k / (kNoteFrames + kGapFrames));
            f.f0 = inNote(k) ? 220.0 * std::pow(2.0, note / 12.0) : 0.0;
            f.confidence = inNote(k) ? 0.9 : 0.0;
            f.rms = inNote(k) ? 0.1 : 0.001;
        }
        return l;
    }();
    return line;
}

// Onset, offset and inside a frame: peaks at the notes' starts and ends, high
// inside them, with a ripple so thresholds anywhere in 0..1 find something.
const std::vector<float>& probabilities()
{
    static const std::vector<float> p = [] {
        std::vector<float> v(kFrames * 3);
        for (size_t k = 0; k < kFrames; ++k)
        {
            const size_t at = k % (kNoteFrames + kGapFrames);
            const float ripple = 0.1f * static_cast<float>(std::sin(static_cast<double>(k) * 0.7));
            v[3 * k] = (at == 0 ? 0.9f : 0.05f) + ripple;
            v[3 * k + 1] = (at == kNoteFrames - 1 ? 0.8f : 0.05f) + ripple;
            v[3 * k + 2] = (inNote(k) ? 0.85f : 0.1f) + ripple;
        }
        return v;
    }();
    return p;
}

// Breath scores: high in the gaps between notes.
const std::vector<float>& breathScores()
{
    static const std::vector<float> s = [] {
        std::vector<float> v(kFrames);
        for (size_t k = 0; k < kFrames; ++k)
            v[k] = inNote(k) ? 0.1f : 0.95f;
        return v;
    }();
    return s;
}

bool isTime(double t)
{
    return std::isfinite(t) && t >= 0.0;
}

} // namespace

std::string setupFiles(const uint8_t* data, size_t size)
{
    static InputFile file;
    const std::string& path = file.write(data, size);

    voice::LearnedDecode decode;
    if (voice::readLearnedDecode(path, decode))
    {
        if (!std::isfinite(decode.onset) || !std::isfinite(decode.inside) || !std::isfinite(decode.offset))
            return "readLearnedDecode accepted a threshold that is not finite";
        if (!isTime(decode.min_note) || !isTime(decode.settle) || !isTime(decode.min_gap))
            return "readLearnedDecode accepted a negative or non-finite time";
        if (decode.adaptive && !(decode.quantile >= 0.0 && decode.quantile <= 1.0 && std::isfinite(decode.alpha) &&
                                 std::isfinite(decode.lo)))
            return "readLearnedDecode accepted an adaptive set-up out of range";
        for (const double sensitivity : { 0.0, 0.5, 1.0 })
            voice::decodeLearned(probabilities(), take(), voice::withSensitivity(decode, sensitivity));
    }

    voice::BreathModel breath;
    if (voice::readBreathModel(path, breath))
    {
        if (!std::isfinite(breath.threshold) || !std::isfinite(breath.voiced_share) || !std::isfinite(breath.over_db) ||
            std::isinf(breath.under_db))
            return "readBreathModel accepted a value that is not finite";
        voice::decodeBreaths(breathScores(), take(), breath);
    }

    int gpu = 0, cpu = 0;
    if (voice::readSegmenterSplit(path, gpu, cpu) && (gpu < 1 || cpu < 1))
        return "readSegmenterSplit accepted a weight below 1";
    return {};
}

} // namespace svfuzz
