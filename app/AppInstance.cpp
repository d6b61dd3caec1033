#include "app/AppInstance.h"

#include "app/KeptTracksStart.h"
#include "base/Folders.h"
#include "base/OutsideFile.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/StatusTexts.h"
#include "plugin/Log.h"
#include "plugin/StrandedXEvents.h"
#include "plugin/TrackDoor.h"
#include "ui/ShortcutText.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <algorithm>
#include <filesystem>

AppInstance::AppInstance(Options options_) : options(std::move(options_)), keptFile(options.stateFile)
{
    // Made as the Standalone wrapper makes it, so the instance knows it is
    // the app (file mode).
    if (options.makeProcessor)
        processor = options.makeProcessor();
    else
        processor = juce::createPluginFilterOfType(juce::AudioProcessor::wrapperType_Standalone);
    door = dynamic_cast<TrackDoor*>(processor.get());
    jassert(door != nullptr);

    appOutput = std::make_unique<AppOutput>(
        *processor,
        [this](const AppOutput::Report& report) {
        door->setNoOutput(report.open ? juce::String()
                                      : noOutputText(report.device, report.error, !report.outputs.isEmpty()));
        },
        options.deviceTypes);

    appWindow = std::make_unique<AppWindow>(*processor);
    strandedEvents = std::make_unique<StrandedXEvents>();
    appWindow->onClose = [this] {
        if (options.onClose)
            options.onClose();
    };
    appWindow->onFirstPaint = [this] { start(); };
}

AppInstance::~AppInstance()
{
    quit();
    appOutput.reset();
    appWindow.reset();
    strandedEvents.reset();
    processor.reset();
}

bool AppInstance::quit()
{
    if (quitDone)
        return keptAtQuit;
    quitDone = true;
    // Nothing a transcription or a render still running would bring is
    // kept: each is asked to stop first, and the tracks are kept as they
    // are now.
    door->stopWork();
    // Before the start the kept tracks were never read: a save would replace
    // them all with an empty window (a quit asked for while the window is
    // first drawn: a logout during the start).
    keptAtQuit = startDone && saveState();
    return keptAtQuit;
}

void AppInstance::start()
{
    appOutput->start();

    putBackKeptTracks();
    openFiles();
    if (!handedFiles.isEmpty())
        openPaths(std::exchange(handedFiles, {}));
    // Said over the roll of every track for this run, as a settings file
    // set aside is.
    if (keptTracksNote.isNotEmpty())
        door->setKeptTracksNote(keptTracksNote);
    sayWhereTracksCannotBeKept();
    if (options.noOneAppLock.isNotEmpty())
        door->setNoOneAppLockNote(options.noOneAppLock);
    tellStart();
    startDone = true;
    if (options.onStarted)
        options.onStarted();
}

namespace
{
/** The same file, however its path was written ("a/../b", a link). */
bool sameFile(const juce::String& a, const juce::String& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    std::error_code ea, eb;
    const auto x = std::filesystem::weakly_canonical(a.toStdString(), ea);
    const auto y = std::filesystem::weakly_canonical(b.toStdString(), eb);
    return !ea && !eb ? x == y : a == b;
}
} // namespace

void AppInstance::openFiles()
{
    openPaths(commandLineFiles(options.files, juce::File::getCurrentWorkingDirectory()));
}

void AppInstance::openPaths(const juce::StringArray& paths)
{
    auto* editor = dynamic_cast<SorvaneVorizEditor*>(appWindow->editor());
    if (editor == nullptr || paths.isEmpty())
        return;
    juce::StringArray audio;
    TrackDoor* alreadyOpen = nullptr;
    for (const auto& path : paths)
    {
        // A file that is a track already (kept from the last run, or named
        // again) is that track, not another copy of it.
        const auto tracks = door->tracks();
        const auto open = std::find_if(tracks.begin(), tracks.end(),
                                       [&](TrackDoor* t) { return sameFile(t->openedFilePath(), path); });
        if (open != tracks.end())
        {
            alreadyOpen = *open;
            continue;
        }
        // The window takes only audio files, as a drop would; anything else
        // named on the command line was meant to open, so it is told.
        if (editor->isInterestedInFileDrag(juce::StringArray(path)))
            audio.add(path);
        else
            editor->dropArea().showCantOpen(path);
    }
    if (!audio.isEmpty())
        editor->filesDropped(audio, 0, 0);
    else if (alreadyOpen != nullptr)
        editor->trackArea().showTrack(alreadyOpen);
}

