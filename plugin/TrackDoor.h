#pragma once

// The window's one way into a track.
//
// A track is a processor: an instance of the plug-in in a DAW, or one of the
// file tracks an app window opens. Its parts run on several threads and keep
// their own locks (the state lock a host's save copies under, the analysis's
// job lock, the file tracks' lock the audio thread tries). The window must
// not learn those rules, so it sees a track only through this interface:
//   - what it may read, as values or immutable snapshots (shared pointers to
//     const records the window may keep as long as it likes);
//   - what it may change, as commands that take the locks they need
//     themselves and tell the host when the project changed.
// The window's own folders include this header, never the processor's, and
// name a track by its door (a `TrackDoor*` stays valid while the track is
// one of the window's). Whatever runs later (an answer, a waiter, a posted
// call) names it by what it is instead (the window's TrackArea::NamedTrack)
// and finds it again when it runs: an address may hold another track by then.
//
// Threads: every member is [[ message_thread ]]. Reads never wait on the
// audio thread or a worker; commands hand work to the workers and return.

#include "editing/EditHistory.h"
#include "editing/HarmonyVoice.h"
#include "editing/TrackScale.h"
#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"
#include "model/RetunerTraits.h"
#include "model/Syllables.h"
#include "model/TakeWords.h"
#include "project/MidiExport.h"
#include "project/ProjectState.h"
#include "project/SessionFile.h"
#include "render/Retuned.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class LiveLine;
class SorvaneVorizProcessor;

class TrackDoor
{
public:
    virtual ~TrackDoor() = default;

    //==============================================================================
    // What the track is

    /** An app track (the standalone program or one of its file tracks), not an
        instance in a DAW. */
    virtual bool isFileMode() const = 0;
    /** One of another track's file tracks (not the window's own processor). */
    virtual bool isAddedFileTrack() const = 0;
    /** The cleaned DAW track name; empty when the host gave none. */
    virtual juce::String getTrackName() const = 0;
    /** The opened audio file's full path (file mode); empty when none. */
    virtual juce::String openedFilePath() const = 0;
    /** The processor as JUCE sees it (the editor's base class needs it). */
    virtual juce::AudioProcessor& audioProcessor() = 0;

    //==============================================================================
    // The take, its notes and its render

    /** The analysis's current transcription; null before the first. */
    virtual std::shared_ptr<const AnalysisResult> currentResult() const = 0;
    /** The words and syllables of the current transcription; null when none. */
    virtual std::shared_ptr<const Syllables> currentSyllables() const = 0;
    /** `currentSyllables()` without waiting: false, leaving `out` alone, while
        the analysis's lock is held right now (the window's tick asks again
        on its next). */
    virtual bool tryCurrentSyllables(std::shared_ptr<const Syllables>& out) const = 0;
    /** How far the words stored for the current take were heard. */
    virtual WordsHeard wordsHeard() const = 0;
    /** The phone line of the current transcription (each phone's vowel
        class, for the lanes' vowel ladders); null when none was made for it. */
    virtual std::shared_ptr<const TakePhoneLine> currentPhoneLine() const = 0;
    /** The analysis's status text ("Transcribing…", "27 notes from playback
        …", a failure). */
    virtual juce::String analysisStatus() const = 0;
    /** How far the analysis is, for the header's progress bars. */
    struct AnalysisProgress
    {
        bool busy = false;   ///< a job is taken and its notes are not published yet
        double notes = 0.0;  ///< of the notes, 0..1
        double words = -1.0; ///< of the words, 0..1; negative when not listening
    };
    virtual AnalysisProgress analysisProgress() const = 0;

    /** The transcription the lead voice renders (the adopted one); null before
        the first adoption. */
    virtual std::shared_ptr<const AnalysisResult> leadResult() const = 0;
    /** The lead's edits, note index to edit. */
    virtual std::map<int, NoteEdit> leadEdits() const = 0;
    /** Raised by every `setLeadEdits`; a render of this number or later sings
        them. */
    virtual int64_t editRequestNumber() const = 0;
    /** The lead render last published; null until the first. */
    virtual std::shared_ptr<const Retuned> leadRender() const = 0;
    /** The lead Retuner still renders. */
    virtual bool leadRendering() const = 0;
    /** The share of the lead's current render done, 0..1. [[ any_thread ]] */
    virtual double leadRenderProgress() const = 0;
    /** The take's trait curves the lead measured; null until measured. */
    virtual std::shared_ptr<const RetunerTraits> traits() const = 0;
    /** The take's audio is here (false only for a DAW take whose audio did not
        come back with a reopened project). */
    virtual bool takeAudioHere() const = 0;
    /** The capture's live pitch line (read lock-free while the capture
        writes it; it lives as long as the track); null in file mode, where
        nothing is captured. */
    virtual const LiveLine* liveCaptureLine() const = 0;

