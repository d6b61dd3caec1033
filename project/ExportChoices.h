#pragma once

// What the window's export chips offer and how their files are named: the
// items of the audio chip's and the notes chip's menus, the audio chip's drag
// mode and label, and the names of exported and dragged files. The window
// turns the items into popup menus and runs their actions; everything that
// decides what is offered, ticked or named is here.
//
// Threads: pure functions, [[ any_thread ]].

#include "project/MidiExport.h"

#include <juce_core/juce_core.h>

#include <vector>

/** What the audio chip drags (and its save command saves). */
struct DragMode
{
    bool harmonies = false; ///< false: the singing as edited
    bool eachAlone = false; ///< with harmonies: each voice alone, a file each
};

enum class ExportAction
{
    none,
    dragSinging,        ///< drag mode: the singing as edited
    dragHarmoniesMixed, ///< drag mode: the harmonies mixed
    dragEachAlone,      ///< drag mode: each harmony alone
    saveAudio,          ///< the audio save command
    saveMidi,           ///< the notes of the shown track
    saveAllMidi,        ///< every track in one file
    toggleSnap,
    toggleBend,
    toggleVelocity,
};

struct ExportMenuItem
{
    enum class Kind
    {
        item,
        header,
        separator
    };
    Kind kind = Kind::item;
    juce::String text;
    bool enabled = true;
    bool ticked = false;
    ExportAction action = ExportAction::none;
};

/** The audio chip's menu for a track with `voices` harmony voices. */
std::vector<ExportMenuItem> audioExportItems(int voices, const DragMode& mode);

/** The mode a drag item chooses (`mode` unchanged for other actions). */
DragMode choose(const DragMode& mode, ExportAction action);

/** The audio chip's label: "Drag audio", "Drag harmony" (mixed) or "Drag
    harmonies" (each alone). */
juce::String audioChipLabel(const DragMode& mode);

/** True when the save command saves each voice into a folder of its own
    (each alone, more than one voice); else it saves one file. */
bool savesEachHarmonyAlone(const DragMode& mode, int voices);

/** The notes chip's menu: the save items (the first enabled only with a
    result, the second only with more than one track) and the three flags. */
std::vector<ExportMenuItem> midiOptionsItems(bool hasResult, int tracks, const MidiNoteOptions& flags);

/** The flags after a toggle action (unchanged for other actions). */
MidiNoteOptions toggle(const MidiNoteOptions& flags, ExportAction action);

/** A take's name as the stem of file names: up to its last "." and made
    legal for a file name; `fallback` for an empty name. */
juce::String takeFileStem(const juce::String& takeName, const juce::String& fallback = {});

/** The DAW track's name before a dragged file's name: legal, with " - "
    after it, or empty without a name. */
juce::String dragPrefix(const juce::String& trackName);

/** The end of a dragged audio file's name: " (edited)" for the singing (or
    without voices), " (harmony, <interval name>)" for one voice, else
    " (harmonies)". */
juce::String audioDragSuffix(const DragMode& mode, int voices, int firstInterval);
