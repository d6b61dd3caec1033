// Typing a value into a step row on a real (virtual) display: the field takes
// the keys while it is open and hands them back to the window when it closes
// (Return, Escape or a click elsewhere), so the roll's keys work again.
#include "editor/EditPanelBody.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/find/FindArea.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/XWindows.h"
#include "tests/support/juce/PointerEvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace step_panel_focus_test
{

namespace
{
bool pumpUntil(const std::function<bool()>& done)
{
    for (int turn = 0; turn < 400 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
}

/** The window manager gives the focus to the window under the pointer; the
    window asks for the keys until its peer has them. It counts once the
    window manager's focus events have settled: the peer focused and the
    window holding the keys for 20 turns in a row. */
bool settleKeys(juce::DocumentWindow& window, SorvaneVorizEditor& editor)
{
    if (!pumpUntil([&] { return window.isShowing(); }))
        return false;
    juce::Desktop::setMousePosition(window.getScreenBounds().getCentre());
    int settled = 0;
    return pumpUntil([&] {
        if (!editor.hasKeyboardFocus(false))
            editor.grabKeyboardFocus();
        const bool has = window.getPeer()->isFocused() && editor.hasKeyboardFocus(false);
        settled = has ? settled + 1 : 0;
        return settled >= 20;
    });
}

void typeKeys(juce::TextEditor& field, const juce::String& text)
{
    for (const auto c : text)
        field.keyPressed(juce::KeyPress(c, {}, c));
}

TEST(StepPanelFocus, ATypedValueTakesTheKeysUntilItIsDoneThenTheWindowHasThemBack)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    std::unique_ptr<SorvaneVorizEditor> editor(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(editor, nullptr);
    juce::DocumentWindow window("step panel", juce::Colours::black, 0);
    window.setContentNonOwned(editor.get(), true);
    window.setVisible(true);
    window.toFront(true);
    ASSERT_NE(window.getPeer(), nullptr) << "on the display";
    ASSERT_TRUE(settleKeys(window, *editor)) << "the window has the keys";

    auto& row = editor->editPanel().body().correctionRow;
    ASSERT_TRUE(row.isShowing());
    // (The window's timer shows the take's values in the row again, so what
    // counts is what the row reports.)
    std::vector<double> reported;
    row.onChange = [&reported](double v, bool final) {
        EXPECT_TRUE(final);
        reported.push_back(v);
    };
    struct Case
    {
        const char* what;
        juce::String keys;
        std::function<void(juce::TextEditor&)> close;
        std::vector<double> want;
    };
    const Case cases[] = {
        { "Return",
          "50",
          [](juce::TextEditor& f) { f.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)); },
          { 0.5 } },
        { "Escape", "90", [](juce::TextEditor& f) { f.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)); }, {} },
        { "a click elsewhere takes the focus",
          "30",
          [&editor](juce::TextEditor&) { editor->grabKeyboardFocus(); },
          { 0.3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        reported.clear();
        row.beginTyping();
        auto* field = row.textEditor();
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return field->hasKeyboardFocus(false); })) << "the field takes the keys";
        EXPECT_EQ(field->getHighlightedText(), field->getText()) << "all of it selected, to type over";
        typeKeys(*field, c.keys);
        // A click into the open field (to move its caret) reaches the window's
        // own listener too, which must leave the keys with the field.
        // (A grab of the keys there would be immediate.)
        editor->mouseDown(pointer::at(*field, 4.0f, 4.0f));
        ASSERT_TRUE(field->hasKeyboardFocus(false)) << "a click into the field leaves it the keys";
        c.close(*field);
        // The field reports its keys and its loss of focus as messages.
        EXPECT_TRUE(pumpUntil([&] { return !field->isVisible(); })) << "the field closes";
        EXPECT_EQ(reported, c.want);
        EXPECT_TRUE(pumpUntil([&] { return editor->hasKeyboardFocus(false); })) << "the keys are back";
    }

    window.setVisible(false);
    window.clearContentComponent();
    editor.reset();
}
// After a search typed into the find box, a click on the roll (a real click
// on the display) gives the keys back to the window: Space, Delete and the
// arrows are the roll's again, not the search text's.
TEST(StepPanelFocus, AClickOnTheRollTakesTheKeysFromTheFindBox)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    std::unique_ptr<SorvaneVorizEditor> editor(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(editor, nullptr);
    juce::DocumentWindow window("find box", juce::Colours::black, 0);
    window.setContentNonOwned(editor.get(), true);
    window.setVisible(true);
    window.toFront(true);
    ASSERT_NE(window.getPeer(), nullptr) << "on the display";
    ASSERT_TRUE(settleKeys(window, *editor)) << "the window has the keys";

    auto& box = editor->findArea().box();
    // (As the window's timer says it once it finds a word model.)
    editor->findArea().showWordModel({});
    ASSERT_TRUE(box.getWantsKeyboardFocus()) << "the box takes typing with a word model";
    // (Where the window manager put the window, as the X server says.)
    auto* peer = window.getPeer();
    int px = 0, py = 0;
    ASSERT_TRUE(
        xWindowPlace(static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())),
                     px, py));
    const auto click = [&](juce::Component& c) {
        const auto at = peer->getComponent().getLocalArea(&c, c.getLocalBounds()).getCentre() + juce::Point<int>(px, py);
        return xClick(at.x, at.y);
    };
    ASSERT_TRUE(click(box)) << "the display takes XTest input";
    ASSERT_TRUE(pumpUntil([&] { return box.hasKeyboardFocus(false); })) << "a click into the box gives it the keys";
    typeKeys(box, "la");

    ASSERT_TRUE(click(editor->roll()));
    EXPECT_TRUE(pumpUntil([&] { return editor->hasKeyboardFocus(false); })) << "the roll's click gives the window the keys";
    EXPECT_FALSE(box.hasKeyboardFocus(false));

    window.setVisible(false);
    window.clearContentComponent();
    editor.reset();
}
} // namespace

} // namespace step_panel_focus_test