    //==============================================================================
    // Harmony voices

    virtual std::vector<HarmonyVoice> harmonyVoices() const = 0;
    /** Raised by every change of the voices, whoever made it. */
    virtual uint64_t harmonyVoicesVersion() const = 0;
    /** Every voice in use renders its current edits. */
    virtual bool harmoniesRendered() const = 0;
    /** Each voice's note edits (note index to edit) as its renderer has them
        now, in voice order; voices whose renderer is not set up yet are not
        in the list. */
    virtual std::vector<std::map<int, NoteEdit>> harmonyRenderEdits() const = 0;
    /** Raised whenever those edits change (a rebuilt map, a dropped voice). */
    virtual uint64_t harmonyRenderCount() const = 0;

    //==============================================================================
    // The track's values, tempo and transport

    /** The project values as they are now (scale, tempo choice, flags...). */
    virtual ProjectValues currentValues() const = 0;
    /** What the roll's bar grid and the MIDI export read of the track's tempo:
        its choice, the DAW's tempo log and last reading, the singer's beats. */
    virtual MidiTempoInputs tempoReading() const = 0;
    /** `tempoReading()` without the tempo log's entries and changes: cheap
        enough for every tick of the window's timer (reading the log scans
        all of it). */
    virtual MidiTempoInputs tempoReadingWithoutLog() const = 0;
    /** How often the DAW's tempo log was written (0: it is empty); a reader
        of `tempoReading().entries` reads them again only when this moved. */
    virtual int tempoLogWrites() const = 0;
    /** Which filling of which log the DAW's tempo log holds: another
        track's log, or this one's after a saved log was loaded, has another
        (where the write counts may be equal). Read before
        `tempoLogWrites()`, the two name the entries read after them. */
    virtual std::uint64_t tempoLogGeneration() const = 0;
    /** The track as the MIDI export reads it (its result, edits, flags, tempo). */
    virtual MidiTrackSource midiSource() const = 0;

    /** Seconds of timeline where playback is (or stands). */
    virtual double playheadSeconds() const = 0;
    /** The DAW plays (blocks that carry the own transport do not count). */
    virtual bool dawPlaying() const = 0;
    /** How much this capture run has kept, s: 0 unless capture is on and the
        DAW plays. */
    virtual double capturedSeconds() const = 0;
    /** The length of the take the own transport plays, s (0: nothing to play). */
    virtual double takeSeconds() const = 0;
    /** How much of the take's audio the track holds, s: 0 while the take's
        audio is not here (a project opened without it). [[ message_thread ]] */
    virtual double takeAudioSeconds() const = 0;
    /** The track's clock (milliseconds), so what the window animates follows
        the clock tests move by hand. */
    virtual uint32_t clockMillis() const = 0;
    /** The own transport plays (file mode, or a DAW that stands). */
    virtual bool ownPlaying() const = 0;

    /** File mode: the track's level in the app's mix. */
    struct TrackMix
    {
        float levelDb = 0.0f; ///< dB
        bool quiet = false;   ///< switched off
    };
    virtual TrackMix trackMix() const = 0;

    /** What the DAW should change about what it feeds the track, else empty. */
    virtual juce::String dawFeedDiagnosis() const = 0;

