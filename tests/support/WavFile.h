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
    /** Frames the data chunk's header declares; more than fileFrames when the
        file was cut short. */
    size_t declaredFrames = 0;
    /** Frames the file holds; more than the samples read when maxSeconds
        limited the read. */
    size_t fileFrames = 0;
};

/** Reads `path` into `out`: all of it, or with maxSeconds above 0 at most
    that many seconds from its start (only those bytes are read). Returns
    false and sets `error` (if given) when the file cannot be read or is not
    a WAV file of a supported sample format. */
bool readWav(const std::string& path, WavData& out, std::string* error = nullptr, double maxSeconds = 0.0);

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
