// The app's entry: JUCE's Standalone format of the plug-in target, built with
// an application of our own in place of JUCE's stock one (which wraps the
// window in an option bar and a banner about a muted audio input, and probes
// every audio device type before its window exists).
#include "app/AppInstance.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/StartWaitWindow.h"
#include "plugin/Log.h"
#include "plugin/TrackDoor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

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
        stateFile = AppInstance::defaultStateFile();
        single = std::make_unique<SingleInstance>(stateFile.getParentDirectory());
        if (!single->isFirst() && single->whyNoLock().isEmpty())
        {
            waitForTheApp();
            return;
        }
        startAsTheApp();
    }

    /** The lock is held by the app running: asked, on a thread of its own,
        until that app takes the files or its lock is free (it quit), then
        this start ends or is the app. A wait that lasts is said in a window
        of its own: an app stopped (a debugger, SIGSTOP) answers nobody. */
    void waitForTheApp()
    {
        const auto files = AppInstance::commandLineFiles(getCommandLineParameterArray(),
                                                         juce::File::getCurrentWorkingDirectory());
        waiter = std::thread([this, files] {
            const bool handed = single->handOver(files, [] {
                araLog("App: another start of Sorvane Voriz holds the one-app lock and does not answer yet; "
                       "this one waits for it");
            });
            juce::MessageManager::callAsync([this, handed] { waited(handed); });
        });
        juce::Timer::callAfterDelay(waitShownAfterMs, [this] {
            if (!waiter.joinable() || waitWindow != nullptr)
                return;
            araLog("App: the app running still does not answer; this start says that it waits in a window");
            waitWindow = std::make_unique<StartWaitWindow>(stateFile.getParentDirectory().getFullPathName());
            waitWindow->onClose = [] {
                // The start holds nothing yet: no lock, no track.
                araLog("App: the start waiting for the app running was closed; its files were not opened");
                std::fflush(nullptr);
                std::_Exit(0);
            };
        });
    }

    void waited(bool handed)
    {
        if (waiter.joinable())
            waiter.join();
        waitWindow.reset();
        if (handed)
        {
            single.reset();
            quit();
            return;
        }
        startAsTheApp();
    }

    void startAsTheApp()
    {
        // Listening from the moment the lock is ours, before the window is
        // made: a start meanwhile is answered at once, its files opened once
        // the window's start is done.
        juce::String noLock = single->whyNoLock();
        if (single->isFirst() && !single->listen([this](const juce::StringArray& files) {
                if (instance != nullptr)
                    instance->openHandedFiles(files);
            }))
        {
            // Holding the lock with nobody answering, later starts would
            // wait for as long as this app runs: it runs without the lock.
            noLock = "its socket, " + single->socketPath() + ", cannot be made";
            single.reset();
        }
        if (noLock.isNotEmpty())
        {
            noLock = "Its lock cannot be had: " + noLock +
                     ". A second start of Sorvane Voriz opens a window of its own rather than handing its files to "
                     "this one; each window keeps its tracks, and a track changed in both keeps the copy of the one "
                     "closed last, the other's kept beside it";
            araLog("App: runs without the one-app lock: " + noLock);
        }

        // A session's logout, a terminal's Ctrl+C or its closing quit as the
        // close button does, keeping every track; first, so that one coming
        // while the window is made is not lost either.
        signals = std::make_unique<QuitSignals>([this] { systemRequestedQuit(); });
        AppInstance::Options options;
        options.files = getCommandLineParameterArray();
        options.stateFile = stateFile;
        options.onClose = [this] { systemRequestedQuit(); };
        options.noOneAppLock = noLock;
        instance = std::make_unique<AppInstance>(std::move(options));
    }

    void shutdown() override
    {
        // (A start still waiting for the app running holds nothing: its
        // thread may be inside a wait of seconds.)
        if (waiter.joinable())
        {
            std::fflush(nullptr);
            std::_Exit(0);
        }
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
        const bool wasTheApp = instance != nullptr;
        instance.reset();
        signals.reset();
        single.reset();
        if (wasTheApp)
            araLog("App: quit with no transcription or render running; it shut down normally");
    }

    void systemRequestedQuit() override
    {
        // A question or a chooser still open is answered "cancel".
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        quit();
    }

    void anotherInstanceStarted(const juce::String&) override {}

private:
    /** A start that waits shows so after this long (a hand-over to an app
        that answers takes milliseconds). */
    static constexpr int waitShownAfterMs = 1500;

    juce::File stateFile;
    std::unique_ptr<SingleInstance> single;
    std::thread waiter;
    std::unique_ptr<StartWaitWindow> waitWindow;
    std::unique_ptr<QuitSignals> signals;
    std::unique_ptr<AppInstance> instance;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new SorvaneVorizApp();
}
