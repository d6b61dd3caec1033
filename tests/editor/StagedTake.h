#pragma once

// A take's data reaching its track in stages, as the real processor and its
// analysis thread deliver it: the notes, then the drawing layers (which the
// track's housekeeping tick adopts as a new result of the same take), then
// the words and syllables, again as more is heard. The test holds the
// track's tick (stopHousekeepingTimer before the take comes), so the layers
// are adopted when it says. The words stage finds no word model in a test's
// home and ends, so the test publishes what a words stage publishes, as it
// does: under the analysis's lock, then a notification.

#include "plugin/SorvaneVorizProcessor.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace stagedtake
{
using Texts = std::vector<juce::String>;

/** Runs the message loop until `done`; false when it never came. */
inline bool pumpUntil(const std::function<bool()>& done)
{
    for (int turn = 0; turn < 2000 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

/** The track's tick takes the layers in: a new result of the same take. */
inline testing::AssertionResult layersArrive(SorvaneVorizProcessor& p)
{
    const auto before = p.leadResult();
    p.timerCallback();
    if (!pumpUntil([&] { return p.leadResult() != before && !p.leadResult()->spectrum->empty(); }))
        return testing::AssertionFailure() << "the layers were not adopted";
    return testing::AssertionSuccess();
}

/** The words stage's publication for the result now current: the words
    heard (none when the recogniser heard none) and the syllables, whose
    texts are the ones the per-note phones gave, heard up to `heardUpTo`
    seconds of the take (the whole take, final, when negative). Its notice
    is delivered unless `delivered` is false (the user acts before it
    comes). */
inline void wordsArrive(SorvaneVorizProcessor& p, std::vector<voice::Word> words, const Texts& texts,
                        double heardUpTo = -1.0, bool delivered = true)
{
    {
        const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
        const auto& current = p.analysis.current;
        const bool final = heardUpTo < 0.0;
        const double until = final ? current->length : heardUpTo;
        auto s = std::make_shared<Syllables>();
        s->result = current.get();
        s->language = "en";
        s->perNote = texts;
        s->fromWords.assign(texts.size(), !words.empty());
        s->heardUpTo = until;
        s->final = final;
        p.analysis.words = { current->id, std::move(words), "en", until, final };
        p.analysis.currentSyllables = std::move(s);
    }
    p.analysis.notify();
    if (delivered)
        drainMessages();
}

/** The track adopted what the window handed it (the track's tick). */
inline void adopt(SorvaneVorizProcessor& p)
{
    drainMessages();
    p.adoptResult();
}

/** The texts of the track's syllables, when they are its current result's. */
inline Texts texts(const SorvaneVorizProcessor& p)
{
    const auto s = p.currentSyllables();
    if (s == nullptr || s->result != p.currentResult().get())
        return {};
    return s->perNote;
}

/** The texts of the track's history step in place. */
inline Texts stepTexts(SorvaneVorizProcessor& p)
{
    auto& history = p.editHistory();
    if (history.empty())
        return {};
    const auto& step = history.at(history.index());
    if (step.syllables == nullptr || step.syllables->result != step.result.get())
        return {};
    return step.syllables->perNote;
}
} // namespace stagedtake
