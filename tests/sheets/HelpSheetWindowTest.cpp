// The help sheet in a window on a real (virtual) display, opened and closed
// the ways a user does: it stays a child of the window and leaves nothing on
// the desktop.
#include "editor/SorvaneVorizEditor.h"
#include "tests/plugin/FileModeTestSupport.h"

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
} // namespace
