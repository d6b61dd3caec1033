// Typing a value into a step row on a real (virtual) display: the field takes
// the keys while it is open and hands them back to the window when it closes
// (Return, Escape or a click elsewhere), so the roll's keys work again.
#include "editor/EditPanelBody.h"
#include "editor/SorvaneVorizEditor.h"
#include "tests/plugin/FileModeTestSupport.h"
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
    // The window manager gives the focus to the window under the pointer;
    // the window asks for the keys until its peer has them.
    ASSERT_TRUE(pumpUntil([&] { return window.isShowing(); }));
    juce::Desktop::setMousePosition(window.getScreenBounds().getCentre());
    // It counts once the window manager's focus events have settled: the
    // peer focused and the window holding the keys for 20 turns in a row.
    int settled = 0;
    ASSERT_TRUE(pumpUntil([&] {
        if (!editor->hasKeyboardFocus(false))
            editor->grabKeyboardFocus();
        const bool has = window.getPeer()->isFocused() && editor->hasKeyboardFocus(false);
        settled = has ? settled + 1 : 0;
        return settled >= 20;
    })) << "the window has the keys";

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
} // namespace

} // namespace step_panel_focus_test
