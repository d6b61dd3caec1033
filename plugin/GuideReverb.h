#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/*
    The guide voice's room: a stereo reverb of eight parallel damped comb
    filters and four series all-passes a side (the right side's delays 23
    samples longer at 44.1 kHz), with the settings, delay tunings, gain
    smoothing and arithmetic of juce::Reverb, so that it sounds the same to
    the bit.

    Why our own: juce::Reverb moves each of its 24 delay lines on with a
    modulo every sample, and those integer divisions were over a quarter of
    the guide voice's time on the audio thread. Here a line's position wraps
    with a compare, all lines live in one block of memory, and the eight
    combs of a side run side by side in vector lanes.

    Owner: Guide. setSampleRate and setParameters on the message thread
    (setSampleRate allocates the lines); reset and processStereo on the
    audio thread. No locks, no allocation, no waiting in those.
*/
class GuideReverb
{
public:
    /** The delays for `sampleRate` (Hz), all lines cleared; the gains' 10 ms
        smoothing restarts from where they are. [[ message_thread ]] Allocates. */
    void setSampleRate(double sampleRate);

    /** Room size, damping, wet and dry levels, width and freeze as
        juce::Reverb reads them; the gains glide to them over 10 ms.
        [[ message_thread ]] */
    void setParameters(const juce::Reverb::Parameters& parameters) noexcept;

    /** Every line to silence. [[ audio_thread ]] No locks, no allocation. */
    void reset() noexcept;

    /** The reverb in place over n samples of both sides (the input is their
        sum). [[ audio_thread ]] No locks, no allocation. */
    void processStereo(float* left, float* right, int n) noexcept;

private:
    static constexpr int combCount = 8, allPassCount = 4;
    static constexpr int maxSpan = 128; // samples worked at once (see processStereo)

    struct Line
    {
        float* data = nullptr;
        int size = 0;
        int index = 0;
    };

    std::vector<float> memory;
    std::array<std::array<Line, combCount>, 2> combs {};
    std::array<std::array<float, combCount>, 2> combLast {}; // each comb's damping state
    std::array<std::array<Line, allPassCount>, 2> allPasses {};
    int shortestLine = 1; // the shortest delay line, samples
    float gain = 0.015f;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
