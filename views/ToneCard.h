#pragma once

// The tone comparison card drawn in the spectrum strip's Tone view: under
// each note its overtones H1..H10 as thin lines (40 dB tall against the
// note's strongest), a tick across each for what the note is compared with
// (this take's average, the singer's usual, or a reference take), a word for
// what moved most, and for the note under the pointer a panel with the
// difference per overtone and seven measures. A row of buttons chooses the
// comparison and makes the current take the reference.
//
// Plain functions over the lanes' measures; the window wires them into the
// spectrum strip's Tone view, whose paint and mouseDown call them.
// Threads: [[ message_thread ]].

#include "analysis/LaneMeasures.h"
#include "views/TimeAxis.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The roll's axis and the result's anchors as the card reads them. */
struct ToneCardView
{
    TimeAxis axis;
    TimeAnchors anchors;
};

/** Where the card drew "This take", "Usual", "Reference" and "Use this take as
    reference" (empty when not drawn or not clickable). */
using ToneCardButtons = std::array<juce::Rectangle<float>, 4>;

/** The comparison in force: the profile's choice, "reference" falling back to
    "usual" without a reference, "usual" to "this take" without a learnt take. */
int toneCompareMode(const VoiceProfile& profile);

/** What moved most between a note's ladder and its reference: "alike" when
    both the mean difference over H1..H3 and over H6..H10 are under 3 dB, else
    by the larger ("brighter"/"darker" for the high band, which wins a tie,
    "fuller"/"thinner" for the low one). Empty when either H1 is NaN. */
juce::String toneVerdict(const TakeTraits::Ladder& note, const TakeTraits::Ladder& reference);

/** Draws the card into (x, y, w, h); the pointer at (-1, -1) is none. */
ToneCardButtons drawToneComparison(LaneMeasures& lanes, const ToneCardView& view, juce::Graphics& g, float x, float y,
                                   float w, float h, float pointerX, float pointerY);

/** A press at `p` on the card's buttons: changes the comparison or takes the
    take as the reference (saving the profile). Returns whether a button was
    hit and acted on. */
bool clickToneCard(LaneMeasures& lanes, const ToneCardButtons& buttons, juce::Point<float> p);
