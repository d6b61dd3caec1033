// The help sheet as the window holds it: its keys, its button, the step
// panel's explain callback, and the button guide's names against the
// window's controls.
#include "editor/SorvaneVorizEditor.h"
#include "sheets/ButtonGuide.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
// Builds the real editor window over a processor in file mode, then drives the help sheet the
// window owns through the window's own entry points. The tests press keys, trigger the header
// button and call the sheet's close callback, then read back the sheet's visibility, bounds, tab
// and scroll position. One test instead walks the button guide and looks up a control of the
// window for each card. A test declares the processor before the window, so the window is
// destroyed first, as JUCE requires of an editor.
std::unique_ptr<SorvaneVorizEditor> openWindow(SorvaneVorizProcessor& p)
{
    // The caller owns what createEditor returns, hence the unique_ptr. If the editor were of
    // another type, the cast would give an empty pointer.
    return std::unique_ptr<SorvaneVorizEditor>(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
}

/** A control of the window by its component name, button text or ID. */
juce::Component* control(juce::Component& window, const juce::String& name)
{
    // Looks at direct children only, in child order, and the first match wins. A control nested in
    // a panel is not found, so the table below names its panel instead.
    for (auto* c : window.getChildren())
    {
        // Only buttons have a button text; for other components the cast is null and just name and
        // ID count.
        auto* b = dynamic_cast<juce::Button*>(c);
        if (c->getName() == name || c->getComponentID() == name || (b != nullptr && b->getButtonText() == name))
            return c;
    }
    return nullptr;
}

// The key code is the unshifted '/', and '?' is the character it types with Shift.
const juce::KeyPress question('/', juce::ModifierKeys::shiftModifier, '?');
const juce::KeyPress escape(juce::KeyPress::escapeKey);

using HelpSheetInWindow = TemporaryHomeTest;

TEST_F(HelpSheetInWindow, EveryCardOfTheButtonGuideNamesAControlOfTheWindow)
{
    // Where each card's control lives in the window. Controls inside a
    // panel are named by the panel that holds them.
    const std::map<juce::String, std::vector<const char*>> where = {
        { "Scale", { "step panel" } },
        { "Natural | Hard tune", { "step panel" } },
        { "Correction", { "step panel" } },
        { "Vibrato | Drift", { "step panel" } },
        { "Add vibrato | Rate", { "step panel" } },
        { "Speed", { "step panel" } },
        { "Humanize", { "step panel" } },
        { "Pen  (P)", { "tool pill" } },
        { "Formant", { "step panel" } },
        { "Sibilants | Breaths", { "step panel" } },
        { "Level", { "step panel" } },
        { "Level even", { "step panel" } },
        { "Fade in | out", { "step panel" } },
        { "Separation", { "notes card", "Notes pill" } },
        { "Next note to check", { "notes card" } },
        { "Split at playhead", { "notes card" } },
        { "Join", { "notes card" } },
        { "A note's ends", { "roll" } },
        { "A note sideways", { "roll" } },
        { "Words", { "Words", "words panel" } },
        { "Save MIDI | Drag MIDI", { "notes chip" } },
        { "Save audio | Drag audio", { "audio chip" } },
        { "Undo | Redo | Reset", { "step panel" } },
        { "Add a harmony", { "step panel" } },
        { "A harmony note", { "roll" } },
        { "Solo, Mute, Level, Pan", { "step panel" } },
        { "Character", { "step panel" } },
        { "Drag them out", { "audio chip" } },
        { "Lead", { "step panel" } },
        { "Tighten timing", { "step panel" } },
        { "Follow pitch movement", { "step panel" } },
        { "Soften s's and breaths", { "step panel" } },
        { "Clashes", { "roll" } },
        { "Pointer  (V)", { "tool pill" } },
        { "Edited | Original", { "Edited", "Original" } },
        { "Track tabs", { "track tabs" } },
        { "Spectrum", { "Spectrum", "spectrum strip" } },
        { "Edit | Words", { "Edit", "Words" } },
        { "?", { "?", "keys sheet" } },
        { "Play", { "sorvane.play" } },
        { "Open audio", { "Open audio\xe2\x80\xa6" } },
        { "The whole take", { "overview strip" } },
        { "Loop", { "roll" } },
        { "Track | Guide", { "mix slider" } },
    };
    SorvaneVorizProcessor p(filemodetest::noModels());
    // Set before the editor is created, so the window is built in file mode from the start.
    p.fileMode = true;
    auto w = openWindow(p);
    ASSERT_NE(w, nullptr);
    // Walks the guide, not the table: a new card without an entry fails, while an entry whose card
    // is gone goes unnoticed.
    for (const auto& section : ButtonGuide::areaSections())
        for (const auto& row : section.rows)
        {
            SCOPED_TRACE(row.name.toStdString());
            const auto it = where.find(row.name);
            // Must be an ASSERT: the loop below reads the entry, and there is none to read at
            // end().
            ASSERT_NE(it, where.end()) << "a card whose control the window does not place";
            // Each listed name has to be found, not just one: "Separation" needs both its card and
            // its pill. The names are UTF-8, as the bytes in the "Open audio" entry show, so they
            // are converted explicitly.
            for (const char* name : it->second)
                EXPECT_NE(control(*w, juce::String::fromUTF8(name)), nullptr) << name;
        }
}

TEST_F(HelpSheetInWindow, TheQuestionMarkOpensAndClosesItAndOtherKeysWaitWhileItIsOpen)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    auto w = openWindow(p);
    auto& sheet = w->shortcutSheet();
    EXPECT_FALSE(sheet.isVisible());

    EXPECT_TRUE(w->keyPressed(question));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.getBounds(), w->getLocalBounds());
    EXPECT_EQ(w->getIndexOfChildComponent(&sheet), w->getNumChildComponents() - 1) << "in front";
    // False means the window did not consume the key. The sheet is still open after both refused
    // keys.
    EXPECT_FALSE(w->keyPressed(juce::KeyPress('1', {}, '1'))) << "the other keys do not act under the sheet";
    EXPECT_FALSE(w->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)))
        << "Esc with a modifier is not the close key";
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(w->keyPressed(question));
    EXPECT_FALSE(sheet.isVisible());

    // The tab is chosen while the sheet is closed, and opening must not reset it.
    sheet.showTab(2);
    EXPECT_TRUE(w->keyPressed(question));
    EXPECT_EQ(sheet.getTab(), 2) << "reopened on the tab last chosen";
    EXPECT_TRUE(w->keyPressed(escape));
    EXPECT_FALSE(sheet.isVisible());

    // Opened, it follows the window's size; the settings sheet closes it
    // and, while that is open, "?" does not open it.
    w->showShortcutSheet();
    // Resizing lays the window out at once, so no message loop is needed. The card stays centred:
    // 1400 / 2 = 700.
    w->setSize(1400, 800);
    EXPECT_EQ(sheet.getBounds(), w->getLocalBounds());
    EXPECT_EQ(sheet.getCard().getCentreX(), 700.0f);
    w->toggleSettings();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(w->keyPressed(question));
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(HelpSheetInWindow, TheHeadersButtonToggleItAndAClickOutsideCloses)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    auto w = openWindow(p);
    auto& sheet = w->shortcutSheet();
    auto* keys = dynamic_cast<juce::Button*>(control(*w, "?"));
    ASSERT_NE(keys, nullptr);
    // triggerClick only posts the click; it arrives when the message loop runs, so each one is
    // followed by a short run.
    keys->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_TRUE(sheet.isVisible());
    keys->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(sheet.isVisible());

    w->showShortcutSheet();
    // Calls the callback directly in place of a mouse click, so this checks the window's answer to
    // a close request. The assert comes first because calling an empty std::function throws.
    ASSERT_TRUE(sheet.onClose);
    sheet.onClose();
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(HelpSheetInWindow, TheStepPanelsExplainOpensTheButtonsAtTheStep)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    auto w = openWindow(p);
    auto& sheet = w->shortcutSheet();
    w->showGuideAt(4);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.getTab(), 1);
    const auto& sections = ButtonGuide::areaSections();
    // The step's id is not its position. getSectionTops is indexed by position, so the position of
    // id 4 is searched for first.
    size_t match = 0;
    while (sections[match].id != 4)
        ++match;
    // The 4 taken off here is a margin in pixels, unrelated to step 4: a section starting at 300
    // would be scrolled to 296.
    EXPECT_EQ(sheet.viewport(1).getViewPositionY(), sheet.areaGuideComponent().getSectionTops()[match] - 4);
}
} // namespace