    /** What the window's timer compares on every tick: the status texts'
        and warnings' facts, the transcription's progress and the analysis's
        published records, taken in one read. */
    struct WindowReadings
    {
        uint32_t nowMs = 0;            ///< the track's clock (Clock::millis)
        bool ownPlayback = false;      ///< the plug-in plays the take itself
        bool deviceOutOpen = false;    ///< the own playback goes straight to an output device
        bool deviceOutFailed = false;  ///< opening that device failed
        juce::String deviceOutName;    ///< the open device's name
        uint32_t lastBlockMs = 0;      ///< clock time of the last audio block; 0 = never
        bool araBound = false;         ///< bound to an ARA document
        bool takeComposed = false;     ///< the take was composed from the DAW's clips
        bool araReading = false;       ///< a read of the clips' audio is under way
        int linkWarpedClips = 0;       ///< clips of the Live link that play warped
        int stretchedClips = 0;        ///< ARA clips the DAW plays stretched
        bool newerStateKept = false;   ///< a newer version's project state is held unread
        /** What the restored project lost to damage (or what was put in its
            place), for the warning notice; empty for a sound project. Saves
            give the project back as it came until a window has read this. */
        juce::String projectDamage;
        /** Why the restored project could not be read at all, for the
            warning notice, while its bytes are what saves give back (until
            new work starts on the track); empty otherwise. */
        juce::String projectUnreadable;
        /** `projectDamage` is of a project cut short (it ends before its
            end); its bytes are what saves give back until new work starts
            on the track. */
        bool projectCut = false;
        /** What of the opened audio file was damaged ("shorter than its
            header says: ..."), for the warning notice; empty for a whole
            file. */
        juce::String takeDamage;
        /** What of the user's settings file was set aside at its reading
            (Settings::setAsideNote), until the settings sheet is opened. */
        juce::String settingsSetAside;
        /** Why the user's settings could not be saved (Settings::notSavedNote:
            a full disk), until a save succeeds. */
        juce::String settingsNotSaved;
        /** File mode: why the app's kept tracks were not put back, for the
            notice (AppInstance); empty when they were. */
        juce::String keptTracksSetAside;
        /** File mode: why this window's tracks cannot be kept at the app's
            quit (the folder they are kept in takes no new files), for the
            notice (AppInstance); empty while they can. */
        juce::String tracksNotKept;
        /** File mode: why the app runs without its one-app lock (it could
            not be made or opened), for the notice; empty while it holds it. */
        juce::String noOneAppLock;
        bool editsOff = false;         ///< what the track plays is not the take
        bool takeMissing = false;      ///< the project's take is not on this computer
        bool bounceWithoutEdits = false; ///< an offline bounce ran before the take was heard
        juce::String dawFeedDiagnosis; ///< as dawFeedDiagnosis()
        std::shared_ptr<const AnalysisResult> current; ///< the analysis's current transcription
        std::shared_ptr<const Syllables> syllables;    ///< its syllables record
        juce::String status;           ///< the analysis's status text
        juce::String settledStatus;    ///< the status as the last closed step left it
        bool busy = false;             ///< a transcription runs
        bool jobOpen = false;          ///< a transcription job is not ended (its words may still come)
        double progress = 0.0;         ///< of its notes, 0..1
        double wordsProgress = -1.0;   ///< of its words, 0..1; -1 when not listening
        double capturedSeconds = 0.0;  ///< what capture kept of this playing, s; 0 while it keeps nothing
        bool rendersCurrentEdits = false; ///< the lead's published render sings its current edits
        juce::String
            noOutput; ///< file mode: why the app has no sound output (every track of it); empty while it has one
    };
    /** Fills `out` without waiting: false, leaving `out` alone, when a lock
        the readings are copied under is held right now (the window keeps
        what it read last and asks again on its next tick). */
    virtual bool readWindowReadings(WindowReadings& out) const = 0;

    /** The scales the other running instances announce in their instance
        files in the link folder (read only as the user's own regular files;
        stale, malformed and invalid ones skipped), without this track's own
        scale and repeats; at most 15. */
    virtual std::vector<trackscale::OtherScale> otherInstanceScales() = 0;

    /** Where the window writes its readout for the project's own test hosts
        (SORVANE_WINDOW_READOUT, an absolute path, inside such a host); no
        file anywhere else. [[ message_thread ]] */
    virtual juce::File windowReadoutFile() const = 0;

    //==============================================================================
    // The window's own ties to its track

    /** Asks the track's analysis to load and warm up its models: sets its
        prepare flag and wakes it only when the flag was not set before. Never
        waits for the analysis thread. */
    virtual void requestModels() = 0;
    /** Installs the window's call, run on the message thread after the
        track's own each time the analysis publishes; an empty function
        removes it, so nothing that calls a closed window is left behind. */
    virtual void setEditorRefresh(std::function<void()> refresh) = 0;
    /** "Original" is heard: the edits are not played in real time. */
    virtual bool playsOriginal() const = 0;
    /** "Original" (true) or "Edited" (false): the take is played as sung, or
        with its edits. The edits themselves are kept either way. */
    virtual void setPlaysOriginal(bool original) = 0;

    //==============================================================================
    // Commands. Each takes the locks it needs and returns at once.

