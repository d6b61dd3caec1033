#pragma once

// Shared by the tests of the processor's file mode, exports and the window's
// file commands: processors whose analysis loads no models, a lead render
// waited for, and dialogs whose answers the test gives.

#include "plugin/Dialogs.h"
#include "plugin/SorvaneVorizProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace filemodetest
{
/** The analysis of these processors transcribes nothing: no models load. */
inline Analysis::Seams noModels()
{
    Analysis::Seams seams;
    seams.transcribe = [](const std::vector<float>&, double, const std::function<void(double)>&) {
        return voice::Transcription {};
    };
    return seams;
}

/** Hands the lead its take and edits and waits until it renders them. */
inline void renderLead(SorvaneVorizProcessor& p, const std::shared_ptr<const AnalysisResult>& result,
                       const std::shared_ptr<std::vector<float>>& audio, const std::vector<float>& side, double rate,
                       std::map<int, NoteEdit> edits)
{
    juce::WaitableEvent published;
    auto watcher = std::make_shared<Retuner::Watcher>();
    watcher->published = [&published](const std::shared_ptr<const Retuned>&, bool final) {
        if (final)
            published.signal();
    };
    p.retuner.setWatcher(watcher);
    p.retuner.setTake(result, audio, side, rate);
    p.retuner.setEdits(std::move(edits));
    for (int i = 0; i < 50 && !p.retuner.rendersCurrentEdits(); ++i)
        published.wait(60000);
    p.retuner.setWatcher(nullptr);
    ASSERT_TRUE(p.retuner.rendersCurrentEdits());
}

/** Records what the commands show; the test answers. */
struct ScriptedDialogs : Dialogs
{
    struct Told
    {
        juce::String title, message;
        bool warning;
    };
    struct Asked
    {
        juce::String title, message;
        juce::StringArray buttons;
        std::function<void(int)> answer;
    };
    struct Chooser
    {
        Choose kind;
        juce::String title;
        juce::File start;
        juce::String pattern;
        std::function<void(const juce::File&)> chosen;
    };

    void tell(const juce::String& title, const juce::String& message, bool warning) override
    {
        told.push_back({ title, message, warning });
    }
    void ask(const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
             std::function<void(int)> answer) override
    {
        asked.push_back({ title, message, buttons, std::move(answer) });
    }
    void choose(Choose kind, const juce::String& title, const juce::File& start, const juce::String& pattern,
                std::function<void(const juce::File&)> chosen) override
    {
        choosers.push_back({ kind, title, start, pattern, std::move(chosen) });
    }

    std::vector<Told> told;
    std::vector<Asked> asked;
    std::vector<Chooser> choosers;
};
} // namespace filemodetest
