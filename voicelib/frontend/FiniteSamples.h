#pragma once

// Samples that are not finite numbers (NaN, +inf, -inf) in a take from
// outside: a WAV file of float samples may hold them, and one of them spreads
// through every window, filter and model input it reaches (one +inf sample
// wipes out the notes of the seconds around it). A finite sample far beyond
// full scale does the same (one of 1e6 among singing at 0.5 drowns the level
// every stage measures, and most notes go): above largestSample (64, 36 dB
// over full scale, where no recording chain reaches) a sample counts as not
// a number. Each place where a take enters the program turns them into
// silence once, reporting how many there were, and each audio writer does
// the same so that no file written holds one.
//
// Pure functions: any number of calls may run at once.

#include <cmath>
#include <cstddef>
#include <vector>

namespace voice
{

/** The largest magnitude a usable sample has. */
constexpr float largestSample = 64.0f;

/** A finite sample within +-largestSample. */
inline bool usableSample(float x) noexcept
{
    return std::fabs(x) <= largestSample; // false for NaN
}

/** How many of `count` samples are not usable (not finite, or beyond
    largestSample). */
size_t countNonFinite(const float* samples, size_t count) noexcept;

/** Replaces every sample that is not usable with 0; returns how many there
    were. */
size_t silenceNonFinite(float* samples, size_t count) noexcept;

inline size_t silenceNonFinite(std::vector<float>& samples) noexcept
{
    return silenceNonFinite(samples.data(), samples.size());
}

} // namespace voice
