#include "app/AppInstance.h"

#include "base/Folders.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/StatusTexts.h"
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
        door->setNoOutput(report.open ? juce::String() : noOutputText(report.device, report.error));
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

    if (options.stateFile.existsAsFile())
    {
        juce::MemoryBlock state;
        if (options.stateFile.loadFileAsData(state) && state.getSize() > 0)
            processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }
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
