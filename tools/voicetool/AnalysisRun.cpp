/*
 * Takes a command from its arguments to a finished analysis. `open` leaves a loaded take and a
 * running JUCE, which `runAnalysisJob` then needs to pump messages while the analysis thread
 * works. Status text crosses between the threads under `jobMutex`.
 */
#include "tools/voicetool/AnalysisRun.h"

#include "base/Folders.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace voicetool
{

BorrowedHome::BorrowedHome(const juce::File& models)
{
    // Must precede `supportFolder()`, so that the link is made under the temporary home.
    useHomeFolder(folder);
    const auto support = supportFolder();
    createFolder(support);
    models.createSymbolicLink(support.getChildFile("Models"), true);
}

BorrowedHome::~BorrowedHome()
{
    // Symbolic links are not followed, so the linked models folder keeps its files.
    folder.deleteRecursively();
}

int AnalysisSetUp::open(const char* command, Args& args)
{
    const std::string models = takeOption(args, "--models", "");
    if (takeFlag(args, "--no-words"))
        ::setenv("SORVANE_NO_WORDS", "1", 1);
    if (args.size() != 1)
        return usageError(command);
    if (!readTake(command, args[0], take))
        return 1;
    path = juce::String(args[0]);

    // Declared before `juce`, so it is destroyed after JUCE has shut down.
    if (!models.empty())
        home =
            std::make_unique<BorrowedHome>(juce::File(juce::File::getCurrentWorkingDirectory().getChildFile(models)));
    juce.emplace();
    std::printf("models folder: %s\n", modelsFolder().getFullPathName().toRawUTF8());
    return 0;
}

void runAnalysisJob(Analysis& analysis, std::shared_ptr<const std::vector<float>> audio, double sampleRate,
                    const juce::String& name)
{
    juce::String shown;
    const double started = juce::Time::getMillisecondCounterHiRes();
    const auto look = [&] {
        juce::String status;
        {
            // Held only for the copy; printing happens unlocked.
            const std::lock_guard<std::mutex> lock(analysis.jobMutex);
            status = analysis.status;
        }
        if (status != shown)
        {
            std::printf("%8.3f s  %s\n", (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0,
                        status.toRawUTF8());
            std::fflush(stdout);
            shown = status;
        }
    };
    analysis.onChanged = look;
    analysis.startThread(juce::Thread::Priority::low);

    analysis.analyse(std::move(audio), sampleRate, 0.0, name);
    // Expects a fresh `Analysis`: an earlier ended job would end the wait at once.
    while (analysis.jobsEnded == 0)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        look();
    }
    // Delivers notifications still queued when the count rose.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    look();
    // `look` refers to locals of this function, so it must not outlive the call.
    analysis.onChanged = nullptr;
}

} // namespace voicetool
