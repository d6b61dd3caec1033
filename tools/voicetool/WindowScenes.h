#pragma once

// The window script's scenes of what the window tells the user: a warning
// notice over the roll, the help card, the overview strip steering the
// roll.

#include <juce_core/juce_core.h>

class SorvaneVorizEditor;

namespace voicetool
{
/** Runs `words` when they are a scene, sets `name` (the picture's) and
    returns true; false for another action.
    "warning KIND" (KIND edits-off, warped, missing, bounce, newer, or none
    to take it away): the notice over the roll with that warning's title
    and text, placed as the window places it. The app's own track never
    meets the DAW's situations, so the notice is filled with their texts
    directly.
    "help card": the spectrum strip under the roll and the pointer resting
    on its "?": the help card beside it.
    "overview": the roll zoomed into the take's first quarter, then a click
    on the overview strip at 60 % of the take: the roll goes there and the
    strip's frame shows it.
    "hover N": the pointer resting on note N (the take's middle note when
    it has fewer): the status line reads out its time, bar and pitch. */
bool sceneAction(SorvaneVorizEditor& editor, const juce::StringArray& words, juce::String& name);
} // namespace voicetool
