#pragma once

// Sample-rate conversion of mono float audio by windowed-sinc interpolation
// from a kernel table built once per call.
//
//  - resample: the analysis path's converter (to 16 kHz for the models). Short
//    kernel (12 zero crossings, Kaiser beta 8.6), every output divided by the
//    weights it used so the level holds up to the very ends; polled every
//    65,536 outputs so that a long take can be stopped.
//  - resampleHq: the playback-quality converter. Long kernel (32 zero
//    crossings, cut-off lowered to 0.955 of the narrower Nyquist band, beta 9),
//    not normalised (the output fades within the kernel's half width of either
//    end), outputs of 262,144 samples and more split over all cores.
//
// Both are pure functions: any number of calls may run at once.

#include <cstddef>
#include <functional>
#include <vector>

namespace voice
{

/** Converts `count` samples from `fromRate` to `toRate` (Hz). The output has
    max(0, floor(count * toRate / fromRate + 0.5)) samples; equal rates or an
    empty input return a copy. `poll` (may be empty) is called before every
    output whose index is a multiple of 65,536; throwing from it stops the
    conversion. */
std::vector<float> resample(const float* samples, size_t count, const std::function<void()>& poll, double fromRate,
                            double toRate);

/** Playback-quality conversion: the output has round(ratio * count) samples,
    halves away from zero. Runs long outputs on extra threads for the length of
    the call; the result does not depend on how it was split. */
std::vector<float> resampleHq(const float* samples, size_t count, double fromRate, double toRate);

} // namespace voice
