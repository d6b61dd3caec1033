#include "editor/SessionCommands.h"

#include "base/FileReplace.h"
#include "base/OutsideFile.h"
#include "plugin/Log.h"
#include "project/SessionFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

juce::String notWritten(const juce::File& file, const juce::Result& why)
{
    return "The session could not be written to " + file.getFullPathName() + ": " + why.getErrorMessage() + ".";
}

} // namespace

juce::File SessionCommands::keepAsItCame(const juce::File& file, const juce::MemoryBlock& bytes, juce::String& why)
{
    // "<name> (as it came).sorvane", then "(as it came 2)" and on: a copy
    // never goes over another, and it opens as a session.
    const auto stem = file.getFileNameWithoutExtension();
    return writeNumberedCopy(
        [&](int number) {
            return file.getSiblingFile(stem + " (as it came" +
                                       (number > 1 ? " " + juce::String(number) : juce::String()) + ").sorvane");
        },
        bytes, why);
}

juce::Result SessionCommands::writeOver(const juce::File& target)
{
    // A session read otherwise than it was written goes back as read: the
    // file as it came is kept beside it first, or nothing is written.
    const bool repaired = !asItCame.isEmpty() && target == sessionFile;
    juce::File kept;
    if (repaired)
    {
        juce::String why;
        kept = keepAsItCame(target, asItCame, why);
        if (kept == juce::File())
            return juce::Result::fail("it was read with repairs, and the file as it came could not be kept beside it "
                                      "first (" + why + ")");
    }
    const auto written = main.writeSessionFile(target);
    if (repaired)
    {
        asItCame.reset();
        araLog("Window: the session " + target.getFullPathName() + " was read with repairs; the file as it came "
               "is kept beside it as " + kept.getFileName());
        if (written.wasOk())
            dialogs.tell("Saved: the session as it came is kept beside it",
                         target.getFileName() + " was read with repairs when it was opened, so it is saved as "
                         "repaired. The file as it came is kept beside it as " + kept.getFullPathName() + ".",
                         false);
    }
    return written;
}

SessionCommands::SessionCommands(TrackDoor& mainToUse, Dialogs& dialogsToUse) : main(mainToUse), dialogs(dialogsToUse)
{}

SessionCommands::~SessionCommands()
{
    *alive = false;
}

void SessionCommands::saveSession(bool saveAs)
{
    if (!main.isFileMode())
        return;
    if (main.openedFilePath().isEmpty())
    {
        dialogs.tell("Nothing to save",
                     "Open a file first: the session keeps the files, their notes and edits, and the mix.", false);
        return;
    }
    if (!saveAs && sessionFile != juce::File())
    {
        const auto written = writeOver(sessionFile);
        if (written.failed())
            dialogs.tell("Not saved", notWritten(sessionFile, written), false);
        return;
    }

    const auto start =
        sessionFile != juce::File()
            ? sessionFile
            : juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                  .getChildFile(juce::File(main.openedFilePath()).getFileNameWithoutExtension() + ".sorvane");
    dialogs.choose(Dialogs::Choose::fileToSave, "Save the session", start, "*.sorvane",
                   [this, alive = alive](const juce::File& chosen) {
        if (!*alive || chosen == juce::File())
            return;
        const auto target = chosen.withFileExtension("sorvane");
        const auto written = writeOver(target);
        if (written.wasOk())
        {
            // (The file read with repairs stays as it came where the session
            // went elsewhere.)
            if (target != sessionFile)
                asItCame.reset();
            sessionFile = target;
        }
        else
            dialogs.tell("Not saved", notWritten(target, written), false);
    });
}

void SessionCommands::saveFirstAnswered(int answer)
{
    if (answer == 1)
        saveSession(true);
    else if (answer == 2)
        chooseAndOpen();
}