void AppInstance::putBackKeptTracks()
{
    // Every decision of what to read, keep aside and say is taken in one
    // step; the app applies what it found.
    auto kept = KeptTracksStart::read(keptFile);
    told.unsaid = kept.unsaid;
    told.unsaidTooLarge = kept.unsaidTooLarge;
    readAtStart = kept.bytes;
    keptTracksNote = kept.note;
    unkeptInput = kept.keepBeforeQuit;
    cannotKeepWhy = kept.cannotKeepWhy;
    told.damage = kept.damage;
    for (const auto& line : kept.logLines)
        araLog(line);
    const auto path = options.stateFile.getFullPathName();
    // (One write of every line: a line a write would take the start in
    // proportion to thousands of tracks named from an index.)
    if (!told.damage.isEmpty())
        araLog("App: the kept tracks " + path + ": " +
               told.damage.joinIntoString("\nApp: the kept tracks " + path + ": "));
    switch (kept.put)
    {
    case KeptTracksStart::Put::nothing: return;
    case KeptTracksStart::Put::projectState:
        processor->setStateInformation(kept.bytes.getData(), static_cast<int>(kept.bytes.getSize()));
        return;
    case KeptTracksStart::Put::session: break;
    }
    told.held = kept.heldLines(door->restoreAppTracks(kept.contents));
    for (const auto& line : told.held)
        araLog("App: a track of " + path + " could not be opened: " + line + "; kept for the next start");
}

namespace
{
/** Lines, each ended as a sentence unless it leads into the next. */
juce::String sentences(const juce::StringArray& lines)
{
    juce::String out;
    for (const auto& line : lines)
        out << (out.isEmpty() ? "" : "\n") << line << (line.endsWithChar(':') || line.endsWithChar('.') ? "" : ".");
    return out;
}
} // namespace

void AppInstance::tellStart()
{
    if (told.held.isEmpty() && told.damage.isEmpty() && told.unsaid.isEmpty())
        return;
    juce::String message;
    const auto held = told.held.size();
    if (held > 0)
        message = KeptTracksStart::shownLines(told.held).joinIntoString("\n") +
                  (held == 1 ? "\nThe track is kept: it opens again with its notes and edits when its file "
                               "is back."
                             : "\nThe tracks are kept: each opens again with its notes and edits when its "
                               "file is back.");
    if (!told.damage.isEmpty())
        message << (message.isEmpty() ? "" : "\n\n") << "The file the app keeps its tracks in was damaged:\n"
                << sentences(KeptTracksStart::shownLines(told.damage));
    if (told.unsaid.isNotEmpty())
        message << (message.isEmpty() ? "" : "\n\n") << told.unsaid;
    const auto title = held > 1                 ? juce::String(held) + " tracks did not open"
                       : held == 1              ? juce::String("A track did not open")
                       : !told.damage.isEmpty() ? juce::String("Your kept tracks were damaged: every one that could "
                                                               "be read is open")
                       : told.unsaidTooLarge ? juce::String("What an earlier window left to say was not read")
                                             : juce::String("A track was changed in two windows at once");
    if (auto* editor = dynamic_cast<SorvaneVorizEditor*>(appWindow->editor()))
        editor->windowDialogs().tell(title, message, false);
}

void AppInstance::sayWhereTracksCannotBeKept()
{
    if (options.stateFile == juce::File())
        return;
    const auto save = shortcutText(juce::String::charToString(0x2318) + "S");
    if (cannotKeepWhy.isNotEmpty())
    {
        door->setTracksNotKeptNote("The file the app keeps its tracks in, " + options.stateFile.getFullPathName() +
                                   ": " + cannotKeepWhy +
                                   ". What this window opens and edits is not there at its next start. To keep "
                                   "it, save it as a session (" +
                                   save + ")");
        return;
    }
    const auto refusal = keptFile.folderRefusal();
    if (refusal.isEmpty())
        return;
    const auto folder = options.stateFile.getParentDirectory().getFullPathName();
    araLog("App: the folder the tracks are kept in, " + folder + ", takes no new files (" + refusal +
           "): the tracks of this run are not kept at its quit");
    door->setTracksNotKeptNote("The folder the app keeps its tracks in, " + folder + ", takes no new files (" +
                               refusal +
                               "): what this window opens and edits is not there at its next start. To keep it, "
                               "save it as a session (" +
                               save + ") in a folder that takes files");
}

