// The window's own dialogs on a real (virtual) display: a message (the
// "Can't open" of a dropped file) and a question come up in the window's
// look and typefaces, not JUCE's stock ones, and answer by their buttons.
#include "editor/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
/** The alert window shown on the desktop, once there is one. */
juce::AlertWindow* shownAlert()
{
    for (int turn = 0; turn < 4000; ++turn)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int k = desktop.getNumComponents(); --k >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(k));
                alert != nullptr && alert->isShowing())
                return alert;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return nullptr;
}

juce::TextButton* buttonIn(juce::Component& parent, const juce::String& text)
{
    for (auto* c : parent.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

void press(juce::Component& c)
{
    const auto at = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&](juce::ModifierKeys mods) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, &c, &c, now, at, now, 1, false);
    };
    c.mouseDown(event(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    c.mouseUp(event({}));
}

/** Runs the message loop until no alert shows (each is deleted as it closes). */
bool gone()
{
    for (int turn = 0; turn < 4000; ++turn)
    {
        bool any = false;
        auto& desktop = juce::Desktop::getInstance();
        for (int k = desktop.getNumComponents(); --k >= 0;)
            any = any || dynamic_cast<juce::AlertWindow*>(desktop.getComponent(k)) != nullptr;
        if (!any)
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return false;
}
} // namespace

TEST(Dialogs, AMessageAndAQuestionWearTheWindowsLookAndAnswerByTheirButtons)
{
    JuceDialogs dialogs;
    dialogs.tell("Can't open notes.wav", "It holds no audio this app can read.", true);
    auto* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(&alert->getLookAndFeel(), &dialogs.look());
    auto& look = alert->getLookAndFeel();
    EXPECT_EQ(look.getAlertWindowTitleFont().getTypefaceName(), semiboldFont(15.0f).getTypefaceName());
    EXPECT_EQ(look.getAlertWindowMessageFont().getTypefaceName(), sansFont(13.0f).getTypefaceName());
    const auto shot = alert->createComponentSnapshot(alert->getLocalBounds());
    EXPECT_EQ(shot.getPixelAt(alert->getWidth() - 8, alert->getHeight() / 2), juce::Colour(palette::raised))
        << "the window's raised card";
    auto* ok = buttonIn(*alert, "OK");
    ASSERT_NE(ok, nullptr);
    press(*ok);
    ASSERT_TRUE(gone());

    // A question's buttons answer 1, 2, ... and the last 0, as before.
    int answer = -1;
    dialogs.ask("Save the changes?", "The session has changes.", { "Save", "Don't save", "Cancel" },
                [&answer](int a) { answer = a; });
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(&alert->getLookAndFeel(), &dialogs.look());
    auto* dontSave = buttonIn(*alert, "Don't save");
    ASSERT_NE(dontSave, nullptr);
    press(*dontSave);
    ASSERT_TRUE(gone());
    EXPECT_EQ(answer, 2);
}
