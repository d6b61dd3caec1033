#pragma once

// The units the whole library shares, named once.
//
// Every per-frame curve of the library (pitch line, notes, render curves) sits
// on one grid of 10 ms frames counted from the take's start: frame k stands
// for time k * kFrameSeconds. Pitch moves between Hz (the line) and MIDI
// numbers (notes, targets; 69 = A 440 Hz, 12 per octave).
//
// The conversions are written exactly as every caller wrote them before they
// were named, so a result does not change by a bit: hzToMidi is
// 12 log2(f / 440) + 69 (in float for float arguments), midiToHz
// 440 * 2^((m - 69) / 12) through std::exp2.

#include <cmath>
#include <numbers>

namespace voice
{

/** The frame grid: seconds between frames, frame k at k * kFrameSeconds. */
inline constexpr double kFrameSeconds = 0.01;

inline constexpr double kPi = std::numbers::pi;

/** MIDI number of a frequency in Hz (not defined for hz <= 0). */
inline double hzToMidi(double hz)
{
    return 12.0 * std::log2(hz / 440.0) + 69.0;
}

/** The same in single precision throughout. */
inline float hzToMidi(float hz)
{
    return 12.0f * std::log2(hz / 440.0f) + 69.0f;
}

/** Frequency in Hz of a MIDI number. */
inline double midiToHz(double midi)
{
    return 440.0 * std::exp2((midi - 69.0) / 12.0);
}

} // namespace voice