void AppInstance::openHandedFiles(const juce::StringArray& paths)
{
    if (!startDone)
    {
        handedFiles.addArray(paths);
        return;
    }
    openPaths(paths);
    appWindow->toFront(true);
}

juce::MemoryBlock AppInstance::tracksToKeep()
{
    juce::MemoryOutputStream ours;
    door->writeAppTracks(ours);
    // Another app of this user may have kept its tracks here since this one
    // read the file (two apps at once, where the one-app lock could not be
    // had): a track this one left as it was takes the other's copy, and
    // where both changed one track the file as the other left it is kept
    // beside it, said at the next start.
    const auto now = readRegularFile(options.stateFile, maxStateFileBytes);
    if (now.outcome != OutsideRead::Outcome::read || now.bytes == readAtStart)
        return ours.getMemoryBlock();
    const auto path = options.stateFile.getFullPathName();
    const auto mine = readSessionContents(ours.getData(), ours.getDataSize());
    const auto theirs = readSessionContents(now.bytes.getData(), now.bytes.getSize());
    const auto before = readSessionContents(readAtStart.getData(), readAtStart.getSize());
    auto merged = KeptTracksFile::merge(before.valid ? before.records : std::vector<SessionTrack>(), mine.records,
                                        theirs.valid ? theirs.records : std::vector<SessionTrack>());
    araLog("App: " + path + " was changed by another Sorvane Voriz since this one started; the tracks this one "
           "left as they were take its copies");
    if (!theirs.valid || !merged.bothChanged.isEmpty())
    {
        juce::String why;
        const auto aside = keptFile.keepCopyAside(now.bytes, why);
        const auto where = aside != juce::File() ? "kept beside it as " + aside.getFileName()
                                                 : "lost: it could not be kept beside it (" + why + ")";
        juce::StringArray lines;
        if (!theirs.valid)
            lines.add("The file the app keeps its tracks in was rewritten by another program while this window "
                      "was open, as nothing this Sorvane Voriz can read: it is " +
                      where + ", and this window's tracks were kept");
        for (const auto& both : merged.bothChanged)
            lines.add(both + ": changed in two Sorvane Voriz windows at once. The one closed last is kept; the "
                             "other window's copy is " +
                      where);
        for (const auto& line : lines)
            araLog("App: " + line);
        if (!keptFile.addUnsaid(lines.joinIntoString("\n")))
            araLog("App: what is to be said at the next start could not be written beside " + path);
    }
    juce::MemoryOutputStream out;
    writeSessionContents(out, {}, merged.records);
    return out.getMemoryBlock();
}

bool AppInstance::saveState()
{
    if (options.stateFile == juce::File() || processor == nullptr)
        return false;
    // A file that was not read whole is kept as it came before anything is
    // written over it; where that cannot be, it stays as it is.
    if (!unkeptInput.isEmpty())
    {
        juce::String why;
        if (keptFile.keepCopyAside(unkeptInput, why) == juce::File())
        {
            araLog("App: the tracks are not kept in " + options.stateFile.getFullPathName() +
                   ": the file as it came could not be kept beside it (" + why + "), and is left as it is");
            return false;
        }
        unkeptInput.reset();
    }
    // Every track, through a sibling renamed over the file only once it was
    // written whole: a full disk or a crash leaves the last file as it was.
    const auto bytes = tracksToKeep();
    const auto saved = writeSessionFile(options.stateFile, [&bytes](juce::OutputStream& out) {
        out.write(bytes.getData(), bytes.getSize());
    });
    if (saved.failed())
    {
        araLog("App: the tracks could not be kept in " + options.stateFile.getFullPathName() + ": " +
               saved.getErrorMessage());
        return false;
    }
    if (!keptFile.writeIndex(readSessionContents(bytes.getData(), bytes.getSize()).records, bytes))
        araLog("App: the index of the kept tracks could not be written beside " +
               options.stateFile.getFullPathName());
    return true;
}

juce::File AppInstance::defaultStateFile()
{
    return configFolder().getChildFile("App.state");
}

juce::StringArray AppInstance::commandLineFiles(const juce::StringArray& arguments, const juce::File& folder)
{
    juce::StringArray files;
    bool optionsEnd = false;
    for (const auto& argument : arguments)
    {
        if (!optionsEnd && argument == "--")
        {
            optionsEnd = true;
            continue;
        }
        if (argument.isEmpty() || (!optionsEnd && argument.startsWith("-")))
            continue;
        files.add(folder.getChildFile(argument.unquoted()).getFullPathName());
    }
    return files;
}
