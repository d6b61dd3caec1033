#pragma once

// Re-timing a take so that moved notes sound at their new places.
//
// The render grid maps every 10 ms output frame to the source time that
// should sound there (sourceTimes). Where a frame's source lies at least half
// a sample from its own place, the signal is rebuilt by overlap-adding Hann
// grains taken from the source positions; each grain's exact source start is
// chosen by waveform similarity with the natural continuation of the grain
// before it (a waveform-similarity overlap-add), so periods join without
// phase jumps. Grains are two of the take's longest pitch periods long (20 to
// 60 ms) and overlap by half. Everywhere else the audio is left sample for
// sample, and the re-timed stretches are blended in and out over 10 ms so
// their borders do not click.
//
// Samples at the take's own rate; frame i is output time i * 0.01 s. A plan
// is measured once (on the mid signal) and can be applied to several signals
// of the same length, so the channels of a stereo take stay aligned. Pure
// functions, safe from any thread.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace voice::retune
{

/** One re-timed stretch of output samples. */
struct WarpSpan
{
    int64_t start = 0;                               ///< first output sample
    int64_t end = 0;                                 ///< one past the last output sample, at most the sample count
    std::vector<std::pair<int64_t, int64_t>> grains; ///< (output start, source start) samples, in output order
};

struct WarpPlan
{
    int grain = 0;               ///< grain length, samples, even; 0 = nothing planned
    int hop = 0;                 ///< samples between grain starts (half the grain)
    std::vector<WarpSpan> spans; ///< ascending, disjoint
};

/** Measures the grains that re-time `samples` to `sourceTimes` (s per 10 ms
    output frame). `pitchHz` (Hz per frame, <= 0 unvoiced) only sets the grain
    size through its lowest positive value. Empty with no samples or fewer than
    2 source times; no spans where nothing is displaced. */
WarpPlan planWarp(const float* samples, size_t count, const std::vector<double>& sourceTimes,
                  const std::vector<double>& pitchHz, double sampleRate);

/** `signal` (`count` samples) re-timed by `plan`; a copy where the plan has
    no span. */
std::vector<float> applyWarp(const float* signal, size_t count, const WarpPlan& plan, double sampleRate);

/** planWarp and applyWarp on the same samples. */
std::vector<float> warpTake(const float* samples, size_t count, const std::vector<double>& sourceTimes,
                            const std::vector<double>& pitchHz, double sampleRate);

/** One plan measured on `samples`, applied to each of `signals` (each `count`
    samples long), in order. */
std::vector<std::vector<float>> warpSignals(const float* samples, const std::vector<const float*>& signals,
                                            size_t count, const std::vector<double>& sourceTimes,
                                            const std::vector<double>& pitchHz, double sampleRate);

} // namespace voice::retune
