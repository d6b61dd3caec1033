#pragma once

// The window script's roll actions, made as the user makes them: mouse
// events and keys handed to the window's roll, which reports to the edit
// model as it does for a real pointer.

#include <juce_core/juce_core.h>

class SorvaneVorizEditor;

namespace voicetool
{
/** Runs `words` when they are a roll action, sets `name` (the picture's) and
    returns true; false for another action. "roll select N" (a click on note
    N), "roll drag N" (note N dragged up one row with Alt: a semitone),
    "roll split N" (S over the middle of note N), "roll draw N" (a Pen stroke
    a semitone above note N across its middle half), "undo". A take with
    fewer notes uses its middle note. */
bool rollAction(SorvaneVorizEditor& editor, const juce::StringArray& words, juce::String& name);
} // namespace voicetool
