#pragma once

// Samples that are not finite numbers (NaN, +inf, -inf) in a take from
// outside: a WAV file of float samples may hold them, and one of them spreads
// through every window, filter and model input it reaches (one +inf sample
// wipes out the notes of the seconds around it). Each place where a take
// enters the program turns them into silence once, reporting how many there
// were, and each audio writer does the same so that no file written holds
// one.
//
// Pure functions: any number of calls may run at once.

#include <cstddef>
#include <vector>

namespace voice
{

/** How many of `count` samples are not finite numbers. */
size_t countNonFinite(const float* samples, size_t count) noexcept;

/** Replaces every sample that is not a finite number with 0; returns how many
    there were. */
size_t silenceNonFinite(float* samples, size_t count) noexcept;

inline size_t silenceNonFinite(std::vector<float>& samples) noexcept
{
    return silenceNonFinite(samples.data(), samples.size());
}

} // namespace voice
