// The roll in the window: its strokes reach the window's edit model (one
// undo step each), its selection is the model's, the tool pill and the roll
// pick the same tool, the status line reads what is under the pointer, and a
// note the roll plays is let go when the window closes.
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/juce/SyntheticMouse.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace roll_wiring_test
{
class RollInTheWindow : public TemporaryHomeTest
{
protected:
    void SetUp() override
    {
        TemporaryHomeTest::SetUp();
        auto r = std::make_shared<AnalysisResult>();
        r->id = AnalysisResult::nextId();
        r->length = 2.0;
        r->notes = { { 0.2, 0.5, 60, 90, 60.0 }, { 1.0, 0.5, 64, 90, 64.0 } };
        p.setResult(r, nullptr, {});
        p.adoptResult();
        openWindow();
    }
    void openWindow()
    {
        window.reset(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
        ASSERT_NE(window, nullptr);
        window->timerCallback();
        auto& roll = window->noteView();
        auto v = roll.geometry().view();
        v.startSec = 0.0;
        v.pxPerSec = 200.0;
        v.topPitch = 70.0;
        v.pxPerSemitone = 12.0f;
        roll.geometry().setView(v);
    }
    void TearDown() override
    {
        window.reset();
        TemporaryHomeTest::TearDown();
    }

    SorvaneVorizProcessor p { filemodetest::noModels() };
    std::unique_ptr<SorvaneVorizEditor> window;
};

TEST_F(RollInTheWindow, StrokesReachTheEditModelAndUndoTakesEachBack)
{
    auto& roll = window->noteView();
    auto& model = window->edits();
    const auto centre = roll.noteRect(1).getCentre();

    svtest::click(roll, centre);
    EXPECT_EQ(model.selection(), std::vector<int> { 1 }) << "the roll's selection is the model's";

    svtest::drag(roll, centre, centre.translated(0.0f, -12.0f));
    window->timerCallback();
    ASSERT_EQ(model.edits().count(1), 1u);
    EXPECT_DOUBLE_EQ(model.edits().at(1).cents, 100.0);
    EXPECT_EQ(p.leadEdits(), model.edits()) << "the track renders the drag";
    model.stepHistory(false);
    window->timerCallback();
    EXPECT_TRUE(model.edits().empty());
    EXPECT_TRUE(roll.edits().empty());

    // The window's tick in the middle of a drag leaves the roll's preview alone.
    roll.mouseDown(svtest::mouseAt(roll, centre, centre));
    roll.mouseDrag(svtest::mouseAt(roll, centre.translated(0.0f, -24.0f), centre, {}, true));
    window->timerCallback();
    ASSERT_EQ(roll.edits().count(1), 1u) << "the preview survives the tick";
    EXPECT_DOUBLE_EQ(roll.edits().at(1).cents, 200.0);
    roll.mouseUp(svtest::mouseAt(roll, centre.translated(0.0f, -24.0f), centre, {}, true));
    EXPECT_DOUBLE_EQ(model.edits().at(1).cents, 200.0);
    model.stepHistory(false);
    window->timerCallback();

    // S over the note splits it, the view staying where it was; undo brings
    // the two notes back.
    const auto view = roll.geometry().view();
    roll.mouseMove(svtest::mouseAt(roll, centre, centre));
    EXPECT_TRUE(roll.editKey(juce::KeyPress('S', {}, 's')));
    EXPECT_EQ(model.shownResult()->notes.size(), 3u);
    // The roll shows the take once the track's lead voice adopted it.
    for (int turn = 0; turn < 2000 && roll.result()->notes.size() != 3u; ++turn)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        window->timerCallback();
    }
    ASSERT_EQ(roll.result()->notes.size(), 3u);
    EXPECT_EQ(roll.geometry().view(), view) << "a rebuilt take is not fitted again";
    model.stepHistory(false);
    EXPECT_EQ(model.shownResult()->notes.size(), 2u);
}

TEST_F(RollInTheWindow, TheToolPillAndTheRollPickTheSameToolAndTheStatusLineReadsThePointer)
{
    auto& roll = window->noteView();
    auto& pill = window->toolPicker();
    ASSERT_TRUE(pill.onTool);
    pill.onTool(penTool);
    EXPECT_EQ(roll.tool(), penTool);
    EXPECT_TRUE(roll.editKey(juce::KeyPress('P', {}, 'p')));
    EXPECT_EQ(pill.tool, pointerTool) << "the pill follows the roll's key";

    const auto centre = roll.noteRect(0).getCentre();
    roll.mouseMove(svtest::mouseAt(roll, centre, centre));
    const auto in = window->headerArea().statusLine().input();
    EXPECT_EQ(in.hoverNote, 0);
    EXPECT_NEAR(in.mouseTime, roll.geometry().timeAt(centre.x), 1e-9);
    roll.mouseExit(svtest::mouseAt(roll, centre, centre));
    EXPECT_LT(window->headerArea().statusLine().input().mouseTime, 0.0);
}

// The track's audition is what sounds: a note still held when the window
// goes would sound on, with nothing left to let it go.
TEST_F(RollInTheWindow, ClosingTheWindowLetsTheHeldNoteGoWhicheverGestureStartedIt)
{
    using Gesture = std::function<void(SorvaneVorizEditor&, juce::Point<float>)>;
    const std::pair<const char*, Gesture> gestures[] = {
        { "a press held on the note",
          [](SorvaneVorizEditor& w, juce::Point<float> at) {
              w.noteView().mouseDown(svtest::mouseAt(w.noteView(), at, at));
          } },
        { "the note selected, then a key's preview",
          [](SorvaneVorizEditor& w, juce::Point<float> at) {
              svtest::click(w.noteView(), at);
              w.keyPressed(juce::KeyPress(juce::KeyPress::upKey));
              EXPECT_TRUE(w.noteView().timedAuditionPending());
          } },
    };
    for (const auto& [name, gesture] : gestures)
    {
        SCOPED_TRACE(name);
        if (window == nullptr)
            openWindow();
        gesture(*window, window->noteView().noteRect(1).getCentre());
        ASSERT_TRUE(p.audition.auditionActive.load()) << "the note sounds";
        ASSERT_EQ(p.audition.lastNote, 1);
        window.reset();
        EXPECT_FALSE(p.audition.auditionActive.load()) << "the window let it go as it closed";
    }
}
} // namespace roll_wiring_test
