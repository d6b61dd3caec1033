/*
 * Re-synthesises the pitched and formant-shifted stretches of one segment and blends them into a
 * copy of the input, so that samples outside those stretches change only through the level curve.
 * Per-frame curves are spread to samples and summed into two phase tracks; each frame is then
 * analysed against them, its source harmonics are subtracted from the input to leave a residual,
 * and new harmonics are rendered as grains. The shaped residual and the new harmonics are mixed
 * under a fade, then bands are restored from the input and the level is applied. Frames and grains
 * may run through the executor, but overlapping outputs are summed in index order on the calling
 * thread. Large buffers return to the segment store as soon as their last reader is done, so the
 * order of the steps matters.
 */
#include "voicelib/retune/SegmentRender.h"

#include "voicelib/notes/Units.h"
#include "voicelib/retune/HarmonicFrame.h"
#include "voicelib/retune/PitchScale.h"
#include "voicelib/retune/ResidualShaping.h"
#include "voicelib/retune/SegmentBuffers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

namespace voice::retune
{
namespace
{

constexpr double kTwoPi = 2.0 * kPi;

// Rounds to the nearest frame: with 10 ms frames at 48 kHz, sample 700 lies at 1.46 and reads
// frame 1, sample 730 at 1.52 and reads frame 2. `frames` must not be 0, or frames - 1 wraps
// round.
size_t frameOf(size_t j, double sampleRate, size_t frames)
{
    const auto f = static_cast<size_t>(std::llround(static_cast<double>(j) / sampleRate / kFrameSeconds));
    return std::min(f, frames - 1);
}

/** body(begin, end) over fixed spans of 0 .. count - 1, through the executor
    (the cut does not depend on it): for the steps whose samples stand alone. */
template <typename Body>
void forEachSpan(const ParallelFor* executor, size_t count, const Body& body)
{
    // The rounded-up division covers the tail: 40000 samples give three spans, the last being
    // 32768 to 39999, and a count of 0 gives none.
    constexpr size_t kSpan = 16384;
    forEachIndex(executor, (count + kSpan - 1) / kSpan,
                 [&](size_t i) { body(i * kSpan, std::min(count, (i + 1) * kSpan)); });
}

/** A per-frame curve read at every sample, linear between frames, holding
    the first and last values outside; empty curves read 0. */
std::vector<double> perSample(const std::vector<double>& v, size_t count, double sampleRate,
                              const ParallelFor* executor = nullptr)
{
    // The buffer comes from the segment store but leaves as a plain vector; it goes back only if
    // the caller wraps it in a KeptBuffer.
    std::vector<double> out = takeSegmentBuffer(count, 0.0);
    if (v.empty())
        return out;
    forEachSpan(executor, count, [&](size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j)
        {
            const double p = static_cast<double>(j) / sampleRate / kFrameSeconds;
            if (p <= 0.0)
            {
                out[j] = v[0];
                continue;
            }
            const auto k = static_cast<size_t>(std::trunc(p));
            // With 10 ms frames at 48 kHz, sample 720 has p = 1.5, so it reads halfway between
            // v[1] and v[2]. From the last frame onwards there is no right-hand neighbour, hence
            // v.back().
            out[j] = k + 1 < v.size() ? v[k] + (p - static_cast<double>(k)) * (v[k + 1] - v[k]) : v.back();
        }
    });
    return out;
}

// Multiplies by 10^(dB / 20), so +6 dB is a factor of about 1.995. A missing or all-zero curve
// returns before a per-sample curve is built, and samples at exactly 0 dB are skipped, which keeps
// them bit for bit.
void applyLevel(std::vector<float>& result, const std::vector<double>* levelChangeDb, size_t frames, double sampleRate)
{
    if (levelChangeDb == nullptr)
        return;
    bool any = false;
    for (size_t i = 0; i < std::min(frames, levelChangeDb->size()) && !any; ++i)
        any = (*levelChangeDb)[i] != 0.0;
    if (!any)
        return;
    const auto g = perSample(*levelChangeDb, result.size(), sampleRate);
    for (size_t j = 0; j < result.size(); ++j)
        if (g[j] != 0.0)
            result[j] = static_cast<float>(static_cast<double>(result[j]) * std::pow(10.0, g[j] / 20.0));
}

} // namespace

