// The app's entry: JUCE's Standalone format of the plug-in target, built with
// an application of our own in place of JUCE's stock one (which wraps the
// window in an option bar and a banner about a muted audio input, and probes
// every audio device type before its window exists).
#include "app/AppInstance.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "plugin/Log.h"
#include "plugin/TrackDoor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace
{
class SorvaneVorizApp : public juce::JUCEApplication
{
public:
    SorvaneVorizApp()
    {
        // The display's library turns the window's title into its text
        // property through the process's character type, and a process
        // starts in the "C" one, where every character past ASCII is
        // dropped: the title read "take.wav  Sorvane Voriz", its dash gone,
        // on every desktop. Only the character type changes (numbers are
        // still read and written as before), and only in the app: a plug-in
        // leaves its host's locale alone.
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
            std::setlocale(LC_CTYPE, "C.utf8");
    }

    const juce::String getApplicationName() override { return "Sorvane Voriz"; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        // One app per user: a second start hands its files to the one
        // running, as if they were dropped on its window, and ends without
        // a window (its own quit would write its empty window over the
        // other's tracks).
        const auto stateFile = AppInstance::defaultStateFile();
        single = std::make_unique<SingleInstance>(stateFile.getParentDirectory());
        if (!single->isFirst())
        {
            // Asked until the app that holds the lock takes the files or
            // its lock is free (it quit): then this start is the app.
            const auto files = AppInstance::commandLineFiles(getCommandLineParameterArray(),
                                                             juce::File::getCurrentWorkingDirectory());
            if (single->handOver(files, [] {
                    araLog("App: another start of Sorvane Voriz holds the one-app lock and does not answer yet; "
                           "this one waits for it");
                }))
            {
                single.reset();
                quit();
                return;
            }
        }
        // Listening from the moment the lock is ours, before the window is
        // made: a start meanwhile is answered at once, its files opened once
        // the window's start is done.
        if (single->isFirst())
            single->listen([this](const juce::StringArray& files) {
                if (instance != nullptr)
                    instance->openHandedFiles(files);
            });

        // A session's logout, a terminal's Ctrl+C or its closing quit as the
        // close button does, keeping every track; first, so that one coming
        // while the window is made is not lost either.
        signals = std::make_unique<QuitSignals>([this] { systemRequestedQuit(); });
        AppInstance::Options options;
        options.files = getCommandLineParameterArray();
        options.stateFile = stateFile;
        options.onClose = [this] { systemRequestedQuit(); };
        instance = std::make_unique<AppInstance>(std::move(options));
    }

    void shutdown() override
    {
        // The state is written by the quit; a signal until then finds the
        // quit under way.
        // Later starts are no longer taken; the lock is held until the
        // tracks are saved.
        if (single != nullptr)
            single->stopListening();
        if (instance != nullptr)
        {
            instance->quit();
            // A transcription or a render still running gives up only at
            // its next stop test, which may be seconds away (a model being
            // loaded, one model call): waiting for it held a logout's or a
            // Ctrl+C's quit 10 to 30 s, and a desktop kills an app a few
            // seconds after asking it to go, with every edit since its
            // start. The tracks are kept: the app ends now, as a kill would
            // end it, and nothing of theirs is left to write.
            if (instance->track().workRunning())
            {
                araLog("App: quit with a transcription or render still running; it was stopped and not waited for");
                single.reset();
                std::fflush(nullptr);
                std::_Exit(0);
            }
        }
        instance.reset();
        signals.reset();
        single.reset();
    }

    void systemRequestedQuit() override
    {
        // A question or a chooser still open is answered "cancel".
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        quit();
    }

    void anotherInstanceStarted(const juce::String&) override {}

private:
    std::unique_ptr<SingleInstance> single;
    std::unique_ptr<QuitSignals> signals;
    std::unique_ptr<AppInstance> instance;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new SorvaneVorizApp();
}
