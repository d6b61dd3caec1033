// The step panel in the window over a file-mode processor with a synthetic
// take: the panel shows the selection's values, its rows reach the track
// through the edit model, and the tool pill and the "Notes" pill follow.
#include "editor/EditPanelBody.h"
#include "editor/SorvaneVorizEditor.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Holds a file-mode processor and its editor window, both built in a temporary home, and has the
// window show the transcribed synthetic take before a test body runs. The tests then go through
// the panel's widgets and read the outcome from the processor's lead edits and edit history.
class StepPanelWindow : public TemporaryHomeTest
{
protected:
    void SetUp() override
    {
        TemporaryHomeTest::SetUp();
        // The processor must exist before the editor, which it creates, and its seams come from
        // truth, which was built from the same take that is analysed below.
        p = std::make_unique<SorvaneVorizProcessor>(truth.seams());
        p->fileMode = true;
        w.reset(dynamic_cast<SorvaneVorizEditor*>(p->createEditor()));
        ASSERT_NE(w, nullptr);
        p->analysis.analyse(std::make_shared<std::vector<float>>(take.samples), take.sampleRate, 0.0, "take");
        // The result reaches the edit model through the message loop, so set-up pumps until three
        // notes are there; a test that selected notes 0 to 2 earlier would be working on an empty
        // take.
        ASSERT_TRUE(harness::pumpUntil([this] {
            const auto& r = w->edits().shownResult();
            return r != nullptr && r->notes.size() == 3;
        })) << "the window's edit model takes in the transcribed take";
    }
    void TearDown() override
    {
        // An editor refers to its processor, so the window goes first, then the processor, and the
        // temporary home last, once nothing that lives in it is left.
        w.reset();
        p.reset();
        TemporaryHomeTest::TearDown();
    }

    // Three notes at pitches 60, 62 and 64, known to the tests by their indices 0, 1 and 2. This
    // is declared before truth, which is initialised from it.
    svtest::SynthTake take =
        svtest::makeSyntheticTake({}, { { 0.2, 0.4, 60.0 }, { 0.8, 0.4, 62.0 }, { 1.4, 0.4, 64.0 } });
    harness::TruthTranscriber truth { take };
    std::unique_ptr<SorvaneVorizProcessor> p;
    std::unique_ptr<SorvaneVorizEditor> w;
};

TEST_F(StepPanelWindow, AMixedSelectionShowsMixedAndATypedValueSetsEveryNoteInOneStep)
{
    auto& model = w->edits();
    std::map<int, NoteEdit> edits;
    // Notes 0 and 2 get opposite levels and note 1 gets no edit. The row then reads mixed with a
    // value of 0.0, which is neither note's own level.
    edits[0].level = -3.0;
    edits[2].level = 3.0;
    model.applyEdits(edits, true);
    model.setSelection({ 0, 2 });
    w->refreshForSelection();

    auto& panel = w->editPanel();
    panel.setStep(EditPanel::levelStep);
    auto& row = panel.body().levelRow;
    EXPECT_TRUE(row.isVisible());
    EXPECT_TRUE(row.mixed);
    EXPECT_EQ(row.value, 0.0);
    EXPECT_EQ(panel.headerText(), "2 notes selected");

    // Counted after the edits above, so that their own history step is not taken for the typed
    // value's.
    const size_t steps = p->editHistory().size();
    row.beginTyping();
    // The text goes in without notifying listeners, so it is the parseTyped call that carries the
    // 2 to both selected notes.
    row.textEditor()->setText("2", juce::dontSendNotification);
    row.parseTyped(true);

    const auto track = p->leadEdits();
    ASSERT_EQ(track.count(0), 1u);
    ASSERT_EQ(track.count(2), 1u);
    EXPECT_EQ(track.at(0).level, 2.0);
    EXPECT_EQ(track.at(2).level, 2.0);
    EXPECT_EQ(track.count(1), 0u) << "the note not selected keeps no edit";
    EXPECT_EQ(p->editHistory().size(), steps + 1) << "one undo step for the typed value";
    EXPECT_FALSE(row.mixed);
    EXPECT_EQ(row.valueText(), "+2.0 dB");
}