    /** Installs `result` with its syllables and edits as the current
        transcription (an edit of the notes' structure); its adoption hands
        the edits to the lead. */
    virtual void setResult(std::shared_ptr<const AnalysisResult> result, std::shared_ptr<Syllables> syllables,
                           std::map<int, NoteEdit> edits) = 0;
    /** The lead sings `edits` (under the state lock a save copies under). */
    virtual void setLeadEdits(std::map<int, NoteEdit> edits) = 0;
    /** The track's harmony voices become `voices`; their version rises. */
    virtual void setVoices(std::vector<HarmonyVoice> voices) = 0;
    /** The track's ScaleCode (negative: none chosen). */
    virtual void setScale(int32_t code) = 0;
    /** The project values the window changes (flags, tempo choice, strip
        height...); the scale goes through setScale. */
    virtual void setValues(const ProjectValues& values) = 0;
    /** File mode: the track's level and its on/off switch. */
    virtual void setTrackMix(TrackMix mix) = 0;

    /** Tells the host the project changed, so it marks it unsaved and saves
        it with the next save (and, bound to ARA, the document changed). */
    virtual void projectChanged() = 0;

    /** The track's undo history. The track keeps it so it outlives the
        window; only the window's edit model uses it, and it is never saved. */
    virtual EditHistory& editHistory() = 0;

    /** Plays note `note` of the take with `edit` at once (the roll's
        audition); false when the note is not one of the take's. */
    virtual bool auditionNote(int note, const NoteEdit& edit) = 0;
    /** Lets the held audition go. */
    virtual void endAudition() = 0;

    /** The loop playback follows: the plug-in's own ruler loop in file mode
        (`own`), else the DAW's cycle range as its play head last gave it. */
    struct LoopRange
    {
        double startSec = 0.0, endSec = 0.0; ///< project seconds
        bool on = false;
        bool own = false;
        bool operator==(const LoopRange&) const = default;
    };
    /** Lock-free. [[ any_thread ]] */
    virtual LoopRange loopRange() const = 0;

    /** Playback: seek, the play/stop toggle, the ruler loop (file mode). */
    virtual void seekTo(double seconds) = 0;
    virtual void togglePlayback() = 0;
    virtual void setLoop(bool on, double startSeconds, double endSeconds) = 0;
    /** File mode: the app's output device could not be opened, saying why
        (empty: it has one again). While it has none, play stays stopped
        (a transport that played stops), so nothing seems to play unheard.
        The app's file tracks (and those it opens later) say it too. */
    virtual void setNoOutput(const juce::String& why) = 0;

    /** Sends what was captured to the analysis again. */
    virtual void transcribe() = 0;

    //==============================================================================
    // Exports

    /** The lead's render (and, with `harmonies`, every voice's) matches its
        current edits. */
    virtual bool exportRendered(bool harmonies) const = 0;
    /** The singing as edited (or the harmonies mixed) as a WAV file; fails
        naming why. */
    virtual juce::Result renderEditedTake(bool harmonies, const juce::File& file) = 0;
    /** Each harmony voice alone, one file each, in `folder`; the paths written. */
    virtual juce::StringArray writeHarmonies(const juce::File& folder, const juce::String& prefix) = 0;
    /** The notes as a MIDI file; fails without a transcription or on a file
        error. */
    virtual juce::Result exportMidi(const juce::File& file) const = 0;
    /** The MIDI export's three flags: snap, bend, velocity. */
    virtual void setMidiFlags(bool snap, bool bend, bool velocity) = 0;

    //==============================================================================
    // File mode: the window's own track holds the others (empty in a DAW)

    /** This track followed by its file tracks, in order. */
    virtual std::vector<TrackDoor*> tracks() = 0;
    /** Opens `file` as a new file track (its saved `state` on top when given);
        null when it cannot be read or this track may not hold file tracks. */
    virtual TrackDoor* openFileTrack(const juce::File& file, const juce::MemoryBlock* state) = 0;
    /** Closes one file track; false when `track` is not one of them. */
    virtual bool removeFileTrack(TrackDoor* track) = 0;
    /** Moves file track `from` to place `to` (indices among the file tracks). */
    virtual bool moveFileTrack(int from, int to) = 0;
    /** Closes every file track. */
    virtual void closeFileTracks() = 0;
    /** Puts `file` into this track as a new take and transcribes it. */
    virtual bool loadAudioFile(const juce::File& file) = 0;
    /** Puts `file` into this track with a saved `state` on top (its saved
        transcription stays when it is of this file). */
    virtual bool loadAudioFileWithState(const juce::File& file, const juce::MemoryBlock& state) = 0;

