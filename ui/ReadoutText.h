#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/*
    The small texts the window's readouts share: times, note names, cents
    and tempi, written the same way by the header, the status line, the
    ruler and the roll. [[ any_thread ]] (pure functions)
*/

/** Whole minutes, a colon and two-digit seconds (0:00, 1:05, 61:40): the
    seconds are floored after adding 1e-6 (so 59.9999995 s reads 1:00); a
    negative time reads 0:00. */
juce::String formatMinutesSeconds(double seconds);

/** The whole seconds `formatMinutesSeconds` shows for `seconds`. */
int64_t wholeSecondsShown(double seconds);

/** `formatMinutesSeconds` of max(t, 0), a dot and the milliseconds, truncated
    and written with three digits (61.2345 s reads 1:01.234). */
juce::String formatMinutesSecondsMillis(double seconds);

/** A MIDI key's name: its pitch class (C, C#, D ... B) and octave key / 12 - 1,
    so key 60 is C4 and key 0 is C-1. */
juce::String pitchClassName(int key);

/** Cents as "+13 c" or "−4 c" (a true minus sign), rounded to the nearest,
    ties to even; a value that rounds to 0 reads "+0 c". */
juce::String centsText(double cents);

/** A tempo: an integer when within 0.05 of one (119.96 reads 120), else
    with one decimal (119.9). */
juce::String tempoText(double bpm);
