#pragma once

// A take through the plug-in's own analysis service, as analyse and traits
// run it: the real Analysis thread with the models of the user's models folder
// (or of --models DIR), its notifications delivered on a message loop of this
// process, every status text printed as it changes.

#include "analysis/Analysis.h"

#include <juce_core/juce_core.h>

#include <memory>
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

/** Starts `analysis` at low priority, submits the take and runs the message
    loop until the job has ended (the words stage included), printing each
    status text as it changes. Call with JUCE initialised, on its message
    thread. */
void runAnalysisJob(Analysis& analysis, std::shared_ptr<const std::vector<float>> audio, double sampleRate,
                    const juce::String& name);

} // namespace voicetool
