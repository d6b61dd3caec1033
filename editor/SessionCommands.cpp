#include "editor/SessionCommands.h"

#include "base/OutsideFile.h"
#include "plugin/Log.h"
#include "project/SessionFile.h"

namespace
{

juce::String notWritten(const juce::File& file, const juce::Result& why)
{
    return "The session could not be written to " + file.getFullPathName() + ": " + why.getErrorMessage() + ".";
}
} // namespace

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
        const auto written = main.writeSessionFile(sessionFile);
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
        const auto written = main.writeSessionFile(target);
        if (written.wasOk())
            sessionFile = target;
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
        const auto written = main.writeSessionFile(sessionFile);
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
    dialogs.choose(Dialogs::Choose::fileToOpen, "Open a session", start, "*.sorvane",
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

    // Checked before anything closes.
    const auto contents = readSessionContents(bytes.getData(), bytes.getSize());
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

    juce::MemoryInputStream in(bytes, false);
    if (main.readSession(in) > 0)
    {
        sessionFile = file;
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
                 "The session file " + path + " was damaged: " + problems.joinIntoString(". ") + ".", false);
}

void SessionCommands::closeFileTracks()
{
    main.closeFileTracks();
}
