/*
 * Counts or zeroes the samples that fail usableSample, in one pass over the buffer; both functions
 * share that test, so their counts agree for the same input.
 */
#include "voicelib/frontend/FiniteSamples.h"

#include <cmath>

namespace voice
{

size_t countNonFinite(const float* samples, size_t count) noexcept
{
    size_t found = 0;
    for (size_t i = 0; i < count; ++i)
        found += usableSample(samples[i]) ? 0 : 1;
    return found;
}

size_t silenceNonFinite(float* samples, size_t count) noexcept
{
    size_t found = 0;
    for (size_t i = 0; i < count; ++i)
        if (!usableSample(samples[i]))
        {
            samples[i] = 0.0f;
            ++found;
        }
    return found;
}

} // namespace voice
