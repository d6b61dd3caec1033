#pragma once

// The window's export commands over a track's processor: saving the singing
// as edited, the harmonies mixed or each harmony alone as WAV files, saving
// the notes (of one track or of every track) as MIDI, the files the audio and
// notes chips drag out, and the offer to mute dragged harmonies.
//
// Saving waits for the render: a save chosen while the edits are still being
// sung writes once they are (a waiter polls every 50 ms, for at most ten
// minutes) and ends silently when the window went away. Dragging never waits:
// it gives nothing while the render lags. Every save that does not write says
// "Not saved" and why; an existing file is replaced only by a complete new
// one.
//
// A chooser's answer and a waiter come later than the command: they name
// their track by what it is (nameTrack) and the take it held by its
// transcription's id, and write only while that track is still one of the
// window's and still holds that take. A track removed meanwhile, or the own
// track that took the next track's take in its place, writes nothing, said:
// the file was named for the take the user saw.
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

    /** Names `track` by what it is, for an answer or a waiter that comes
        later: the function returned gives that very track back while it is
        still one of the window's, null once it went (a track made later at
        its address is not it). Called, and its answer called, only while
        the commands live. Unset: every track counts as gone. */
    std::function<std::function<TrackDoor*()>(TrackDoor&)> nameTrack;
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

    /** The window's tracks and their names as the tabs show them. */
    struct TrackList
    {
        std::vector<const TrackDoor*> tracks;
        juce::StringArray names;
    };
    /** "Save every track as one MIDI file…": the tracks and names are read
        from `tracksNow` when the chooser answers (tracks added, removed or
        renamed while it was open count as they are then). */
    void exportAllMidi(std::function<TrackList()> tracksNow);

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
        they are not heard twice; `muteAll` runs on "Mute it/them here" with
        the track dragged from, while it is still here holding the take it
        held (else the answer does nothing). */
    void offerMuteHarmonies(TrackDoor& track, const DragMode& mode, std::function<void(TrackDoor&)> muteAll);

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
    /** A track named for later, with the id of the transcription (the take)
        it held then. */
    struct Named
    {
        std::function<TrackDoor*()> track;
        int64_t take = 0; ///< the transcription's id (copies made by edits keep it)
        /** The transcription itself, for one not numbered (id 0): kept, so
            that no other can come at its address. */
        std::shared_ptr<const AnalysisResult> unnumbered;
        bool lead = false; ///< the take is also the one the lead renders (the audio saves)
    };
    Named named(TrackDoor& track, const std::shared_ptr<const AnalysisResult>& take, bool lead) const;
    /** The named track now, while it is here and holds its take; else null
        and `why` says what became of it. */
    TrackDoor* still(const Named& named, juce::String& why) const;

    /** The drag folder when it is fit; else empty, and the roll says why. */
    juce::File usableDragFolder();
    void waitAndWrite(const Named& saved, bool harmonies, const juce::File& file);
    void waitAndWriteEach(const Named& saved, const juce::File& folder, const juce::String& prefix);

    Dialogs& dialogs;
    const Clock& clock;
    const std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    juce::File lastFolder; ///< where the last save chose to write (none yet: empty)
};
