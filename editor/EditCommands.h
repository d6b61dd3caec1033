#pragma once

// The plain rules behind the window's note-editing commands that the
// components carrying them (the tool pill, the help sheet, the edit panel's
// Match step) only call: which tools a step of the edit panel offers, where
// the button guide scrolls for a step, and the Match status text.
//
// Tools (the tool pill's and the roll's indices): 0 Pointer, 1 Pen,
// 2 Vibrato brush, 3 Drift brush, 4 Retune speed.
//
// Pure functions; [[ message_thread ]] callers, no state.

#include "model/AnalysisResult.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace editcommands
{
enum Tool
{
    pointer = 0,
    pen = 1,
    vibratoBrush = 2,
    driftBrush = 3,
    retuneSpeed = 4,
};

/** The tools the pill offers on edit panel step `step` (0 is Pitch): on
    Pitch, Pointer, Pen and Retune speed while it shows Hard tune, else
    Pointer, Pen and the two brushes; only Pointer on every other step. */
std::vector<int> offeredTools(int step, bool hardTune);

/** Where the button guide scrolls for `step`: 4 px above the recorded top
    of the first section (in the guide's order) whose id is `step`, not
    above 0; none when no recorded section has that id (the guide stays). */
std::optional<int> guideScrollFor(const std::vector<std::pair<int, int>>& sectionTops, int step);

/** The Tighten timing amount the Match step shows before the user set one:
    estimated from how the take's notes sit against the lead's: the median,
    over the notes the time map moves by 20 ms or more, of how much of that
    way the note already went (0..1); 0 without both results or a map. */
double tightenEstimate(const AnalysisResult* track, const AnalysisResult* lead);

/** The Match step's status: "to <lead>" while either amount is above 0.004,
    else "off". */
juce::String matchStatus(const juce::String& leadName, double tighten, double follow);
} // namespace editcommands
