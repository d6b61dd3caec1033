#pragma once

// The log-mel front end that every model of the library reads.
//
// Frames are centred on multiples of the hop (frame t on sample t * hop), the
// signal mirrored at both ends without repeating the edge sample; each frame is
// a periodic Hann window of fftSize points, its DFT magnitude (not power) is
// summed into triangular mel bands (unit area when slaneyNorm is set) and the
// natural log taken with a floor. The result is band-major (band b of frame t
// at b * frames + t), the layout the pitch model's [1, 128, frames] input takes
// unchanged. The recipe is part of the models' input contract: changing any
// step silently ruins every model.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace voice
{

/** Log-mel settings. The values below are the ones every caller uses. */
struct MelConfig
{
    double sampleRate = 16000.0; ///< input rate, Hz
    int32_t fftSize = 1024;      ///< window and FFT length, samples; a power of two
    int32_t hop = 160;           ///< samples between frame centres (10 ms)
    int32_t bands = 128;         ///< mel bands
    double minHz = 30.0;         ///< lower edge of the lowest band
    double maxHz = 8000.0;       ///< upper edge of the highest band
    bool htk = true;             ///< HTK mel formula; false = Slaney
    bool slaneyNorm = true;      ///< scale each triangle to unit area
    double floor = 1e-5;         ///< smallest band value taken into the log
};

/** Frames of a signal of `count` samples: count / hop + 1 (16,000 samples give 101). */
size_t frameCount(size_t count, const MelConfig& config);

/** Log-mel spectrogram, frameCount(count) x bands floats, band-major. `poll`
    (may be empty) runs before every frame whose index is a multiple of 1024;
    throwing from it stops the computation. An empty input gives one frame of
    ln(floor) without polling. */
std::vector<float> logMel(const float* samples, size_t count, const MelConfig& config,
                          const std::function<void()>& poll);

} // namespace voice
