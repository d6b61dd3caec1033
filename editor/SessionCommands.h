#pragma once

// The window's Save session and Open session commands, for a processor in
// file mode (they do nothing for one in a DAW).
//
// Saving writes the session file chosen before, or asks for one. A save that
// fails says "Not saved" with the file and the reason, and the file that was
// there stays as it was.
//
// Opening replaces what is open, so nothing is thrown away unasked: files
// that are in no session yet get the question whether to save them first;
// files of a session are saved into it first, and when that save fails the
// user is asked again (save elsewhere, open anyway, or cancel) before the
// open tracks are closed. The chosen file is checked before anything closes;
// when none of its files opens after all, what was open is read back from a
// copy taken in memory. What the reader repaired in a session that opened (a
// level outside the mix's range, a count that disagrees, bytes changed since
// it was saved) is said in the window and the log. A file that does not read
// as a session (its first bytes damaged, as in a copy the app set aside) is
// read as far as it goes and said so. A session read otherwise than it was
// written is kept as it came beside it by the first save over it, which
// says so.
//
// Threads: [[ message_thread ]]. Answers that arrive after the commands are
// gone do nothing.

#include "editor/Dialogs.h"
#include "plugin/TrackDoor.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class SessionCommands
{
public:
    /** `main` (the window's own processor) and `dialogs` must outlive the
        commands. */
    SessionCommands(TrackDoor& main, Dialogs& dialogs);
    ~SessionCommands();

    /** Save (false: into `sessionFile` when there is one) or Save as (true). */
    void saveSession(bool saveAs);

    /** Open a session in place of what is open. */
    void openSession();

    /** The session file last saved or opened; empty at first. */
    juce::File sessionFile;

    /** The window's own track is shown (before the tracks change). */
    std::function<void()> showOwnTrack;
    /** The tracks changed: the window refreshes its tabs, the notes of other
        tracks and the shown transcription. */
    std::function<void()> tracksChanged;

private:
    void chooseAndOpen();
    /** The answer to "save before another session opens?": 1 saves under a
        chosen name, 2 opens without saving, anything else cancels. */
    void saveFirstAnswered(int answer);
    void openChosen(const juce::File& file);
    /** What the reader repaired in `file` (its `problems`), in the window and
        the log, as the app says its kept tracks' damage. */
    void sayRepairs(const juce::File& file, const juce::StringArray& problems);
    void closeFileTracks();
    /** Writes the session to `target`; where it is the file opened and
        that was read with repairs, the file as it came is kept beside it
        first (said), or nothing is written. */
    juce::Result writeOver(const juce::File& target);
    /** `bytes` beside `file` as "<name> (as it came).sorvane" (numbered
        when taken); juce::File() when it could not be written (`why`). */
    static juce::File keepAsItCame(const juce::File& file, const juce::MemoryBlock& bytes, juce::String& why);

    /** The session file as it came, while it was read otherwise than it
        was written (a repair, a version read as damage) and not yet saved
        over. */
    juce::MemoryBlock asItCame;

    TrackDoor& main;
    Dialogs& dialogs;
    const std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
