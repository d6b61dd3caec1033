#pragma once

#include "ui/ValueRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*
    The step panel's rows as data: how each value reads (the formatters) and
    each row's range, default, step, typing scale, text at the default and
    help text. The panel's body configures its ValueRows from these, so the
    table is tested without a panel.
*/
namespace steprows
{
/** "+" above 0.004, "−" (U+2212) below −0.004, then |v| with one decimal and `unit`. */
juce::String signedValue(double v, const char* unit);
juce::String signedSt(double v);  ///< e.g. "+1.5 st"
juce::String signedDb(double v);  ///< e.g. "−12.0 dB"
juce::String pan(double v);       ///< "centre", "left 35", "right 20"
juce::String character(double v); ///< "the same singer" below 0.005, else percent
juce::String speed(double v);     ///< "0 ms robot" below 0.5, else "20 ms"
juce::String added(double v);     ///< "none" below 0.5, else "±20 c"
juce::String rate(double v);      ///< "5.5 Hz"
juce::String fade(double v);      ///< "none" below 0.5, else "120 ms"
juce::String match(double v);     ///< "off", "100% tight", else percent

/** One row's settings. */
struct Spec
{
    const char* label;
    double minimum, maximum, defaultValue, step, typingScale;
    const char* textAtDefault;         ///< "" for none
    juce::String (*formatter)(double); ///< null: percent
    const char* tooltip;
};

// The per-note rows, in the body's order.
extern const Spec correction, speedRow, humanize, vibrato, drift, addVibrato, vibratoRate, formant, level, levelEven,
    fadeIn, fadeOut, sibilants, breaths;
// The Harmony and Match rows.
extern const Spec characterRow, voiceLevel, voicePan, voiceFormant, tighten, follow;
/** The notes card's take-wide Separation row. */
extern const Spec separation;

/** Gives `row` the settings `spec` holds; its value becomes the default. */
void configure(ValueRow& row, const Spec& spec);
} // namespace steprows
