#pragma once

// A take through the plug-in's own analysis service, as analyse and traits
// run it: the real Analysis thread with the models of the user's models folder
// (or of --models DIR), its notifications delivered on a message loop of this
// process, every status text printed as it changes.

#include "analysis/Analysis.h"
#include "tests/support/WavFile.h"
#include "tools/voicetool/Commands.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <optional>
#include <vector>

namespace voicetool
{

/** A temporary home whose models folder is `models`, for --models. Made
    before JUCE starts; removed with its folder at the end. */
struct BorrowedHome
{
    explicit BorrowedHome(const juce::File& models);
    ~BorrowedHome();

    juce::TemporaryFile temporary { "home" };
    const juce::File folder = temporary.getFile();
};

/** What analyse and traits do before their job: --models DIR and --no-words
    taken from the arguments, the one take read, the home borrowed for the
    models, JUCE started and the models folder printed. */
struct AnalysisSetUp
{
    /** 0 when the take is ready; else the exit code, the error printed.
        Takes the options it knows out of `args`. */
    int open(const char* command, Args& args);

    svtest::WavData take;
    juce::String path; ///< the take's file as given

private:
    std::unique_ptr<BorrowedHome> home;
    std::optional<juce::ScopedJuceInitialiser_GUI> juce;
};

/** Starts `analysis` at low priority, submits the take and runs the message
    loop until the job has ended (the words stage included), printing each
    status text as it changes. Call with JUCE initialised, on its message
    thread. */
void runAnalysisJob(Analysis& analysis, std::shared_ptr<const std::vector<float>> audio, double sampleRate,
                    const juce::String& name);

} // namespace voicetool
