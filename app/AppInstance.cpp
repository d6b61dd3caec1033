#include "app/AppInstance.h"

#include "base/Folders.h"
#include "base/OutsideFile.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/StatusTexts.h"
#include "plugin/Log.h"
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
    appWindow->onClose = [this] {
        if (options.onClose)
            options.onClose();
    };
    appWindow->onFirstPaint = [this] { start(); };
}

AppInstance::~AppInstance()
{
    saveState();
    appOutput.reset();
    appWindow.reset();
    processor.reset();
}

void AppInstance::start()
{
    appOutput->start();

    if (const auto state = readStateFile(); state.getSize() > 0)
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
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
        araLog("App: the project state " + path + " cannot be read; the app starts without it");
        return {};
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
    const auto aside = moveAside(options.stateFile);
    araLog("App: the project state " + path + " is " + problem +
           (aside != juce::File() ? "; set aside as " + aside.getFileName() + ", the app starts without it"
                                  : "; it could not be moved aside, and the app starts without it"));
    return {};
}

bool AppInstance::saveState()
{
    if (options.stateFile == juce::File() || processor == nullptr)
        return false;
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    if (!options.stateFile.getParentDirectory().createDirectory().wasOk())
        return false;
    juce::TemporaryFile temp(options.stateFile);
    return temp.getFile().replaceWithData(state.getData(), state.getSize()) && temp.overwriteTargetFileWithTemporary();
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
