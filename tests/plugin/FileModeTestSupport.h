#pragma once

// Shared by the tests of the processor's file mode, exports and the window's
// file commands: processors whose analysis loads no models, a lead render
// waited for, and dialogs whose answers the test gives.

#include "editor/Dialogs.h"
#include "plugin/SorvaneVorizProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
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
    p.retuner.setTake(result, audio, side, rate);
    p.retuner.setEdits(std::move(edits));
    // The render thread publishes and then goes idle; the test waits for both.
    while (!p.retuner.rendersCurrentEdits())
        std::this_thread::yield();
}

/** Counts the host's "the project changed" notices. */
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++changes;
    }
    int changes = 0;
};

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
    struct AskedText
    {
        juce::String title, text;
        juce::StringArray buttons;
        std::function<void(int, const juce::String&)> answer;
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
    void askText(const juce::String& title, const juce::String&, const juce::String& text,
                 const juce::StringArray& buttons, std::function<void(int, const juce::String&)> answer) override
    {
        askedTexts.push_back({ title, text, buttons, std::move(answer) });
    }

    std::vector<Told> told;
    std::vector<Asked> asked;
    std::vector<Chooser> choosers;
    std::vector<AskedText> askedTexts;
};
} // namespace filemodetest