void SessionCommands::openSession()
{
    if (!main.isFileMode())
        return;
    if (main.openedFilePath().isNotEmpty() && sessionFile == juce::File())
    {
        dialogs.ask("Keep what is open?", "The files open now and their edits are not in a session file yet.",
                    { juce::String::fromUTF8("Save\xe2\x80\xa6"), "Don't save", "Cancel" }, [this, alive = alive](int answer) {
                        if (*alive)
                            saveFirstAnswered(answer);
                    });
        return;
    }
    if (main.openedFilePath().isNotEmpty())
    {
        // The open session is saved before anything closes; when that fails,
        // the edits made since its last save would be lost without a word.
        const auto written = writeOver(sessionFile);
        if (written.failed())
        {
            dialogs.ask("Not saved",
                        notWritten(sessionFile, written) +
                            " Opening another session closes what is open now, without the edits made since it "
                            "was last saved.",
                        { juce::String::fromUTF8("Save as\xe2\x80\xa6"), "Open anyway", "Cancel" }, [this, alive = alive](int answer) {
                            if (*alive)
                                saveFirstAnswered(answer);
                        });
            return;
        }
    }
    chooseAndOpen();
}

void SessionCommands::chooseAndOpen()
{
    const auto start = sessionFile != juce::File() ? sessionFile.getParentDirectory() : juce::File();
    // (A file the app set aside, its kept tracks damaged, opens here too.)
    dialogs.choose(Dialogs::Choose::fileToOpen, "Open a session", start, "*.sorvane;*.set-aside",
                   [this, alive = alive](const juce::File& chosen) {
        if (*alive)
            openChosen(chosen);
    });
}

void SessionCommands::openChosen(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (file == juce::File() || !isRegularFile(file) || !file.loadFileAsData(bytes))
        return;

    // Checked before anything closes. A file that does not read as a
    // session (a copy the app set aside, its first bytes damaged) is read as
    // far as it goes, as the app's start reads its damaged kept tracks.
    const auto contents = readDamagedSessionContents(bytes.getData(), bytes.getSize());
    if (!contents.valid || openableTracks(contents) == 0)
    {
        dialogs.tell("Nothing opened",
                     "No file of that session could be read (moved, from a newer Sorvane Voriz, or not a "
                     "session). What is open stays.",
                     false);
        return;
    }

    if (showOwnTrack)
        showOwnTrack();
    juce::MemoryOutputStream wayBack;
    main.writeSession(wayBack);
    closeFileTracks();

    // What was read, as a session (the same bytes where they read as one).
    juce::MemoryOutputStream read;
    writeSessionContents(read, {}, contents.records);
    juce::MemoryInputStream in(read.getData(), read.getDataSize(), false);
    if (main.readSession(in) > 0)
    {
        sessionFile = file;
        // Read otherwise than it was written: the first save over it keeps
        // it as it came beside it.
        if (contents.keepAsItCame || contents.checkFailed || !contents.problems.isEmpty())
            asItCame = bytes;
        else
            asItCame.reset();
        if (tracksChanged)
            tracksChanged();
        sayRepairs(file, contents.problems);
        return;
    }

    closeFileTracks();
    juce::MemoryInputStream back(wayBack.getData(), wayBack.getDataSize(), false);
    main.readSession(back);
    if (tracksChanged)
        tracksChanged();
    dialogs.tell("Nothing opened",
                 "No file of that session could be read (moved, unreadable, or not an Sorvane Voriz session). What "
                 "was open stays.",
                 false);
}

void SessionCommands::sayRepairs(const juce::File& file, const juce::StringArray& problems)
{
    // The reader repaired what it could (a level brought into the mix's
    // range, a count that disagreed): the tracks open as repaired, and a
    // save writes them so, so the user hears of it now.
    if (problems.isEmpty())
        return;
    const auto path = file.getFullPathName();
    for (const auto& p : problems)
        araLog("Window: the session " + path + ": " + p);
    dialogs.tell("The session was damaged: every track that could be read is open",
                 "The session file " + path + " was damaged: " + problems.joinIntoString(". ") +
                     ". The first save over it keeps the file as it came beside it.",
                 false);
}

void SessionCommands::closeFileTracks()
{
    main.closeFileTracks();
}