    /** The session: written to a stream or a file, read from a stream (the
        number of tracks opened; 0 changes nothing). */
    virtual void writeSession(juce::OutputStream& out) = 0;
    virtual juce::Result writeSessionFile(const juce::File& target) = 0;
    virtual int readSession(juce::InputStream& in) = 0;

    /** The app's tracks as it keeps them between runs: a session whose
        first record is this track, written also while its file is gone
        (under that file's path, its notes waiting for it) or was never
        known (an empty path), then its file tracks and the held records. */
    virtual void writeAppTracks(juce::OutputStream& out) = 0;
    /** The app's start puts back the tracks it kept (`kept`, read from its
        state file): the first record onto this track as the start's restore
        puts a project state back (its file opened under it; a file gone or
        unreadable leaves the notes waiting for it, and says so), every
        further one as a file track with its name and mix. A record that
        cannot be opened is held, and the next save writes it back. Returns
        the records held. Only on the app's own track before anything was opened or
        restored; nothing happens otherwise. */
    virtual std::vector<SessionTrack> restoreAppTracks(const SessionContents& kept) = 0;
    /** File mode: why the app's kept tracks were not put back (their file
        set aside, a folder in its place), said over the roll of this track
        and its file tracks (and those opened later); empty: nothing. */
    virtual void setKeptTracksNote(const juce::String& why) = 0;
    /** File mode: why this window's tracks cannot be kept at the app's quit
        (the folder they are kept in takes no new files), said over the roll
        of this track and its file tracks (and those opened later); empty:
        nothing. */
    virtual void setTracksNotKeptNote(const juce::String& why) = 0;
    /** File mode: why the app runs without its one-app lock, said over the
        roll of this track and its file tracks for the run; empty: nothing. */
    virtual void setNoOneAppLockNote(const juce::String& why) = 0;
    /** The app's quit: asks the transcription and the renders of this
        track and its file tracks to stop (each gives up at its next stop
        test, keeping what the track has), and waits for none of them. */
    virtual void stopWork() = 0;
    /** A transcription (or the models being made ready for one) or a
        render of this track or a file track has not ended yet. */
    virtual bool workRunning() const = 0;
    /** File mode: the paths of the kept tracks that did not open (held for
        the next save); empty in a DAW. */
    virtual juce::StringArray heldTracks() const = 0;

    //==============================================================================
    // The window's tracks: tabs, names, solo, and taking a track's place

    /** The analysis is transcribing a job (until its notes are published). */
    virtual bool isTranscribing() const = 0;
    /** What the track plays is not the take, so the edits are off. */
    virtual bool editsOff() const = 0;
    /** The ARA document this track is bound to, as an identity only; null
        when it is bound to none. */
    virtual const void* araDocument() const = 0;
    /** The track's name as typed with Rename… (replaces the DAW's name until
        the DAW gives another); empty gives it its default name again. */
    virtual void setTrackName(const juce::String& name) = 0;
    /** Another window's Solo keeps this track quiet. */
    virtual void setSoloSilenced(bool silenced) = 0;
    virtual bool soloSilenced() const = 0;
    /** The track keeps a project state a newer version saved, or one that
        could not be read (held whole, so nothing replaces what it holds
        without a question). */
    virtual bool keepsNewerState() = 0;
    /** The track's whole project state, as a host save would write it. */
    virtual juce::MemoryBlock projectState() = 0;
    /** The own track takes the place of its first file track: that track's
        file, state, name and mix become this track's, this track's undo
        history starts afresh, and the file track closes. Fails, naming why,
        leaving everything as it was when the file is gone or will not load. */
    virtual juce::Result takeOverFirstFileTrack() = 0;
};

/** Every live track of the process (the plug-in's instances and the app's
    tracks) in the order they joined. [[ message_thread ]] */
std::vector<TrackDoor*> registeredTracks();

/** The door of the processor the Instances registry names (an identity
    conversion only: `p` may already be gone; never read through it then). */
TrackDoor* trackDoorOf(SorvaneVorizProcessor* p);

/** The product's window over `door` (defined with the window, so the processor
    does not include it). */
juce::AudioProcessorEditor* createTrackEditor(TrackDoor& door);

/** Every track's notes merged into one MIDI file, one MIDI track each named
    `names[i]`, all timed by the first exported track's mapping. */
juce::Result writeAllMidi(const std::vector<const TrackDoor*>& tracks, const juce::StringArray& names,
                          const juce::File& file);