TEST_F(StepPanelWindow, ADragMakesNoUndoStepUntilItsRelease)
{
    auto& panel = w->editPanel();
    auto& row = panel.body().vibratoRow;
    w->edits().setSelection({ 1 });
    w->refreshForSelection();
    const size_t steps = p->editHistory().size();
    ASSERT_TRUE(row.onChange != nullptr);
    // The row's callback is called directly in place of a mouse drag. Its second argument tells a
    // value still being dragged (false) from the released one (true): both reach the lead edits,
    // but the history grows on the second.
    row.onChange(1.5, false);
    EXPECT_EQ(p->leadEdits().at(1).vibrato, 1.5) << "the renderer hears a drag at once";
    EXPECT_EQ(p->editHistory().size(), steps);
    row.onChange(1.5, true);
    EXPECT_EQ(p->editHistory().size(), steps + 1);

    // triggerClick posts the click as a message, so the result has to be pumped for; checking at
    // once would still find the edit.
    panel.body().resetButton.triggerClick();
    EXPECT_TRUE(harness::pumpUntil([this] { return p->leadEdits().empty(); })) << "Reset 1 note";
}

TEST_F(StepPanelWindow, UndoAndRedoAreOfferedExactlyWhenTheHistoryHasAStepThatWay)
{
    auto& panel = w->editPanel();
    w->refreshForSelection();
    EXPECT_FALSE(panel.undoButton().isEnabled()) << "nothing done yet";
    EXPECT_FALSE(panel.redoButton().isEnabled());

    w->edits().setSelection({ 1 });
    // A final change, so it leaves one step in the history for the undo button to take back.
    panel.body().vibratoRow.onChange(1.5, true);
    w->refreshForSelection();
    EXPECT_TRUE(panel.undoButton().isEnabled());
    EXPECT_FALSE(panel.redoButton().isEnabled());

    panel.undoButton().triggerClick();
    EXPECT_TRUE(harness::pumpUntil([this] { return p->leadEdits().empty(); }));
    w->refreshForSelection();
    EXPECT_FALSE(panel.undoButton().isEnabled()) << "back at the first step";
    EXPECT_TRUE(panel.redoButton().isEnabled());
}

TEST_F(StepPanelWindow, TheToolPillOffersTheStepsToolsAndTheNotesPillTogglesTheCard)
{
    auto& pill = w->toolPicker();
    EXPECT_TRUE(pill.isVisible());
    // The pill stands 66 right of and 34 below the roll's top left corner, in the window's
    // coordinates.
    EXPECT_EQ(pill.getBounds(), juce::Rectangle<int>(w->roll().getX() + 66, w->roll().getY() + 34, 150, 26));
    EXPECT_EQ(pill.offered, (std::vector<int> { 0, 1, 2, 3 }));

    auto& panel = w->editPanel();
    panel.setStep(EditPanel::toneStep);
    EXPECT_EQ(pill.offered, std::vector<int> { 0 });
    panel.setStep(EditPanel::pitchStep);
    panel.body().hardTuneButton.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([&] { return panel.body().hardTune; }));
    // With Hard tune on, the pitch step offers tool 4 and no longer offers tools 2 and 3.
    EXPECT_EQ(pill.offered, (std::vector<int> { 0, 1, 4 }));
    // This test selects nothing, yet note 0 gets an edit with a speed of 20.
    EXPECT_EQ(p->leadEdits().at(0).speed, 20.0) << "Hard tune on a note without a speed";

    auto& notes = w->notesPillButton();
    auto& card = panel.notesCard();
    EXPECT_TRUE(notes.isVisible());
    EXPECT_FALSE(card.isVisible());
    notes.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([&] { return card.isVisible(); }));
    EXPECT_TRUE(notes.getToggleState());
    // The card hangs 6 pixels under the pill's bottom left corner.
    EXPECT_EQ(card.getPosition(), notes.getBounds().getBottomLeft().translated(0, 6));
    notes.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([&] { return !card.isVisible(); }));
    EXPECT_FALSE(notes.getToggleState());
}
} // namespace
