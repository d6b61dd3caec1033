#pragma once

// The fill of a take's note on the roll for each of its states, and the
// colour the pitch line takes where it crosses that fill.
//
// The pitch line is a near-white stroke: on the dark roll and on quiet notes
// it reads well, but a selected note is near-white and a loud note a warm
// light, and a near-white line on them vanishes. Where the line crosses a
// note whose fill does not give it a contrast of 3 or more, it is drawn in
// the roll's dark ground instead, whichever of the two reads better.
//
// Threads: any (pure functions).

#include "ui/Palette.h"

#include <juce_graphics/juce_graphics.h>

/** What decides a note's fill. */
struct NoteLook
{
    bool selected = false;
    bool hovered = false;
    bool searching = false; ///< a find is active (some note was found)
    bool found = false;     ///< this note is one of those found
    bool anySelected = false;
    int velocity = 90; ///< the note's loudness value
};

namespace notecolours
{
inline constexpr juce::uint32 ground = palette::ground;            ///< the roll's background
inline constexpr juce::uint32 line = palette::pitchLine;           ///< the pitch line on the dark roll
inline constexpr juce::uint32 darkLine = palette::pitchLineOnFill; ///< the pitch line on light fills
inline constexpr double minLineContrast = 3.0;

/** The note's fill by its loudness (74 and below: the base, 110 and above:
    the warm light). */
juce::Colour loudness(int velocity);
/** The fill as drawn (with its alpha). */
juce::Colour fill(const NoteLook& look);
/** The fill as seen: laid over the roll's background. */
juce::Colour fillSeen(const NoteLook& look);
/** The pitch line's colour over an opaque fill: the line's own colour when
    it reads there (contrast 3 or more), else the one that reads better. */
juce::Colour lineOver(juce::Colour opaqueFill);
} // namespace notecolours