/** The harmonic ceiling per frame: 11 kHz, raised towards 20 kHz for runs
    moved up by 2 to 5 semitones and to 20 kHz for runs moved down (both capped
    at 0.45 * sampleRate), so that a moved voice keeps as much air as it had. */
std::vector<double> harmonicCeiling(const std::vector<double>& sourceHz, const std::vector<unsigned char>& voiced,
                                    const std::vector<double>& pitchRatio, double sampleRate)
{
    const size_t frames = sourceHz.size();
    // At 48 kHz these are 11000 and 20000 Hz. At 22.05 kHz the cap of 9922.5 Hz applies to both,
    // so the pitch move no longer alters the ceiling.
    const double lo = std::min(0.45 * sampleRate, 11000.0);
    const double hi = std::min(0.45 * sampleRate, 20000.0);
    std::vector<double> maxHz(frames, lo);
    size_t i = 0;
    while (i < frames)
    {
        // Written as a negation so that a NaN pitch also counts as unpitched.
        if (!(sourceHz[i] > 0.0))
        {
            ++i;
            continue;
        }
        size_t end = i;
        // A run is bounded by the source pitch alone, while only its changed frames vote on the
        // ratio. The resulting ceiling covers the whole run, so it does not jump where the change
        // mask starts or stops; a run without changed frames keeps `lo`.
        std::vector<double> ratios;
        for (; end < frames && sourceHz[end] > 0.0; ++end)
            if (voiced[end] != 0)
                ratios.push_back(pitchRatio[end]);
        if (!ratios.empty())
        {
            // The median keeps a few extreme ratios from setting the ceiling for the run; with an
            // even number the upper of the two middle values is taken.
            std::sort(ratios.begin(), ratios.end());
            const double s = 12.0 * std::log2(ratios[ratios.size() / 2]);
            double ceiling = lo;
            if (s < -0.5)
                ceiling = hi;
            else
            {
                // Moves from -0.5 to 2 semitones stay at `lo`. At 48 kHz a move of 3.5 gives a =
                // 0.5 and a ceiling of 15500 Hz, and 5 or more gives the full 20000 Hz.
                const double a = std::clamp((s - 2.0) / 3.0, 0.0, 1.0);
                if (a > 0.0)
                    ceiling = lo + a * (hi - lo);
            }
            std::fill(maxHz.begin() + static_cast<std::ptrdiff_t>(i), maxHz.begin() + static_cast<std::ptrdiff_t>(end),
                      ceiling);
        }
        i = end;
    }
    return maxHz;
}

/** Gaussian smoothing (sigma 5 frames, +-15) of the level compensation, each
    side stopping at the first frame without a measured value. */
std::vector<double> smoothGain(const std::vector<double>& gainDb, const std::vector<unsigned char>& gainSet)
{
    // Signed, because i - d runs below zero near the start.
    const auto frames = static_cast<int64_t>(gainDb.size());
    std::vector<double> out(gainDb.size(), 0.0);
    for (int64_t i = 0; i < frames; ++i)
    {
        if (gainSet[static_cast<size_t>(i)] == 0)
            continue;
        double sum = 0.0, weights = 0.0;
        // This side includes the centre (d = 0) and the other starts at 1, so the frame's own
        // value counts once. Breaking at a gap, rather than skipping it, keeps one measured
        // stretch from leaking into the next.
        for (int64_t d = 0; d <= 15; ++d)
        {
            const int64_t m = i - d;
            if (m < 0 || gainSet[static_cast<size_t>(m)] == 0)
                break;
            const double w = std::exp(-static_cast<double>(d * d) / 50.0);
            sum += w * gainDb[static_cast<size_t>(m)];
            weights += w;
        }
        for (int64_t d = 1; d <= 15; ++d)
        {
            const int64_t m = i + d;
            if (m >= frames || gainSet[static_cast<size_t>(m)] == 0)
                break;
            const double w = std::exp(-static_cast<double>(d * d) / 50.0);
            sum += w * gainDb[static_cast<size_t>(m)];
            weights += w;
        }
        // Dividing by the weights actually used keeps a constant gain constant beside a gap or an
        // end; a lone measured frame returns its own value.
        out[static_cast<size_t>(i)] = weights > 0.0 ? sum / weights : 0.0;
    }
    return out;
}

