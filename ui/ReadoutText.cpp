#include "ui/ReadoutText.h"

#include <cmath>

int64_t wholeSecondsShown(double seconds)
{
    const double floored = std::floor(seconds + 1e-6);
    return floored > 0.0 && std::isfinite(floored) ? static_cast<int64_t>(floored) : int64_t { 0 };
}

juce::String formatMinutesSeconds(double seconds)
{
    const auto n = wholeSecondsShown(seconds);
    return juce::String(n / 60) + ":" + juce::String(n % 60).paddedLeft('0', 2);
}

juce::String formatMinutesSecondsMillis(double seconds)
{
    const double t = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    const auto millis = static_cast<int>((t - std::floor(t)) * 1000.0);
    return formatMinutesSeconds(t) + "." + juce::String(millis).paddedLeft('0', 3);
}

juce::String pitchClassName(int key)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int pitchClass = ((key % 12) + 12) % 12;
    const int octave = key / 12 - 1; // toward zero, so -1 is B-1 like every note of octave -1
    return juce::String(names[pitchClass]) + juce::String(octave);
}

juce::String centsText(double cents)
{
    // The sign is the rounded value's: a pitch a hair under its key reads
    // "+0 c", as the roll's readout of the same note does, never "−0 c".
    const auto rounded = static_cast<int64_t>(std::nearbyint(cents));
    return (rounded >= 0 ? juce::String("+") : juce::String::fromUTF8("\xe2\x88\x92")) +
           juce::String(rounded < 0 ? -rounded : rounded) + " c";
}

juce::String tempoText(double bpm)
{
    const double whole = std::round(bpm);
    if (std::abs(bpm - whole) <= 0.05)
        return juce::String(static_cast<int64_t>(whole));
    return juce::String(bpm, 1);
}
