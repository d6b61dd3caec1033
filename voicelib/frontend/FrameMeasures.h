#pragma once

// Per-frame measures on the log-mel's frame grid (frames centred on multiples
// of the hop): the level that goes into the pitch line and the onset strength
// stored with a transcription.

#include <cstddef>
#include <vector>

namespace voice
{

/** RMS of `window` samples centred on each frame t (from t * hop - window / 2),
    samples outside the signal counting as silence, always divided by the full
    window: the first and last frames come out lowered. The pitch line uses hop
    160 and window 1024. */
std::vector<double> frameRms(const float* samples, size_t count, size_t frames, size_t hop, size_t window);

/** Onset strength at each of `n` times (s): the rise of the mean absolute
    sample-to-sample change within +-span / 2 of the time over that of the two
    times before, in natural-log units, never below 0. The first two values are
    0. */
std::vector<float> frameRoughness(const float* samples, size_t count, const double* times, size_t n, double sampleRate,
                                  double span);

} // namespace voice
