#pragma once

// The window's export commands over a track's processor: saving the singing
// as edited, the harmonies mixed or each harmony alone as WAV files, saving
// the notes (of one track or of every track) as MIDI, the files the audio and
// notes chips drag out, and the offer to mute dragged harmonies.
//
// Saving waits for the render: a save chosen while the edits are still being
// sung writes once they are (a waiter polls every 50 ms, for at most ten
// minutes) and ends silently when the window or the track went away. Dragging
// never waits: it gives nothing while the render lags. Every save that does
// not write says "Not saved" and why; an existing file is replaced only by a
// complete new one.
//
// Threads: [[ message_thread ]]. Answers and waiters that come after the
// commands are gone do nothing.

#include "base/Clock.h"
#include "base/Folders.h"
#include "plugin/TrackDoor.h"
#include "editor/Dialogs.h"
#include "project/ExportChoices.h"
#include "project/ExportWaiter.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

class ExportCommands
{
public:
    /** `dialogs` and `clock` must outlive the commands. */
    ExportCommands(Dialogs& dialogs, const Clock& clock);
    ~ExportCommands();

    /** The track is still one of the window's (waiters end when it is not). */
    std::function<bool(const TrackDoor*)> hasTrack;
    /** A short message on the roll (the drag's answer while the take's audio
        is missing or the drag folder is unfit). */
    std::function<void(const juce::String&)> flash;
    /** Starts a waiter; by default on a 50 ms message-thread timer
        (ExportWaiter::launch). Tests step the waiters themselves. */
    std::function<void(ExportWaiter::Calls)> startWaiter;

    /** The audio chip's save command for `track` in drag mode `mode`: a
        chooser for the file (or, each harmony alone, for a folder), then a
        waiter that writes once the renders are current. */
    void exportAudio(TrackDoor& track, const DragMode& mode);

    /** "Save as MIDI file…": the track's notes. */
    void exportMidi(TrackDoor& track);

    /** "Save every track as one MIDI file…". */
    void exportAllMidi(const std::vector<const TrackDoor*>& tracks, const juce::StringArray& names);

    /** A toggle of the notes chip's menu ("Snap to the grid (16ths)", "Pitch
        bend: vibrato and slides", "Velocity from loudness"): the track's flag
        flips and new projects start with the track's three flags. */
    static void toggleMidiFlag(TrackDoor& track, ExportAction action);

    /** The audio chip's single file to drag: the singing as edited or the
        harmonies mixed, in the drag folder; empty while the render lags or
        without the take's audio (then the roll says why). */
    juce::File dragAudioFile(TrackDoor& track, const DragMode& mode);

    /** The audio chip's files to drag: each harmony alone in a folder of its
        own (mode each alone), else the single file. */
    juce::StringArray dragAudioFiles(TrackDoor& track, const DragMode& mode);

    /** The notes chip's file to drag; empty without notes. */
    juce::File dragMidiFile(TrackDoor& track);

    /** After a drag of harmonies: offers to mute the track's voices here so
        they are not heard twice; `muteAll` runs on "Mute it/them here". */
    void offerMuteHarmonies(const TrackDoor& track, const DragMode& mode, std::function<void()> muteAll);

    /** Where dragged files go (and stay, for the drag's target to copy),
        asked again before every drag: the user's own folder (::dragFolder),
        or why it may not be written into. Tests give a folder of theirs. */
    std::function<DragFolder()> dragFolder = ::dragFolder;

    /** Where the save choosers open: the folder the last save chose, while
        it is there; else the desktop folder, where there is one; else the
        home folder. (The desktop folder of the user's settings need not be
        there: the chooser opened in it all the same, on an empty list.) */
    juce::File startFolder() const;

private:
    /** The drag folder when it is fit; else empty, and the roll says why. */
    juce::File usableDragFolder();
    void waitAndWrite(TrackDoor& track, bool harmonies, const juce::File& file);
    void waitAndWriteEach(TrackDoor& track, const juce::File& folder, const juce::String& prefix);

    Dialogs& dialogs;
    const Clock& clock;
    const std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    juce::File lastFolder; ///< where the last save chose to write (none yet: empty)
};