// The length of `sourceHz` sets the number of frames. `targetHz`, `changeMask` and the formant
// curve may be shorter: frames past their end count as not moved, not changed and not shifted.
std::vector<float> renderSegment(const float* samples, size_t count, double sampleRate,
                                 const std::vector<double>& sourceHz, const std::vector<double>& targetHz,
                                 const std::vector<unsigned char>& changeMask, double* progress,
                                 const std::vector<double>* formantSemitones, const std::vector<double>* levelChangeDb,
                                 const std::vector<double>* scale, const FormantCurve* curve,
                                 const ParallelFor* executor)
{
    // The working buffers below are given back as they go, so later steps
    // reuse pages earlier ones faulted in (and the next segment too, while the
    // caller holds a pass of its own).
    const SegmentBufferPass pass;
    const size_t F = sourceHz.size();
    std::vector<float> result(samples, samples + count);

    // 1. The formant shift, sanitised.
    std::vector<double> shiftCopy;
    const std::vector<double>* shift = nullptr;
    if (formantSemitones != nullptr)
    {
        shiftCopy = *formantSemitones;
        // The finite test comes first because std::clamp would let a NaN through.
        for (double& v : shiftCopy)
            v = std::isfinite(v) ? std::clamp(v, -24.0, 24.0) : 0.0;
        shift = &shiftCopy;
    }
    auto shiftAt = [&](size_t i) { return shift != nullptr && i < shift->size() ? (*shift)[i] : 0.0; };
    auto changedAt = [&](size_t i) { return i < changeMask.size() && changeMask[i] != 0; };

    // 2. What changes.
    std::vector<unsigned char> voiced(F, 0);
    bool anyVoiced = false, anyShift = false;
    for (size_t i = 0; i < F; ++i)
    {
        // A frame without source pitch is never voiced here, even when marked as changed; it is
        // then processed only if it has a formant shift.
        voiced[i] = (changedAt(i) && sourceHz[i] > 0.0) ? 1 : 0;
        anyVoiced = anyVoiced || voiced[i] != 0;
        anyShift = anyShift || (changedAt(i) && shiftAt(i) != 0.0);
    }
    // Past this point there is at least one sample and one frame, which frameOf relies on. A level
    // change alone needs no synthesis.
    if (count == 0 || (!anyVoiced && !anyShift))
    {
        applyLevel(result, levelChangeDb, F, sampleRate);
        return result;
    }

    // 3-6. Working arrays.
    KeptBuffer xKept(count, 0.0);
    std::copy(samples, samples + count, xKept.values.begin());
    const std::vector<double>& x = xKept.values;
    // A ratio of 1 stands for no move and is kept wherever either pitch is missing, so no division
    // by zero can occur.
    std::vector<double> pitchRatio(F, 1.0);
    for (size_t i = 0; i < F; ++i)
        if (sourceHz[i] > 0.0 && i < targetHz.size() && targetHz[i] > 0.0)
            pitchRatio[i] = targetHz[i] / sourceHz[i];
    const auto maxHz = harmonicCeiling(sourceHz, voiced, pitchRatio, sampleRate);
    const KeptBuffer ratioKept(perSample(pitchRatio, count, sampleRate, executor));
    const auto& ratioPerSample = ratioKept.values;
    const auto activeMask = activeRuns(sourceHz, changeMask);
    const auto activeFrames = static_cast<size_t>(std::count(activeMask.begin(), activeMask.end(), 1));

    // 7. Refined source pitch and the two phase tracks.
    std::vector<double> scaleFactor;
    // A scale supplied by the caller saves the measurement, but only with exactly one value per
    // frame; otherwise it is measured here.
    if (scale != nullptr && scale->size() == F)
        scaleFactor = *scale;
    else
    {
        const KeptBuffer sourcePerSample(pitchPerSample(sourceHz, count, sampleRate));
        scaleFactor = refineScale(x, count, sampleRate, sourceHz, activeMask, sourcePerSample.values, executor);
    }
    std::vector<double> refinedHz(F, 0.0);
    for (size_t i = 0; i < F; ++i)
        if (sourceHz[i] > 0.0)
            refinedHz[i] = sourceHz[i] * scaleFactor[i];
    KeptBuffer refinedKept(pitchPerSample(refinedHz, count, sampleRate));
    const auto& refinedPerSample = refinedKept.values;
    KeptBuffer sourcePhaseKept(count, 0.0), newPhaseKept(count, 0.0);
    auto& sourcePhase = sourcePhaseKept.values;
    auto& newPhase = newPhaseKept.values;
    double sourceAcc = 0.0, newAcc = 0.0;
    // Each sample adds 2 pi f / rate to a running sum, so the phase stays continuous while the
    // pitch glides. At 48 kHz, 240 Hz completes a cycle in 200 samples; with a ratio of 1.5 the
    // new track takes 133.3. Every value depends on the one before, so this loop cannot be cut
    // into independent spans.
    for (size_t j = 0; j < count; ++j)
    {
        sourceAcc += kTwoPi * refinedPerSample[j] / sampleRate;
        newAcc += kTwoPi * refinedPerSample[j] * ratioPerSample[j] / sampleRate;
        sourcePhase[j] = sourceAcc;
        newPhase[j] = newAcc;
    }

    // 8. Frame analysis.
    const auto H = static_cast<int32_t>(std::trunc(kFrameSeconds * sampleRate));
    // A triangle of 2H + 1 points, 0 at both ends and 1 at H. Copies one hop apart add up to 1: at
    // 48 kHz H is 480, and points 120 and 600 hold 0.25 and 0.75.
    std::vector<double> tri(static_cast<size_t>(2 * H + 1));
    for (int32_t m = 0; m <= 2 * H; ++m)
        tri[static_cast<size_t>(m)] = 1.0 - std::abs(static_cast<double>(m) / H - 1.0);
    std::vector<HarmonicFrame> frames(F);
    std::vector<double> gainDb(F, 0.0);
    std::vector<unsigned char> gainSet(F, 0);
    std::atomic<size_t> analysed { 0 };

    // The context holds bare pointers to locals of this call, shared by all the workers, so these
    // vectors must neither move nor be resized while a parallel step runs.
    FrameContext ctx;
    ctx.sampleRate = sampleRate;
    ctx.count = count;
    ctx.samples = &x;
    ctx.activeMask = &activeMask;
    ctx.refinedHz = &refinedHz;
    ctx.pitchRatio = &pitchRatio;
    ctx.maxHz = &maxHz;
    ctx.formantShift = shift;
    ctx.sourcePhase = &sourcePhase;
    ctx.newPhase = &newPhase;
    ctx.hop = H;
    ctx.tri = &tri;
    ctx.curve = curve;
    ctx.viaExecutor = executor != nullptr && *executor && F >= 2;
    ctx.progress = progress;
    ctx.activeFrames = activeFrames;
    ctx.analysed = &analysed;
    ctx.frames = &frames;
    ctx.gainDb = &gainDb;
    ctx.gainSet = &gainSet;
    forEachIndex(executor, F, [&](size_t i) { analyseFrame(ctx, i); });
    // The harmonics below fill the pages of what the analysis alone read.
    refinedKept.giveBackNow();
    sourcePhaseKept.giveBackNow();
    // The context lives on into the grain step, so its pointer to the emptied buffer is cleared.
    // `refinedPerSample` also refers to an emptied vector from here on.
    ctx.sourcePhase = nullptr;

    // 9. Source harmonics and the grain list, in frame order.
    KeptBuffer sourceHarmonicsKept(count, 0.0);
    auto& sourceHarmonics = sourceHarmonicsKept.values;
    std::vector<HarmonicGrain> grains;
    // Neighbouring parts can overlap, so they are added on one thread: parallel additions would
    // race, and a varying order would change the rounding. Each part must end within `count`, as
    // nothing is checked here.
    for (auto& frame : frames)
    {
        if (!frame.valid)
            continue;
        const auto start = static_cast<size_t>(frame.grain.start);
        for (size_t k = 0; k < frame.sourcePart.size(); ++k)
            sourceHarmonics[start + k] += frame.sourcePart[k];
        grains.push_back(std::move(frame.grain));
    }
    // Frees the per-frame source parts before the grain outputs are allocated; the grains have
    // already been moved out.
    frames.clear();
    if (progress != nullptr)
        *progress = 0.95;

    // 10-11. Smoothed level compensation, then the grains.
    const auto smoothedGainDb = smoothGain(gainDb, gainSet);
    // One slot per grain, sized beforehand so that the parallel calls need not grow the outer
    // vector. Smoothing had to wait for the whole analysis, since it reads up to 15 frames ahead.
    std::vector<std::vector<double>> grainOutputs(grains.size());
    ctx.grains = &grains;
    ctx.smoothedGainDb = &smoothedGainDb;
    ctx.grainOutputs = &grainOutputs;
    forEachIndex(executor, grains.size(), [&](size_t g) { synthesiseGrain(ctx, g); });
    newPhaseKept.giveBackNow();
    ctx.newPhase = nullptr;
    KeptBuffer newHarmonicsKept(count, 0.0);
    auto& newHarmonics = newHarmonicsKept.values;
    for (size_t g = 0; g < grains.size(); ++g)
    {
        const auto start = static_cast<size_t>(grains[g].start);
        for (size_t k = 0; k < grainOutputs[g].size(); ++k)
            newHarmonics[start + k] += grainOutputs[g][k];
    }

    // 12. The residual, in place of the source harmonics (each sample reads
    // only its own).
    std::vector<double>& residual = sourceHarmonics;
    for (size_t j = 0; j < count; ++j)
        residual[j] = x[j] - sourceHarmonics[j];
    // Computed once and handed to both shapeResidual and restoreBands, which would otherwise each
    // need it worked out.
    const KeptBuffer semitonesKept(semitoneMoves(ratioPerSample, count, executor));
    const auto& semitones = semitonesKept.values;
    shapeResidual(residual, newHarmonics, ratioPerSample, voiced, changeMask, shift, count, F, sampleRate, executor,
                  &semitones);

    // 13. Mix inside the active runs with 10 ms raised-cosine edges. Every
    // sample's weight depends only on its place in its run, so once the runs
    // are known the samples go out in spans.
    std::vector<unsigned char> active(count, 0);
    // One byte per sample lets spans write side by side; the packed bits of a vector<bool> would
    // share bytes across a span border.
    forEachSpan(executor, count, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k)
        {
            const size_t f = frameOf(k, sampleRate, F);
            active[k] = (voiced[f] == 1 || (changedAt(f) && shiftAt(f) != 0.0)) ? 1 : 0;
        }
    });
    std::vector<std::pair<size_t, size_t>> runs; // [start, end) of each run of active samples
    // The runs come out sorted and disjoint, which the binary search below depends on.
    for (size_t j = 0; j < count;)
    {
        if (active[j] == 0)
        {
            ++j;
            continue;
        }
        size_t e = j;
        while (e < count && active[e] != 0)
            ++e;
        runs.emplace_back(j, e);
        j = e;
    }
    KeptBuffer fadeKept(count, 0.0);
    auto& fade = fadeKept.values;
    const double fadeSamples = 0.01 * sampleRate;
    // With runs [100, 500) and [900, 20000), the span starting at 16384 skips the first and enters
    // the second at 16384. The fade still measures from the run's own ends, so a span border
    // leaves no seam.
    forEachSpan(executor, count, [&](size_t begin, size_t end) {
        // The first run that ends after this span begins, then run by run.
        auto run = std::upper_bound(runs.begin(), runs.end(), begin,
                                    [](size_t at, const std::pair<size_t, size_t>& r) { return at < r.second; });
        for (; run != runs.end() && run->first < end; ++run)
            for (size_t k = std::max(begin, run->first); k < std::min(end, run->second); ++k)
            {
                // The distance to the nearer edge is 0 on the first and last sample, where the mix
                // therefore equals the input. At 48 kHz a distance of 240 gives a weight of 0.5
                // and 480 gives 1; a run of 481 samples peaks at 0.5.
                const double d = static_cast<double>(std::min(run->second - 1 - k, k - run->first));
                fade[k] = 0.5 - 0.5 * std::cos(kPi * std::min(d / fadeSamples, 1.0));
                result[k] = static_cast<float>(x[k] + fade[k] * (newHarmonics[k] + residual[k] - x[k]));
            }
    });
    // Runs before the level change, because it matches the mix against an input that does not
    // contain that change.
    restoreBands(result, x, fade, ratioPerSample, shift, count, F, sampleRate, executor, &semitones);

    // 14-15. Level, progress.
    applyLevel(result, levelChangeDb, F, sampleRate);
    if (progress != nullptr)
        *progress = 1.0;
    return result;
}

} // namespace voice::retune
