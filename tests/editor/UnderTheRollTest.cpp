// The window's lanes, spectrum strip and words panel over a file-mode
// processor: they follow the shown track's result and words.
#include "editor/SorvaneVorizEditor.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

namespace
{
using UnderTheRoll = TemporaryHomeTest;

std::shared_ptr<AnalysisResult> threeNotes(const char* name)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = AnalysisResult::nextId();
    r->name = name;
    r->length = 3.0;
    // Not zero, so that take seconds and timeline seconds differ and a panel that forgot to add
    // the offset would fail the start check.
    r->offset = 0.5;
    for (int i = 0; i < 3; ++i)
        r->notes.push_back({ .start = 0.5 + i * 0.8, .length = 0.6, .key = 60 + i });
    return r;
}
} // namespace

TEST_F(UnderTheRoll, TheWordsPanelShowsTheWordsOnTheNotesOrSaysThereAreNone)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    // The window is declared after the processor and so is destroyed before it. A failed cast
    // leaves the pointer null, which the next line turns into a stop.
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(w, nullptr);
    auto& panel = w->lyricsComponent();
    // Ticks are run by hand: the test reads the panel right after one, without waiting for a
    // message loop.
    w->timerCallback();
    EXPECT_EQ(panel.emptyText, "The words come with the notes.");

    const auto sung = threeNotes("take.wav");
    auto words = std::make_shared<Syllables>();
    // A plain pointer ties the words to their take, and `sung` keeps that take alive for the whole
    // test.
    words->result = sung.get();
    words->language = "en";
    words->text = "hello world";
    // One entry per note: "hel" and "lo" join into "hello", so three notes give two words. "world"
    // sits on the third note, at 2.1 s in the take and 2.6 s on the timeline.
    words->perNote = { "hel", "lo", "world" };
    words->fromWords = { true, true, true };
    p.setResult(sung, words, {});
    w->showWordsPanel(true);
    w->timerCallback();
    EXPECT_TRUE(panel.isVisible());
    ASSERT_EQ(panel.flow.words.size(), 2u);
    EXPECT_EQ(panel.flow.words[1].text, "world");
    EXPECT_DOUBLE_EQ(panel.flow.words[1].start, 0.5 + 0.5 + 1.6) << "timeline seconds";
    EXPECT_EQ(panel.info, "en");
    EXPECT_EQ(w->lanesMeasures().take.result, p.currentResult()) << "the lanes measure the shown take";

    // The second take replaces the first in the same window, so the flow and the language shown
    // before must be cleared, not merely never filled.
    const auto silent = threeNotes("other.wav");
    auto none = std::make_shared<Syllables>();
    none->result = silent.get();
    none->perNote = { "", "", "" };
    none->fromWords = { false, false, false };
    p.setResult(silent, none, {});
    w->timerCallback();
    EXPECT_TRUE(panel.flow.words.empty());
    EXPECT_EQ(panel.emptyText, "No words heard in this take.");
    EXPECT_EQ(panel.info, "");
}

TEST_F(UnderTheRoll, TheLanesTakeTheTopOfTheAreaAndTheirDragSetsTheStripHeight)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    p.spectrumShown = true;
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(w, nullptr);
    auto& lanes = w->lanesComponent();
    auto& spectrum = w->spectrumStripComponent();
    ASSERT_TRUE(lanes.isVisible());
    EXPECT_EQ(lanes.getBottom(), spectrum.getY());
    EXPECT_EQ(lanes.getHeight() + spectrum.getHeight(), 200) << "the stored height";

    ASSERT_TRUE(lanes.onHeightChanged != nullptr);
    // The drag stores what it asks for within 96 px and 60 % of the roll's,
    // the lanes' and the spectrum's heights together (the body, which the
    // strips and the roll share whatever the strips' height).
    const int body = w->roll().getHeight() + lanes.getHeight() + spectrum.getHeight();
    // Multiplying before dividing keeps the integer result close: a body of 505 px gives 303,
    // where dividing first would give 300.
    const int most = body * 6 / 10;
    // Keeps the rows below distinct: with a limit of 97, "just under 60 %" would ask for 96, the
    // same as the lower bound.
    ASSERT_GT(most, 97);
    const struct
    {
        const char* what;
        int asked, stored;
    } drags[] = {
        { "never under 96 px", 40, 96 },
        { "96 px", 96, 96 },
        { "just under 60 %", most - 1, most - 1 },
        { "60 %", most, most },
        { "past 60 %", most + 1, most },
        { "far past it", 5000, most },
    };
    // The drags run on one window, each starting from the height the last one left.
    for (const auto& d : drags)
    {
        SCOPED_TRACE(d.what);
        lanes.onHeightChanged(d.asked);
        EXPECT_EQ(p.currentValues().stripHeight, d.stored);
        // What the strips gain the roll must lose; a changing sum would also move the 60 % limit
        // between rows.
        EXPECT_EQ(w->roll().getHeight() + lanes.getHeight() + spectrum.getHeight(), body);
    }
    EXPECT_EQ(lanes.getHeight() + spectrum.getHeight(), p.currentValues().stripHeight);
}

TEST_F(UnderTheRoll, WordsAndEditTogglesChooseTheSidePanel)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(w, nullptr);
    juce::TextButton* words = nullptr;
    juce::TextButton* edit = nullptr;
    // Only direct children of the window are searched, by their text.
    for (auto* c : w->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c))
        {
            if (b->getButtonText() == "Words")
                words = b;
            else if (b->getButtonText() == "Edit")
                edit = b;
        }
    ASSERT_TRUE(words != nullptr && edit != nullptr);
    // The state is flipped without a notification so that the handler runs once, from the explicit
    // call.
    const auto click = [](juce::TextButton& b) {
        b.setToggleState(!b.getToggleState(), juce::dontSendNotification); // as a click flips it
        b.onClick();
    };
    struct Step
    {
        juce::TextButton* button;
        int panel; // 0 none, 1 step panel, 2 words
    };
    // State carries over from step to step, so the order matters. The last two go straight from
    // the words to the step panel: Words must switch itself off although only Edit was clicked.
    const Step steps[] = { { words, 2 }, { words, 0 }, { edit, 1 }, { edit, 0 }, { words, 2 }, { edit, 1 } };
    for (const auto& s : steps)
    {
        click(*s.button);
        EXPECT_EQ(w->lyricsComponent().isVisible(), s.panel == 2);
        EXPECT_EQ(w->stepPanelComponent().isVisible(), s.panel == 1);
        EXPECT_EQ(words->getToggleState(), s.panel == 2);
        EXPECT_EQ(edit->getToggleState(), s.panel == 1);
    }
}
