#pragma once

// One run of the app: its processor (a file-mode track, as the Standalone
// wrapper type makes it), its window and its output device.
//
// A start shows the window first and does everything that may take time
// only after the window's first paint: the output device is opened on its
// own thread, then the tracks the app kept when it last quit are put back,
// then the files named on the command line are opened as if dropped on the
// window (the first onto an empty own track, each further one as a file
// track; a path that is not an audio file, or cannot be read, gets the
// window's "Can't open" message).
//
// One app runs per user (app/SingleInstance.h): a later start hands its
// files over (openHandedFiles). Where two run all the same, the quit keeps
// the tracks the other app wrote into the state file since this one read it
// (a track this one left as it was takes the other's copy); where both
// changed one track, the file as the other left it is kept beside it and the
// next start says so.
//
// Quitting keeps every track of the window in the state file, as a session
// file keeps them: each track's file, notes, edits, name and mix (the own
// track first, also while its file is gone), and the tracks that could not
// be opened at the start, unchanged. The file is replaced only by a whole
// new one (written beside it, then renamed over it); a quit before the start
// has read it leaves it as it is. At the start (what to read, set aside and
// say is decided in one step, KeptTracksStart, whose outcome this applies):
//   - a session is put back: the own track's notes over its file (or, with
//     the file gone, waiting for it, said on the roll), every further track
//     as a file track; a track whose file is gone or unreadable is held for
//     the next save and named in the window and the log;
//   - a project state alone (what the app kept before it kept every track)
//     is put back on the own track, its file known from the settings;
//   - a file that is no regular file, is over its limit, is a session of a
//     newer version or a session cut inside its header, or is neither a
//     session nor a project state (its head damaged beyond one byte), is
//     set aside whole, never opened, with a line in the log and the
//     window's notice (as a settings file set aside is said), and the app
//     starts without it, taking files as usual;
//   - a session not read whole (its check ending fails, a count that
//     disagrees with its records, a size that does not fit, a record cut
//     short, a magic or a version field one changed byte spoiled) is read
//     as far as it can be, every record kept, and the file as it came is
//     kept beside it (KeptTracksFile) before the quit writes over it; what
//     was repaired, each track's notes that were damaged, where no check
//     can tell what changed every track as it was read, and every track
//     that did not open, named by its path and its cause, are said in the
//     window and the log.
// A folder that takes no new files (where the quit cannot write) is said
// over the roll for the run.
//
// Threads: [[ message_thread ]].

#include "app/AppOutput.h"
#include "app/AppWindow.h"
#include "app/KeptTracksFile.h"
#include "project/SessionFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class StrandedXEvents;
class TrackDoor;

class AppInstance
{
public:
    struct Options
    {
        /** Paths as the command line gives them (relative to the working
            folder, or absolute); arguments that begin with "-" are options,
            not files. */
        juce::StringArray files;
        /** The output's device types (tests); empty = JUCE's own. */
        AppOutput::DeviceTypes deviceTypes;
        /** Where the project state is kept between runs (none: nothing kept). */
        juce::File stateFile;
        /** The window's close button. */
        std::function<void()> onClose;
        /** After the first paint, once the state and the files are opened. */
        std::function<void()> onStarted;
        /** Makes the processor (tests: one whose transcriber they hold,
            made as the app's is); empty: the app's own. */
        std::function<std::unique_ptr<juce::AudioProcessor>()> makeProcessor;
        /** Why the app runs without its one-app lock (SingleInstance), said
            over the roll for the run; empty while it holds it. */
        juce::String noOneAppLock;
    };

    explicit AppInstance(Options options);
    /** Quits (see quit) unless that was done, then closes the output, the
        window and the processor, in that order: the processor waits for
        its transcriptions and renders to end. */
    ~AppInstance();

    /** The quit, as the app ends: asks every track's transcription and
        render to stop, keeps every track with what it has in the state
        file (once started: before, the state file is left as it is), and
        waits for none of them, so that the app may end at once (a running
        transcription gives up only at its next stop test, seconds later).
        Once; false when the tracks could not be kept. */
    bool quit();

    AppWindow& window() { return *appWindow; }
    AppOutput& output() { return *appOutput; }
    TrackDoor& track() { return *door; }
    bool started() const noexcept { return startDone; }

    /** Writes every track to the state file (replaced only whole), with the
        tracks another app kept there meanwhile. */
    bool saveState();

    /** Files a later start of the app named (absolute paths): opened as if
        dropped on the window once the start is done, a file that is a track
        already showing that track; the window comes to the front. */
    void openHandedFiles(const juce::StringArray& paths);

    /** Where the app keeps its project state between runs. */
    static juce::File defaultStateFile();

    /** The largest state file the app opens at start: the largest state a
        track opens with from a session (the app's track embeds no take, so
        even a three-hour transcription stays far below it). A larger one,
        or anything but a regular file, is set aside with a line in the log. */
    static constexpr juce::int64 maxStateFileBytes = session::maxOpenedState;

    /** The files named on a command line, made absolute against `folder`. */
    static juce::StringArray commandLineFiles(const juce::StringArray& arguments, const juce::File& folder);

private:
    void start();
    void openFiles();
    /** Opens absolute paths as if dropped on the window; a path that is a
        track already shows that track. */
    void openPaths(const juce::StringArray& paths);
    /** Reads the kept tracks in one step (KeptTracksStart) and applies
        what it found: the tracks put back, what is said and kept. */
    void putBackKeptTracks();
    /** What the save writes: this app's tracks, and those another app kept
        in the file since this one read it. */
    juce::MemoryBlock tracksToKeep();
    /** The start's message, when it has something to say. */
    void tellStart();
    /** Says over the roll when the state file's folder takes no new files. */
    void sayWhereTracksCannotBeKept();

    Options options;
    KeptTracksFile keptFile;
    std::unique_ptr<juce::AudioProcessor> processor;
    TrackDoor* door = nullptr;
    std::unique_ptr<AppWindow> appWindow;
    // Events Xlib read in with an answer reach the window (a window
    // manager's close among them); made once the window, and with it the
    // display's connection, is there.
    std::unique_ptr<StrandedXEvents> strandedEvents;
    std::unique_ptr<AppOutput> appOutput;
    bool startDone = false;
    bool quitDone = false;
    bool keptAtQuit = false;
    /** Why the kept tracks were not put back (a file set aside, a folder in
        its place), said over the roll; empty when they were. */
    juce::String keptTracksNote;
    /** The state file as this app read it at its start (empty: none). */
    juce::MemoryBlock readAtStart;
    /** The state file as it came, not read whole, whose copy beside it could
        not be made at the start: the quit makes it first, or writes nothing. */
    juce::MemoryBlock unkeptInput;
    /** Why this run's tracks cannot be kept, the state file being damaged
        and its copy impossible (said over the roll from the start); empty
        when they can. */
    juce::String cannotKeepWhy;
    /** What the start says in one message. */
    struct StartMessage
    {
        juce::StringArray held;   ///< "PATH: cause" of each kept track that did not open
        juce::StringArray damage; ///< what of the file was not read whole, and where it is kept
        juce::String unsaid;      ///< what an earlier run's quit left to say
        bool unsaidTooLarge = false; ///< (`unsaid` then says where it was kept instead)
    } told;
    /** Files handed over before the start was done. */
    juce::StringArray handedFiles;
};
