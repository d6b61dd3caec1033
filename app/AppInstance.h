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
// Quitting keeps every track of the window in the state file, as a session
// file keeps them: each track's file, notes, edits, name and mix (the own
// track first, also while its file is gone), and the tracks that could not
// be opened at the start, unchanged. The file is replaced only by a whole
// new one (written beside it, then renamed over it); a quit before the start
// has read it leaves it as it is. At the start:
//   - a session is put back: the own track's notes over its file (or, with
//     the file gone, waiting for it, said on the roll), every further track
//     as a file track; a track whose file is gone or unreadable is held for
//     the next save and named in the window and the log;
//   - a project state alone (what the app kept before it kept every track)
//     is put back on the own track, its file known from the settings;
//   - a file that is no regular file, is over its limit, is a session of a
//     newer version or a session cut inside its header is set aside, never
//     opened, with a line in the log, and the app starts without it.
//
// Threads: [[ message_thread ]].

#include "app/AppOutput.h"
#include "app/AppWindow.h"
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
    };

    explicit AppInstance(Options options);
    /** Saves the project state (once started: before, the state file is
        left as it is), then closes the output, the window and the
        processor, in that order. */
    ~AppInstance();

    AppWindow& window() { return *appWindow; }
    AppOutput& output() { return *appOutput; }
    TrackDoor& track() { return *door; }
    bool started() const noexcept { return startDone; }

    /** Writes every track to the state file (replaced only whole). */
    bool saveState();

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
    /** The state file's bytes, when it is a regular file within the limit
        (empty otherwise; what may not be read is set aside). */
    juce::MemoryBlock readStateFile() const;
    /** Puts back what the state file kept (see the notes above). */
    void restoreState(const juce::MemoryBlock& state);
    /** Sets the state file aside, saying why in the log. */
    void setStateFileAside(const juce::String& problem) const;

    Options options;
    std::unique_ptr<juce::AudioProcessor> processor;
    TrackDoor* door = nullptr;
    std::unique_ptr<AppWindow> appWindow;
    // Events Xlib read in with an answer reach the window (a window
    // manager's close among them); made once the window, and with it the
    // display's connection, is there.
    std::unique_ptr<StrandedXEvents> strandedEvents;
    std::unique_ptr<AppOutput> appOutput;
    bool startDone = false;
};
