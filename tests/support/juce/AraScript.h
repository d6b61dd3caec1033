#pragma once

// Helpers for tests that play an ARA host through our own ARA model: sources
// whose samples are computed on demand (a sine, or a buffer the test keeps),
// a host transport that records what it was asked, and region properties.

#include "platform/ara/ARADocumentController.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace arascript
{

/** A source of `seconds` at `rate`: channel c holds
    amplitude * sin(2 pi hz t + c * 0.5) (the channels differ, so side is
    not silent). */
inline ARAAudioSourceSamples sineSamples(double rate, int channels, double seconds, double hz, float amplitude = 0.5f)
{
    ARAAudioSourceSamples s;
    s.sampleRate = rate;
    s.channelCount = channels;
    s.sampleCount = static_cast<int64_t>(std::llround(seconds * rate));
    s.read = [rate, channels, hz, amplitude](int64_t start, int count, float* const* out) {
        for (int c = 0; c < channels; ++c)
            if (out[c] != nullptr)
                for (int i = 0; i < count; ++i)
                {
                    const double t = static_cast<double>(start + i) / rate;
                    out[c][i] = amplitude *
                                static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * t + 0.5 * c));
                }
        return true;
    };
    return s;
}

/** A source whose samples are the test's buffer (kept alive by the source). */
inline ARAAudioSourceSamples bufferSamples(std::shared_ptr<const juce::AudioBuffer<float>> buffer, double rate)
{
    ARAAudioSourceSamples s;
    s.sampleRate = rate;
    s.channelCount = buffer->getNumChannels();
    s.sampleCount = buffer->getNumSamples();
    s.read = [buffer](int64_t start, int count, float* const* out) {
        for (int c = 0; c < buffer->getNumChannels(); ++c)
            if (out[c] != nullptr)
                std::copy_n(buffer->getReadPointer(c, static_cast<int>(start)), count, out[c]);
        return true;
    };
    return s;
}

/** A region playing [sourceStart, sourceStart + sourceLength) of its
    modification from `playStart` for `playLength` seconds. */
inline ARAPlaybackRegion::Properties place(double playStart, double playLength, double sourceStart, double sourceLength)
{
    return { playStart, playLength, sourceStart, sourceLength };
}

/** Unstretched: the same length on the timeline and in the source. */
inline ARAPlaybackRegion::Properties place(double playStart, double sourceStart, double length)
{
    return { playStart, length, sourceStart, length };
}

/** The host's transport, recording each request as text. */
class RecordingTransport : public ARAHostPlaybackController
{
public:
    void requestStartPlayback() override { requests.push_back("play"); }
    void requestStopPlayback() override { requests.push_back("stop"); }
    void requestSetPlaybackPosition(double t) override
    {
        requests.push_back("go to " + juce::String(t, 3).toStdString());
    }

    std::vector<std::string> requests;
};

} // namespace arascript
