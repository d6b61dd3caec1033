// The help sheet in a window on a real (virtual) display, opened and closed
// the ways a user does: it stays a child of the window and leaves nothing on
// the desktop.
#include "editor/SorvaneVorizEditor.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/XWindows.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
}

/** A left click at a point of the window, through its peer as the display
    delivers it. */
void clickAt(juce::ComponentPeer& peer, juce::Point<float> at)
{
    const auto now = juce::Time::currentTimeMillis();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    peer.handleMouseEvent(mouse, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, now);
    peer.handleMouseEvent(mouse, at, {}, 0.0f, 0.0f, now + 20);
}

TEST(HelpSheetWindow, OpenedAndClosedTwentyTimesLeavesNothingOnTheDesktop)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(w, nullptr);
    w->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    w->setVisible(true);
    pump();
    auto* peer = w->getPeer();
    ASSERT_NE(peer, nullptr) << "on the display";
    const int onDesktop = juce::Desktop::getInstance().getNumComponents();
    auto& sheet = w->shortcutSheet();
    const juce::KeyPress question('/', juce::ModifierKeys::shiftModifier, '?');

    juce::Button* keys = nullptr;
    for (auto* c : w->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->getButtonText() == "?")
            keys = b;
    ASSERT_NE(keys, nullptr);

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        if (round % 2 == 0)
            clickAt(*peer, keys->getBounds().getCentre().toFloat());
        else
            EXPECT_TRUE(w->keyPressed(question));
        pump();
        ASSERT_TRUE(sheet.isShowing());
        EXPECT_EQ(sheet.getPeer(), peer) << "a child of the window, not a window of its own";
        EXPECT_EQ(w->getComponentAt(keys->getBounds().getCentre()), &sheet) << "it lies over the header";

        switch (round % 3)
        {
        case 0:
            clickAt(*peer, { 4.0f, 4.0f }); // the dimmed area, outside the card
            break;
        case 1: EXPECT_TRUE(w->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))); break;
        default: EXPECT_TRUE(w->keyPressed(question)); break;
        }
        pump();
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), onDesktop);
    }
    w->removeFromDesktop();
    w.reset();
    pump();
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), onDesktop - 1);
}

// The sheet the "?" button opens lies over everything the window shows, also
// over what comes to the front after it opened: the notice over the roll,
// which the window places again as it lays itself out, and the notes card.
// Only the help card and the settings sheet lie over it.
TEST(HelpSheetWindow, LiesOverTheWindowAndUnderTheHelpCardAndTheSettings)
{
    const auto take = svtest::makeSyntheticTake({}, { { 0.2, 0.4, 60.0 }, { 0.8, 0.4, 62.0 } });
    harness::TruthTranscriber truth(take);
    SorvaneVorizProcessor p(truth.seams());
    p.fileMode = true;
    p.setNoOutput("No output device"); // the notice over the roll
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(w, nullptr);
    juce::DocumentWindow window("keys sheet", juce::Colours::black, 0);
    window.setContentNonOwned(w.get(), true);
    window.setVisible(true);
    window.toFront(true);
    ASSERT_TRUE(harness::pumpUntil([&] { return window.isShowing(); }));
    p.analysis.analyse(std::make_shared<std::vector<float>>(take.samples), take.sampleRate, 0.0, "take");
    ASSERT_TRUE(harness::pumpUntil([&] {
        w->timerCallback();
        return w->edits().shownResult() != nullptr && w->notesPillButton().isVisible();
    }));
    auto& notice = w->headerArea().notice();
    auto& card = w->editPanel().notesCard();
    auto& sheet = w->shortcutSheet();
    ASSERT_TRUE(notice.isVisible());
    juce::Button* keys = nullptr;
    for (auto* c : w->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->getButtonText() == "?")
            keys = b;
    ASSERT_NE(keys, nullptr);

    // Whether `a` is drawn over `b`: both shown, overlapping, `a` the later
    // of the window's children (the order they are painted in).
    const auto over = [&](juce::Component& a, juce::Component& b) {
        return a.isVisible() && b.isVisible() && a.getBounds().intersects(b.getBounds()) &&
               w->getIndexOfChildComponent(&a) > w->getIndexOfChildComponent(&b);
    };
    // A few turns of the window's own timer, which places the notice again.
    const auto ticks = [&] {
        for (int i = 0; i < 5; ++i)
        {
            w->timerCallback();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        }
    };

    // Opened by its key over an open notes card.
    w->toggleNotesCard();
    ASSERT_TRUE(card.isVisible());
    ASSERT_TRUE(w->keyPressed(juce::KeyPress('/', juce::ModifierKeys::shiftModifier, '?')));
    ticks();
    EXPECT_TRUE(over(sheet, card)) << "the notes card lies under the sheet";
    EXPECT_TRUE(over(sheet, notice)) << "the notice lies under the sheet";
    ASSERT_TRUE(w->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_FALSE(sheet.isVisible());

    // Opened by a click on the display.
    auto* peer = window.getPeer();
    int px = 0, py = 0;
    ASSERT_TRUE(
        xWindowPlace(static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())),
                     px, py));
    const auto at = peer->getComponent().getLocalArea(keys, keys->getLocalBounds()).getCentre() + juce::Point<int>(px, py);
    ASSERT_TRUE(xClick(at.x, at.y)) << "the display takes XTest input";
    ASSERT_TRUE(harness::pumpUntil([&] { return sheet.isShowing(); }));
    ticks();
    for (auto* under : { static_cast<juce::Component*>(&notice), static_cast<juce::Component*>(keys),
                         static_cast<juce::Component*>(&w->noteView()) })
        EXPECT_TRUE(over(sheet, *under)) << under->getName() << " lies under the sheet";
    window.setSize(window.getWidth() + 40, window.getHeight() + 20);
    ASSERT_TRUE(harness::pumpUntil([&] { return sheet.getWidth() == w->getWidth(); }));
    ticks();
    EXPECT_TRUE(over(sheet, notice)) << "the notice placed again after a resize lies under the sheet";

    auto& help = w->helpCardComponent();
    help.show("Tone", "What the strip shows.", w->noteView().getBounds().withSizeKeepingCentre(200, 100));
    EXPECT_TRUE(over(help, sheet)) << "the help card lies over the sheet";
    w->toggleSettings();
    EXPECT_FALSE(sheet.isVisible()) << "the settings take the sheet's place";
    EXPECT_TRUE(over(w->settingsComponent(), notice));

    window.setVisible(false);
    window.clearContentComponent();
    w.reset();
}
} // namespace
