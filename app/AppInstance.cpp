#include "app/AppInstance.h"

#include "base/Folders.h"
#include "base/OutsideFile.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/StatusTexts.h"
#include "plugin/Log.h"
#include "plugin/StrandedXEvents.h"
#include "plugin/TrackDoor.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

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
        restoreState(state);
    openFiles();
    startDone = true;
    if (options.onStarted)
        options.onStarted();
}

void AppInstance::openFiles()
{
    auto* editor = dynamic_cast<SorvaneVorizEditor*>(appWindow->editor());
    if (editor == nullptr || options.files.isEmpty())
        return;
    const auto folder = juce::File::getCurrentWorkingDirectory();
    juce::StringArray audio;
    for (const auto& path : commandLineFiles(options.files, folder))
    {
        // The window takes only audio files, as a drop would; anything else
        // named on the command line was meant to open, so it is told.
        if (editor->isInterestedInFileDrag(juce::StringArray(path)))
            audio.add(path);
        else
            editor->dropArea().showCantOpen(path);
    }
    if (!audio.isEmpty())
        editor->filesDropped(audio, 0, 0);
}

juce::MemoryBlock AppInstance::readStateFile() const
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

void AppInstance::setStateFileAside(const juce::String& problem) const
{
    const auto aside = moveAside(options.stateFile);
    araLog("App: the project state " + options.stateFile.getFullPathName() + " is " + problem +
           (aside != juce::File() ? "; set aside as " + aside.getFileName() + ", the app starts without it"
                                  : "; it could not be moved aside, and the app starts without it"));
}

void AppInstance::restoreState(const juce::MemoryBlock& state)
{
    juce::MemoryInputStream in(state, false);
    const auto kept = readSessionContents(in);
    const bool sessionMagic = state.getSize() >= 4 && juce::ByteOrder::littleEndianInt(state.getData()) ==
                                                          static_cast<juce::uint32>(session::magic);
    if (!kept.valid)
    {
        if (sessionMagic)
        {
            // Nothing of it could be put back, and the save at quit would
            // replace it.
            setStateFileAside(state.getSize() < 12 ? juce::String("cut short inside its header")
                                                   : "the tracks of a newer Sorvane Voriz");
            return;
        }
        // A project state alone: what the app kept before it kept every track.
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        return;
    }
    const auto held = door->restoreAppTracks(kept);
    if (held.isEmpty())
        return;
    // Held, not lost: the next save writes them back as they were.
    juce::StringArray names;
    for (const auto& path : held)
        names.add(path.isNotEmpty() ? juce::File(path).getFileName() : juce::String("(a track cut short)"));
    araLog("App: " + juce::String(held.size()) + (held.size() == 1 ? " track" : " tracks") + " of " +
           options.stateFile.getFullPathName() + " could not be opened (its file gone, unreadable or cut short): " +
           held.joinIntoString(", ") + "; kept for the next start");
    if (auto* editor = dynamic_cast<SorvaneVorizEditor*>(appWindow->editor()))
        editor->windowDialogs().tell(
            held.size() == 1 ? "A track did not open" : juce::String(held.size()) + " tracks did not open",
            names.joinIntoString(", ") +
                (held.size() == 1 ? ": its file is gone or cannot be read. The track is kept: it opens again "
                                    "with its notes and edits when its file is back."
                                  : ": their files are gone or cannot be read. The tracks are kept: each opens "
                                    "again with its notes and edits when its file is back."),
            false);
}

bool AppInstance::saveState()
{
    if (options.stateFile == juce::File() || processor == nullptr)
        return false;
    // Every track, through a sibling renamed over the file only once it was
    // written whole: a full disk or a crash leaves the last file as it was.
    const auto saved =
        writeSessionFile(options.stateFile, [this](juce::OutputStream& out) { door->writeAppTracks(out); });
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
