#include "voicelib/transcribe/Transcribe.h"

#include "voicelib/ctx/CtxPasses.h"
#include "voicelib/frontend/FrameMeasures.h"
#include "voicelib/frontend/LogMel.h"
#include "voicelib/frontend/Resample.h"
#include "voicelib/notes/KeyTempo.h"
#include "voicelib/pitch/LineDecode.h"
#include "voicelib/pitch/PitchRuns.h"
#include "voicelib/pitch/PitchTrack.h"
#include "voicelib/segment/SegmentInChunks.h"
#include "voicelib/segment/SegmenterFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <tuple>

namespace voice
{
namespace
{

constexpr double kRate = 16000.0;
constexpr size_t kBands = 128;
constexpr size_t kSpanMargin = 100; // frames of context kept around the sounding span
constexpr size_t kPassShift = 512;  // frames between the shifted passes
constexpr size_t kSegChunk = 6000;
constexpr size_t kSegContext = 1000;

void report(const std::function<void(double)>& progress, double fraction)
{
    if (progress)
        progress(fraction);
}

int passCount()
{
    const char* value = std::getenv("SORVANE_CTX_PHASES");
    if (value == nullptr)
        return 3;
    return std::clamp(std::atoi(value), 1, 3);
}

// The frames whose level is within about 45 dB of the loudest, widened by
// 1 s a side; the whole take when nothing is that loud.
std::pair<size_t, size_t> soundingSpan(const Line& line)
{
    const size_t F = line.frames.size();
    double peak = 0.0;
    for (const auto& f : line.frames)
        peak = std::max(peak, f.rms);
    const double threshold = std::max(peak * 0.0056234119183568845, 1e-5);
    size_t first = F, last = 0;
    for (size_t k = 0; k < F; ++k)
        if (line.frames[k].rms > threshold)
        {
            first = std::min(first, k);
            last = k;
        }
    if (first == F)
        return { 0, F };
    return { first >= kSpanMargin ? first - kSpanMargin : 0, std::min(last + 1 + kSpanMargin, F) };
}

// One pass of the context model over `shift` frames of padding followed by
// the span's L frames of band-major log-mel (`mel` of `frames` frames from
// `spanStart`); adds the heads of the span's frames, scaled by nothing, into
// the same frames of `sum`, a whole take's heads (copied on the first pass).
void shiftedPass(const CtxModel& ctx, const std::vector<float>& mel, size_t frames, size_t spanStart, size_t L,
                 size_t shift, bool first, CtxHeads& sum, std::vector<float>& input,
                 const std::function<void(double)>& onChunk)
{
    const size_t length = shift + L;
    for (size_t s = 0; s < length; s += kCtxKeep)
    {
        const size_t w = s == 0 ? 0 : s - kCtxLead;
        std::fill(input.begin(), input.end(), kCtxPad);
        for (size_t i = 0; i < kCtxChunk; ++i)
        {
            const size_t q = w + i; // sequence frame
            if (q < shift || q >= length)
                continue;
            const size_t k = spanStart + (q - shift);
            float* row = input.data() + i * kBands;
            for (size_t b = 0; b < kBands; ++b)
                row[b] = ctxGridValue(mel[b * frames + k]);
        }
        const auto heads = ctx(input);
        if (heads.size() != 3 || heads[0].size() != kCtxChunk * kCtxPitchBins ||
            heads[1].size() != kCtxChunk * kCtxNoteValues || heads[2].size() != kCtxChunk * kCtxIntended)
            throw std::runtime_error("ctxShifted: the model's outputs are not the three heads of a chunk");

        const size_t keep = std::min(length - s, kCtxKeep);
        for (size_t i = 0; i < keep; ++i)
        {
            const size_t q = s + i;
            if (q < shift)
                continue;
            const size_t at = spanStart + (q - shift); // frame of the take
            const size_t from = (s - w) + i;
            auto add = [&](std::vector<float>& to, const std::vector<float>& head, size_t width) {
                float* dst = to.data() + at * width;
                const float* src = head.data() + from * width;
                for (size_t c = 0; c < width; ++c)
                    dst[c] = first ? src[c] : dst[c] + src[c];
            };
            add(sum.pitch, heads[0], kCtxPitchBins);
            add(sum.notes, heads[1], kCtxNoteValues);
            add(sum.intended, heads[2], kCtxIntended);
        }
        onChunk(std::min(static_cast<double>(s + kCtxKeep) / static_cast<double>(length), 1.0));
    }
}

CtxHeads emptyHeads(size_t frames)
{
    CtxHeads heads;
    heads.frames = frames;
    heads.pitch.assign(frames * kCtxPitchBins, 0.0f);
    heads.notes.assign(frames * kCtxNoteValues, 0.0f);
    heads.intended.assign(frames * kCtxIntended, 0.0f);
    return heads;
}

// The heads over the whole take, and the span they cover.
CtxHeads contextHeads(const CtxModel& ctx, const std::vector<float>& mel, const Line& line,
                      const std::function<void(double)>& progress, size_t& spanStart, size_t& spanEnd)
{
    const size_t F = line.frames.size();
    if (std::getenv("SORVANE_CTX_WHOLE") != nullptr)
    {
        spanStart = 0;
        spanEnd = F;
        return ctxInChunks(ctx, mel, F, [&](double p) { report(progress, 0.6 * p); });
    }

    std::tie(spanStart, spanEnd) = soundingSpan(line);
    const size_t L = spanEnd - spanStart;
    const int P = passCount();
    // The passes sum straight into the whole take's heads (zero outside the
    // span): a long take's heads are its largest buffer, never held twice.
    CtxHeads heads = emptyHeads(F);
    std::vector<float> input(kCtxChunk * kBands);
    for (int p = 0; p < P; ++p)
    {
        shiftedPass(ctx, mel, F, spanStart, L, static_cast<size_t>(p) * kPassShift, p == 0, heads, input,
                    [&](double done) { report(progress, 0.6 * (p + done) / P); });
        report(progress, 0.6 * (p + 1) / P);
    }

    const auto scale = static_cast<float>(1.0 / P);
    auto average = [&](std::vector<float>& sum, size_t width) {
        for (size_t i = spanStart * width; i < spanEnd * width; ++i)
            sum[i] = sum[i] * scale;
    };
    average(heads.pitch, kCtxPitchBins);
    average(heads.notes, kCtxNoteValues);
    average(heads.intended, kCtxIntended);
    return heads;
}

std::vector<int> intendedNotes(const CtxHeads& heads)
{
    std::vector<int> out(heads.frames, 0);
    for (size_t k = 0; k < heads.frames; ++k)
    {
        const float* v = heads.intended.data() + k * kCtxIntended;
        size_t c = 0;
        for (size_t i = 1; i < kCtxIntended; ++i)
            if (v[i] > v[c])
                c = i;
        out[k] = c > 0 ? static_cast<int>(c) + 20 : 0;
    }
    return out;
}

std::vector<float> onsetStrength(const std::vector<float>& x16, const Line& line)
{
    std::vector<double> times(line.frames.size());
    for (size_t k = 0; k < times.size(); ++k)
        times[k] = line.frames[k].time;
    return frameRoughness(x16.data(), x16.size(), times.data(), times.size(), kRate, line.hop);
}

// Steps shared by both pipelines once the notes are known: breaths, key,
// tempo, beats and the drawn pitch runs.
void finish(Transcription& t, const std::vector<float>& mel, const BreathModel* breath,
            const std::function<void(double)>& progress, double reached)
{
    if (breath != nullptr && breath->model)
    {
        report(progress, reached);
        const auto rows = breathInput(t.line, t.onsets, mel);
        t.breathScores = runBreathModel(*breath, rows, t.line.frames.size(), kSegChunk, kSegContext);
        t.breaths = decodeBreaths(t.breathScores, t.line, *breath);
    }
    report(progress, reached);
    t.key = estimateKey(t.notes);
    t.tempo = estimateTempo(t.notes);
    t.beats = trackBeats(t.notes, &t.tempo);
    if (!t.tempo)
        t.tempo = fallbackTempo(t.notes);
    t.pitchRuns = pitchRuns(t.line, 0.45);
}

} // namespace

Transcription transcribeCtx(const std::vector<float>& samples, double sampleRate, const CtxModel& ctx,
                            const FrameModel& segmenter, const LearnedDecode& decode,
                            const std::function<void(double)>& progress, const BreathModel* breath)
{
    const std::function<void()> poll = [&] { report(progress, 0.0); };
    // A long take's working buffers are freed as soon as nothing reads them
    // (the 16 kHz take once the onsets are measured, the heads once their
    // features are taken, the rows once segmented): the heads alone are 1.8
    // kB a frame, and with everything held the transcription peaked at four
    // times the take's float samples.
    std::vector<float> x16 = resample(samples.data(), samples.size(), poll, sampleRate, kRate);
    Transcription t;
    const std::vector<float> mel = logMel(x16.data(), x16.size(), MelConfig {}, poll);
    t.line = rmsLine(x16);
    const size_t F = t.line.frames.size();
    t.onsets = onsetStrength(x16, t.line); // reads the frames' times alone, not their pitch
    std::vector<float>().swap(x16);

    size_t spanStart = 0, spanEnd = F;
    CtxHeads heads = contextHeads(ctx, mel, t.line, progress, spanStart, spanEnd);
    const size_t L = spanEnd - spanStart;

    decodeLine(heads.pitch, t.line, LineDecode { 0.005, 12, 0.28 }, 0.1);
    t.intended = intendedNotes(heads);
    report(progress, 0.6); // a chance to stop between the line and the features
    t.summary = takeSummary(t.line, mel);

    // The span's 143-channel rows: the segmenter channels, then the heads'.
    std::vector<float> rows;
    {
        const std::vector<float> base = segmenterInput(t.line, t.onsets, mel);
        const std::vector<float> extra = ctxSegmenterFeatures(heads);
        heads = {};
        rows.resize(L * kCtxSegmenterChannels);
        for (size_t i = 0; i < L; ++i)
        {
            const size_t k = spanStart + i;
            std::copy_n(base.begin() + static_cast<std::ptrdiff_t>(k * kSegmenterChannels), kSegmenterChannels,
                        rows.begin() + static_cast<std::ptrdiff_t>(i * kCtxSegmenterChannels));
            std::copy_n(extra.begin() + static_cast<std::ptrdiff_t>(k * kCtxFeatureChannels), kCtxFeatureChannels,
                        rows.begin() + static_cast<std::ptrdiff_t>(i * kCtxSegmenterChannels + kSegmenterChannels));
        }
    }

    const double chunks = L < 8001 ? 1.0 : std::ceil(static_cast<double>(L) / static_cast<double>(kSegChunk));
    size_t calls = 0;
    const FrameModel counted = [&](const std::vector<float>& input, size_t frames) {
        auto out = segmenter(input, frames);
        ++calls;
        report(progress, 0.6 + 0.35 * static_cast<double>(calls) / chunks);
        return out;
    };
    report(progress, 0.6);
    const std::vector<float> spanProbs =
        segmentInChunks(counted, rows, L, kSegChunk, kSegContext, kCtxSegmenterChannels);
    std::vector<float>().swap(rows);
    std::vector<float> probs(F * 3, 0.0f);
    std::copy_n(spanProbs.begin(), std::min(spanProbs.size(), L * 3),
                probs.begin() + static_cast<std::ptrdiff_t>(spanStart * 3));

    t.notes = decodeLearned(probs, t.line, decode);
    intendedPerNote(t.notes, t.intended, t.line.hop);
    t.noteProbs = std::move(probs);
    finish(t, mel, breath, progress, 0.95);
    report(progress, 1.0);
    return t;
}

Transcription transcribeLearned(const std::vector<float>& samples, double sampleRate, const FrameModel& pitchModel,
                                const FrameModel& segmenter, const LearnedDecode& decode,
                                const std::function<void(double)>& progress, const BreathModel* breath)
{
    // Resampling and the log-mel are not polled: the first report, and so
    // the first chance to cancel, comes from the pitch tracker.
    const std::function<void()> poll;
    const std::vector<float> x16 = resample(samples.data(), samples.size(), poll, sampleRate, kRate);
    Transcription t;
    const std::vector<float> mel = logMel(x16.data(), x16.size(), MelConfig {}, poll);
    t.line = trackRmvpe(
        x16, pitchModel, LineDecode { 0.005, 12, 0.28 }, [&](double p) { report(progress, 0.8 * p); }, &mel);
    const size_t F = t.line.frames.size();
    t.onsets = onsetStrength(x16, t.line);
    report(progress, 0.8);
    t.summary = takeSummary(t.line, mel);
    const std::vector<float> rows = segmenterInput(t.line, t.onsets, mel);
    report(progress, 0.85);
    t.noteProbs = segmentInChunks(segmenter, rows, F, kSegChunk, kSegContext, kSegmenterChannels);
    t.notes = decodeLearned(t.noteProbs, t.line, decode);
    finish(t, mel, breath, progress, 0.85);
    report(progress, 1.0);
    return t;
}

std::vector<Note>& intendedPerNote(std::vector<Note>& notes, const std::vector<int>& intended, double hop)
{
    const auto size = static_cast<long>(intended.size());
    for (auto& note : notes)
    {
        const double a = std::rint(note.start / hop), b = std::rint((note.start + note.length) / hop);
        if (!std::isfinite(a) || !std::isfinite(b))
            continue;
        long i0 = static_cast<long>(std::clamp(a, -1.0, static_cast<double>(size) + 1.0));
        long i1 = static_cast<long>(std::clamp(b, -1.0, static_cast<double>(size) + 1.0));
        i1 = std::max(i1, i0 + 1);
        i0 = std::max(i0, 0L);
        i1 = std::min(i1, size);
        std::array<int, 110> counts {};
        bool any = false;
        for (long i = i0; i < i1; ++i)
        {
            const int v = intended[static_cast<size_t>(i)];
            if (v > 0 && v < 110)
            {
                ++counts[static_cast<size_t>(v)];
                any = true;
            }
        }
        if (!any)
            continue;
        size_t best = 0;
        for (size_t m = 1; m < counts.size(); ++m)
            if (counts[m] > counts[best])
                best = m;
        note.key = static_cast<int32_t>(best);
    }
    return notes;
}

} // namespace voice
