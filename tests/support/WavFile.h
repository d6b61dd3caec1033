#pragma once

// A small WAV reader and writer without JUCE, for tests, tools and benchmarks.
// Reads 16-, 24- and 32-bit PCM and 32-bit float (also in WAVE_FORMAT_EXTENSIBLE
// files), any channel count, mixed down to mono float by averaging the
// channels. Writes mono 16-bit PCM or 32-bit float.

#include <string>
#include <vector>

namespace svtest
{

struct WavData
{
    std::vector<float> samples; ///< mono, -1..1
    double sampleRate = 0.0;
    int channels = 0; ///< channels in the file before the mix-down
    int bitsPerSample = 0;
};

/** Reads `path` into `out`. Returns false and sets `error` (if given) when the
    file cannot be read or is not a WAV file of a supported sample format. */
bool readWav(const std::string& path, WavData& out, std::string* error = nullptr);

enum class WavFormat
{
    pcm16,
    float32
};

/** Writes mono `samples` to `path`, a sample that is not a finite number as
    0. Returns false when the file cannot be written. */
bool writeWav(const std::string& path, const std::vector<float>& samples, double sampleRate,
              WavFormat format = WavFormat::float32);

} // namespace svtest
