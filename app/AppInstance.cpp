#include "app/AppInstance.h"

#include "base/Folders.h"
#include "base/OutsideFile.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/StatusTexts.h"
#include "plugin/Log.h"
#include "plugin/StrandedXEvents.h"
#include "plugin/TrackDoor.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <algorithm>
#include <filesystem>

AppInstance::AppInstance(Options options_) : options(std::move(options_))
{
    // Made as the Standalone wrapper makes it, so the instance knows it is
    // the app (file mode).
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
    // Before the start the kept tracks were never read: a save would replace
    // them all with an empty window (a quit asked for while the window is
    // first drawn: a logout during the start).
    if (startDone)
        saveState();
    appOutput.reset();
    appWindow.reset();
    strandedEvents.reset();
    processor.reset();
}

void AppInstance::start()
{
    appOutput->start();

    if (const auto state = readStateFile(); state.getSize() > 0)
    {
        readAtStart = state;
        restoreState(state);
    }
    openFiles();
    if (!handedFiles.isEmpty())
        openPaths(std::exchange(handedFiles, {}));
    // Said over the roll of every track for this run, as a settings file
    // set aside is.
    if (keptTracksNote.isNotEmpty())
        door->setKeptTracksNote(keptTracksNote);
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

juce::MemoryBlock AppInstance::readStateFile()
{
    if (options.stateFile == juce::File())
        return {};
    // Opened without blocking: a pipe there would hold the message thread
    // (the window drawn, nothing more) until something wrote into it.
    auto read = readRegularFile(options.stateFile, maxStateFileBytes);
    const auto path = options.stateFile.getFullPathName();
    juce::String problem;
    switch (read.outcome)
    {
    case OutsideRead::Outcome::read: return std::move(read.bytes);
    case OutsideRead::Outcome::missing: return {};
    case OutsideRead::Outcome::unreadable:
        // Set aside all the same: the save at quit would replace it.
        problem = "not readable";
        break;
    case OutsideRead::Outcome::notAFile:
        // (A folder stays where it is: nothing reads it, and the save at
        // quit fails there as it should.)
        if (options.stateFile.isDirectory())
        {
            araLog("App: the project state " + path + " is a folder; the app starts without it");
            keptTracksNote = "The file the app keeps its tracks in, " + path +
                             ", is a folder: the app started without kept tracks, and keeps none at quit until the "
                             "folder is moved away";
            return {};
        }
        problem = "not a file";
        break;
    case OutsideRead::Outcome::tooLarge:
        problem = juce::String(read.size) + " bytes (at most " + juce::String(maxStateFileBytes) + " are read)";
        break;
    }
    setStateFileAside(problem);
    return {};
}

void AppInstance::setStateFileAside(const juce::String& problem)
{
    const auto aside = moveAside(options.stateFile);
    araLog("App: the project state " + options.stateFile.getFullPathName() + " is " + problem +
           (aside != juce::File() ? "; set aside as " + aside.getFileName() + ", the app starts without it"
                                  : "; it could not be moved aside, and the app starts without it"));
    keptTracksNote = "The file the app keeps its tracks in, " + options.stateFile.getFullPathName() + ", is " +
                     problem +
                     (aside != juce::File()
                          ? ". It was kept beside it as " + aside.getFileName() +
                                ", and the app started without its tracks: nothing of it is lost, and a newer "
                                "Sorvane Voriz (or a copy of the file from before) opens it"
                          : ". It could not be moved aside, and the app started without its tracks");
}

namespace
{
/** Why a kept track did not open, in the user's words. */
juce::String heldCause(const SessionTrack& t)
{
    if (t.cut)
        return "its record in the kept tracks was cut short before its notes; kept as it is";
    if (t.path.isEmpty())
        return "the kept tracks do not name its file";
    const juce::File file(t.path);
    if (!juce::File::isAbsolutePath(t.path) || !file.exists())
        return "its file is gone";
    if (file.isDirectory())
        return "a folder is where its file was";
    if (!isRegularFile(file))
        return "what is at its file's place is not a file";
    if (t.state.getSize() > session::maxOpenedState)
        return "its notes are larger than a track may hold";
    if (!file.hasReadAccess())
        return "its file cannot be read (no permission)";
    return "its file could not be opened as audio";
}

juce::String heldName(const SessionTrack& t)
{
    return t.path.isNotEmpty() ? t.path : juce::String("(a track without a file)");
}
} // namespace

void AppInstance::restoreState(const juce::MemoryBlock& state)
{
    const auto kept = readSessionContents(state.getData(), state.getSize());
    if (!kept.session)
    {
        // A project state alone: what the app kept before it kept every track.
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        return;
    }
    if (!kept.valid)
    {
        // Nothing of it could be put back, and the save at quit would
        // replace it.
        setStateFileAside(kept.cutHeader ? juce::String("cut short inside its header")
                                         : "the tracks of a newer Sorvane Voriz (version " +
                                               juce::String(kept.version) + ")");
        return;
    }
    const auto path = options.stateFile.getFullPathName();
    juce::StringArray problems = kept.problems;
    if (kept.headerDamaged)
    {
        // The quit rewrites it as this version reads it: the file as it came
        // stays beside it.
        const auto aside = moveAside(options.stateFile);
        problems.add(aside != juce::File() ? "The file as it was is kept beside it as " + aside.getFileName()
                                           : "It could not be moved aside");
    }
    for (const auto& p : problems)
        araLog("App: the kept tracks " + path + ": " + p);

    const auto held = door->restoreAppTracks(kept);
    juce::StringArray lines;
    for (const auto& t : held)
    {
        lines.add(heldName(t) + ": " + heldCause(t));
        araLog("App: a track of " + path + " could not be opened: " + lines[lines.size() - 1] +
               "; kept for the next start");
    }
    if (held.empty() && problems.isEmpty())
        return;

    juce::String message;
    if (!held.empty())
        message = lines.joinIntoString("\n") +
                  (held.size() == 1 ? "\nThe track is kept: it opens again with its notes and edits when its file "
                                      "is back."
                                    : "\nThe tracks are kept: each opens again with its notes and edits when its "
                                      "file is back.");
    if (!problems.isEmpty())
        message << (message.isEmpty() ? "" : "\n\n") << "The file the app keeps its tracks in was damaged: "
                << problems.joinIntoString(". ") << ".";
    const auto title = held.empty()        ? juce::String("Your kept tracks were damaged: every one that could be read is open")
                       : held.size() == 1 ? juce::String("A track did not open")
                                          : juce::String(static_cast<int>(held.size())) + " tracks did not open";
    if (auto* editor = dynamic_cast<SorvaneVorizEditor*>(appWindow->editor()))
        editor->windowDialogs().tell(title, message, false);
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
    // had): its tracks are kept too, and where both changed one track the
    // file as the other left it is set aside, never written over.
    const auto now = readRegularFile(options.stateFile, maxStateFileBytes);
    if (now.outcome != OutsideRead::Outcome::read || now.bytes == readAtStart)
        return ours.getMemoryBlock();
    const auto path = options.stateFile.getFullPathName();
    auto mine = readSessionContents(ours.getData(), ours.getDataSize());
    const auto theirs = readSessionContents(now.bytes.getData(), now.bytes.getSize());
    const auto before = readSessionContents(readAtStart.getData(), readAtStart.getSize());
    const auto find = [](const SessionContents& c, const SessionTrack& t) {
        return std::find_if(c.records.begin(), c.records.end(),
                            [&](const SessionTrack& r) { return r.path == t.path && r.cut == t.cut; });
    };
    bool setAside = !theirs.valid;
    int added = 0;
    for (const auto& t : theirs.valid ? theirs.records : std::vector<SessionTrack>())
    {
        if (find(mine, t) == mine.records.end())
        {
            mine.records.push_back(t);
            ++added;
            continue;
        }
        // Changed by the other app since this one read it.
        const auto was = find(before, t);
        setAside = setAside || was == before.records.end() || was->state != t.state || was->name != t.name;
    }
    if (added > 0)
        araLog("App: " + path + " was changed by another Sorvane Voriz since this one started; its " +
               juce::String(added) + (added == 1 ? " track is" : " tracks are") + " kept with this one's");
    if (setAside)
    {
        const auto aside = moveAside(options.stateFile);
        araLog("App: " + path + " was changed by another Sorvane Voriz since this one started, in tracks this one "
               "has too; " +
               (aside != juce::File() ? "that file is kept as " + aside.getFileName()
                                      : juce::String("it could not be moved aside")));
    }
    juce::MemoryOutputStream merged;
    writeSessionContents(merged, {}, mine.records);
    return merged.getMemoryBlock();
}

bool AppInstance::saveState()
{
    if (options.stateFile == juce::File() || processor == nullptr)
        return false;
    // Every track, through a sibling renamed over the file only once it was
    // written whole: a full disk or a crash leaves the last file as it was.
    const auto bytes = tracksToKeep();
    const auto saved = writeSessionFile(options.stateFile, [&bytes](juce::OutputStream& out) {
        out.write(bytes.getData(), bytes.getSize());
    });
    if (saved.failed())
        araLog("App: the tracks could not be kept in " + options.stateFile.getFullPathName() + ": " +
               saved.getErrorMessage());
    return saved.wasOk();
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
