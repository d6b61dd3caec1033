#pragma once

// A one-line account of what the window shows, for the project's own
// headless host: the roll's note count, the capture time, the edits, whether
// the render sings them, the header's status text and the roll's placeholder
// title. A host drives blocks and the message loop by steps and reads this
// line between them, since it cannot reach the window's components (the
// plug-in's JUCE is its own copy, and the bundle exports only the VST3 entry
// points).
//
// Written only inside a test host with SORVANE_WINDOW_READOUT naming a file;
// anywhere else the window writes nothing and the check costs one flag.
//
// Threads: [[ message_thread ]].

#include "plugin/TrackDoor.h"

#include <juce_core/juce_core.h>

class SorvaneVorizEditor;

namespace windowreadout
{
/** The line: "key value" fields joined by " | " (ticks, notes, captured,
    edited, render, status, title). [[ message_thread ]] */
juce::String describe(SorvaneVorizEditor& window, int64_t ticks);

/** After each of the window's ticks: rewrites the readout file when a test
    host asked the track's door for one. [[ message_thread ]] */
void afterTick(SorvaneVorizEditor& window, const TrackDoor& track);
} // namespace windowreadout
