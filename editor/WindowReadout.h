#pragma once

// A one-line account of what the window shows, for the project's own
// headless host: the roll's note count, the capture time, the edits, whether
// the render sings them, the harmony voices and whether their renders are
// done, whether a text field has the keys, the roll's height of a semitone,
// the header's status text, the roll's placeholder title, the warning
// notice's title and what the play button shows; and a second file of where
// the window's controls and notes are, so that a script's synthesised mouse
// and keys find what to press. A host drives blocks and the message loop by
// steps and reads this line between them, since it cannot reach the
// window's components (the plug-in's JUCE is its own copy, and the bundle
// exports only the VST3 entry points).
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
    edited, render, voices, harmonies, typing, semitone (the roll's pixels
    a semitone), status, title, notice (the warning notice's title, or
    "none"), take (seconds of the take's audio the track holds), playButton
    ("pause" or "play", the sign it shows)). [[ message_thread ]] */
juce::String describe(SorvaneVorizEditor& window, int64_t ticks);

/** Where a script's hands find things, one per line "X Y W H NAME" in the
    window's coordinates: every showing button by its text, the step panel's
    value rows by their labels (and "LABEL value", the value's text), its
    tabs ("tab:Harmony"), the items of an open pop-up menu ("menu:TEXT"),
    the header's gear ("gear") and drag chips ("chip:Drag MIDI", their
    arrows "chip:Drag MIDI ▾"), the help sheet's tabs
    ("help tab:Buttons"), the settings sheet's
    sections ("settings section:MIDI"), close box ("settings:close") and
    controls by their rows' labels ("settings:Pitch bend"; a choice's
    segments "settings:Scale: Chromatic", a number's arrows "settings:Level
    up" and "settings:Level down"), the controls drawn without a button of
    their own (the track tabs "track:NAME" and "tracks:behind",
    "tracks:Solo", "tracks:Mix"; the Mix panel's "mix:NAME level" and
    "mix:NAME Mute"; "mix slider", "find box", the roll's tools
    "tool:Pointer"; the spectrum strip's "strip:Harmonics" and its
    "strip:?", the tone card's "tone card:This take"; the lanes'
    "lane:Vibrato" and "lanes:?"), the roll, the notes it shows ("note:K"; the last of them also
    "note:last", the longest "note:longest") and the height of one semitone on it ("semitone"). Bounds
    only: nothing a script could edit with. [[ message_thread ]] */
juce::String places(SorvaneVorizEditor& window);

/** After each of the window's ticks: rewrites the readout file when a test
    host asked the track's door for one, and beside it its places
    ("NAME-places.txt"). [[ message_thread ]] */
void afterTick(SorvaneVorizEditor& window, const TrackDoor& track);
} // namespace windowreadout
