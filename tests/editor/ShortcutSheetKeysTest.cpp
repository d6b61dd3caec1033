// Every key the keys sheet names, pressed on the window over a small take, in
// the app and in a DAW: the walk reads the sheet's own rows, so a key added to
// the sheet without a check here, or a key chip the walk cannot read, fails.
// Rows whose chip is a mouse move (a click, a drag, a scroll) are not keys.
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "sheets/ButtonGuide.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/juce/SyntheticMouse.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace shortcut_sheet_keys_test
{
namespace
{
using M = juce::ModifierKeys;

/** One key of a chip: its text on the sheet ("⇧↑") and the press. */
struct SheetKey
{
    // The part of the chip as written, modifiers included, and trimmed. It is the key looked up in
    // checks(), so the two must match character for character.
    juce::String label;
    juce::KeyPress press;
};

bool isMove(const juce::String& chip)
{
    // One of these anywhere in the chip, in upper or lower case, makes the whole row a mouse move,
    // so a chip that mixes a key with a click is skipped too.
    for (auto word : { "click", "drag", "scroll", "pinch", "|" })
        if (chip.containsIgnoreCase(word))
            return true;
    return false;
}

/** The presses a chip names ("⌘+ / ⌘−", "1 – 5"), as X11 hands them; none
    when a part of the chip is no key the walk knows. */
std::optional<std::vector<SheetKey>> keysOf(const juce::String& chip)
{
    juce::StringArray parts;
    auto rest = chip;
    // Splits at a slash with a space on both sides, three characters in all: "⌘+ / ⌘−" gives "⌘+"
    // and "⌘−". A slash without the spaces stays part of its key.
    for (int at = rest.indexOf(" / "); at >= 0; at = rest.indexOf(" / "))
    {
        parts.add(rest.substring(0, at));
        rest = rest.substring(at + 3);
    }
    parts.add(rest);

    std::vector<SheetKey> out;
    for (auto part : parts)
    {
        part = part.trim();
        if (part.isEmpty())
            continue;
        // The range, written with an en dash, stands for five keys, each with its own digit as
        // label, so each gets its own check.
        if (part == juce::String::fromUTF8("1 \xe2\x80\x93 5"))
        {
            for (char d = '1'; d <= '5'; ++d)
                out.push_back({ juce::String::charToString(d), juce::KeyPress(d, {}, d) });
            continue;
        }
        int mods = 0;
        auto name = part;
        // Strips modifiers from the front until a pass finds none, so their order on the chip does
        // not matter. "⇧⌘Z" loses ⇧ in the first pass and ⌘ in the second; the third finds nothing
        // and leaves "Z".
        for (bool more = true; more;)
        {
            more = false;
            for (const auto& [symbol, flag] :
                 { std::pair { juce::String::fromUTF8("\xe2\x8c\x98"), M::commandModifier },
                   std::pair { juce::String::fromUTF8("\xe2\x87\xa7"), M::shiftModifier },
                   std::pair { juce::String::fromUTF8("\xe2\x8c\xa5"), M::altModifier },
                   std::pair { juce::String("Shift+"), M::shiftModifier } })
                if (name.startsWith(symbol))
                {
                    mods |= flag;
                    // The length counts characters, not UTF-8 bytes. Trimming afterwards lets "⌘
                    // Delete" be read as well as "⌘Z".
                    name = name.substring(symbol.length()).trimStart();
                    more = true;
                }
        }
        const M m(mods);
        // Stays empty when no branch below knows the name, which is how an unreadable chip is
        // noticed.
        std::optional<juce::KeyPress> press;
        if (name.length() == 1 && juce::CharacterFunctions::isLetter(name[0]))
        {
            // The key code is the capital letter in either case, while the text follows Shift: "N"
            // gives code 'N' with text 'n', and "⇧⌘Z" gives 'Z' for both.
            const auto upper = juce::CharacterFunctions::toUpperCase(name[0]);
            const auto text = (mods & M::shiftModifier) != 0 ? upper : juce::CharacterFunctions::toLowerCase(upper);
            press = juce::KeyPress(static_cast<int>(upper), m, text);
        }
        else if (name == "?")
            press = juce::KeyPress('/', M(mods | M::shiftModifier), '?');
        else if (name == "+")
            press = juce::KeyPress('+', m, '+');
        else if (name == juce::String::fromUTF8("\xe2\x88\x92")) // the minus sign
            press = juce::KeyPress('-', m, '-');
        else if (name == "Esc")
            press = juce::KeyPress(juce::KeyPress::escapeKey, m, 0);
        else if (name == "Delete")
            press = juce::KeyPress(juce::KeyPress::deleteKey, m, 0);
        else if (name == "Space")
            press = juce::KeyPress(juce::KeyPress::spaceKey, m, ' ');
        else if (name == juce::String::fromUTF8("\xe2\x86\x91"))
            press = juce::KeyPress(juce::KeyPress::upKey, m, 0);
        else if (name == juce::String::fromUTF8("\xe2\x86\x93"))
            press = juce::KeyPress(juce::KeyPress::downKey, m, 0);
        // One unknown part rejects the whole chip, even when the parts before it could be read, so
        // the test fails instead of quietly skipping a key.
        if (!press)
            return std::nullopt;
        out.push_back({ part, *press });
    }
    return out;
}

/** The window over a take of three notes (the first two neighbours), in the
    app or in a DAW. */
struct Window
{
    explicit Window(bool app)
    {
        // Set before the editor is created, so the window is built for the app or the DAW from the
        // start.
        p.fileMode = app;
        auto r = std::make_shared<AnalysisResult>();
        r->id = AnalysisResult::nextId();
        r->length = 2.0;
        // The first note ends at 0.2 + 0.4 = 0.6 s, just where the second begins, so the two can
        // be joined. The third starts 0.3 s after the second ends.
        r->notes = { { 0.2, 0.4, 60, 90, 60.0 }, { 0.6, 0.4, 62, 90, 62.0 }, { 1.3, 0.4, 64, 90, 64.0 } };
        p.setResult(r, nullptr, {});
        p.adoptResult();
        w.reset(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
        // One tick by hand, since no message loop runs in this test and the window would not take
        // in the result otherwise.
        w->timerCallback();
        // A fixed view, so that places and zoom do not depend on the window's own fitting. At 200
        // px a second the middle note, from 0.6 s and 0.4 s long, lies 120 px right of second 0
        // and is 80 px wide.
        auto v = roll().geometry().view();
        v.startSec = 0.0;
        v.pxPerSec = 200.0;
        v.topPitch = 70.0;
        v.pxPerSemitone = 12.0f;
        roll().geometry().setView(v);
    }

    NoteView& roll() { return w->noteView(); }
    EditModel& model() { return w->edits(); }
    size_t notes() { return model().shownResult()->notes.size(); }
    void select(std::vector<int> notes) { roll().setSelection(std::move(notes)); }
    bool press(const juce::KeyPress& k) { return w->keyPressed(k); }
    // A note without an edit counts as 0 cents; the count is asked first because at() throws for a
    // missing key.
    double cents(int note) { return model().edits().count(note) != 0 ? model().edits().at(note).cents : 0.0; }

    // Declared before the window, so that it is destroyed after it: an editor must be gone before
    // its processor.
    SorvaneVorizProcessor p { filemodetest::noModels() };
    std::unique_ptr<SorvaneVorizEditor> w;
};

using Check = std::function<void(Window&, const juce::KeyPress&, bool app)>;

Check step(int index)
{
    return [index](Window& x, const juce::KeyPress& k, bool) {
        // Closes the side panel first, so that finding it open afterwards is the work of the key.
        x.w->setSidePanel(0, false);
        EXPECT_TRUE(x.press(k));
        EXPECT_EQ(x.w->sidePanel(), 1);
        // Match is a step only with two or more tracks; here there is one.
        EXPECT_EQ(x.w->editPanel().currentStep(), index == 4 ? 0 : index);
    };
}

Check nudge(double by)
{
    return [by](Window& x, const juce::KeyPress& k, bool) {
        // The middle note, selected by its index; its neighbour at index 0 shows whether the nudge
        // spread. The amounts are in cents, so 100 is a semitone and 10 a tenth of one.
        x.select({ 1 });
        EXPECT_TRUE(x.press(k));
        EXPECT_DOUBLE_EQ(x.cents(1), by);
        EXPECT_DOUBLE_EQ(x.cents(0), 0.0) << "only the selection moves";
    };
}

Check tool(int which)
{
    return [which](Window& x, const juce::KeyPress& k, bool) {
        EXPECT_TRUE(x.press(k));
        EXPECT_EQ(x.roll().tool(), which);
        EXPECT_EQ(x.w->toolPicker().tool, which) << "the pill shows the key's tool";
    };
}

Check zoom(bool in)
{
    return [in](Window& x, const juce::KeyPress& k, bool) {
        // Compares the target view, as no timer runs between the press and the check to move the
        // drawn view along.
        const double before = x.roll().geometry().targetView().pxPerSec;
        EXPECT_TRUE(x.press(k));
        const double after = x.roll().geometry().targetView().pxPerSec;
        EXPECT_TRUE(in ? after > before : after < before) << before << " -> " << after;
    };
}

/** Space is the app's; in a DAW Space is the DAW's and Shift+Space plays the
    plug-in's own playback (no ARA here). */
Check playback(bool inApp)
{
    // What keyPressed returns is the check: true when the window took the key. Space must give
    // true in the app and false in a DAW, Shift+Space false in the app and true in a DAW.
    return [inApp](Window& x, const juce::KeyPress& k, bool app) { EXPECT_EQ(x.press(k), app == inApp); };
}

// What each key must do, by its label on the sheet. The checks get a fresh window and set up what
// they need themselves, such as a selection or an edit to undo.
const std::map<juce::String, Check>& checks()
{
    // The symbols need fromUTF8, as a plain juce::String literal is meant for ASCII. The literal
    // for ⌘A is split in two because \x takes in all hex digits that follow, and A is one; Z is
    // not.
    const auto u = [](const char* s) { return juce::String::fromUTF8(s); };
    static const std::map<juce::String, Check> table {
        { "1", step(0) },
        { "2", step(1) },
        { "3", step(2) },
        { "4", step(3) },
        { "5", step(4) },
        { "?",
          [](Window& x, const juce::KeyPress& k, bool) {
        EXPECT_TRUE(x.press(k));
        EXPECT_TRUE(x.w->shortcutSheet().isVisible());
         } },
        { u("\xe2\x8c\x98"
            "A"),
          [](Window& x, const juce::KeyPress& k, bool) {
        EXPECT_TRUE(x.press(k));
        EXPECT_EQ(x.model().selection(), (std::vector<int> { 0, 1, 2 }));
         } },
        { "Esc",
          [](Window& x, const juce::KeyPress& k, bool) {
        x.select({ 1 });
        EXPECT_TRUE(x.press(k));
        EXPECT_TRUE(x.model().selection().empty());
         } },
        { "N",
          [](Window& x, const juce::KeyPress& k, bool) {
        // One text for each note, empty where there is no doubt, so the middle note is the one N
        // can go to.
        x.roll().setDoubts({ {}, "off the scale", {} });
        EXPECT_TRUE(x.press(k));
        EXPECT_EQ(x.model().selection(), std::vector<int> { 1 }) << "the note to check";
         } },
        { u("\xe2\x86\x91"), nudge(100.0) }, { u("\xe2\x86\x93"), nudge(-100.0) },
        { u("\xe2\x87\xa7\xe2\x86\x91"), nudge(10.0) }, { u("\xe2\x87\xa7\xe2\x86\x93"), nudge(-10.0) },
        { "Delete",
          [](Window& x, const juce::KeyPress& k, bool) {
        x.select({ 1 });
        // Gives the note an edit first; without one the empty edits below would prove nothing
        // about the key.
        ASSERT_TRUE(x.press(juce::KeyPress(juce::KeyPress::upKey)));
        ASSERT_DOUBLE_EQ(x.cents(1), 100.0);
        EXPECT_TRUE(x.press(k));
        EXPECT_TRUE(x.model().edits().empty()) << "back as sung";
        EXPECT_EQ(x.notes(), 3u) << "the notes stay";
         } },
        { "M", tool(vibratoBrush) }, { "D", tool(driftBrush) }, { "R", tool(speedTool) }, { "P", tool(penTool) },
        { "S",
          [](Window& x, const juce::KeyPress& k, bool) {
        // S acts on the note under the pointer, not on the selection, so the pointer is moved to
        // the middle of the note first.
        const auto at = x.roll().noteRect(1).getCentre();
        x.roll().mouseMove(svtest::mouseAt(x.roll(), at, at));
        EXPECT_TRUE(x.press(k));
        EXPECT_EQ(x.notes(), 4u) << "the note under the pointer split";
         } },
        { "J",
          [](Window& x, const juce::KeyPress& k, bool) {
        x.select({ 0, 1 });
        EXPECT_TRUE(x.press(k));
        EXPECT_EQ(x.notes(), 2u) << "the neighbours joined";
         } },
        { u("\xe2\x8c\x98 Delete"),
          [](Window& x, const juce::KeyPress& k, bool) {
        x.select({ 2 });
        EXPECT_TRUE(x.press(k));
        EXPECT_EQ(x.notes(), 2u) << "the note taken out of the transcription";
         } },
        { "Space", playback(true) }, { "Shift+Space", playback(false) }, { u("\xe2\x8c\x98+"), zoom(true) },
        { u("\xe2\x8c\x98\xe2\x88\x92"), zoom(false) },
        { "Z",
          [](Window& x, const juce::KeyPress& k, bool) {
        x.select({ 2 });
        // A copy, taken before the press changes the view it is compared with.
        const auto before = x.roll().geometry().targetView();
        EXPECT_TRUE(x.press(k));
        const auto& after = x.roll().geometry().targetView();
        EXPECT_GT(after.pxPerSec, before.pxPerSec) << "the selected note fills the view";
        EXPECT_GE(after.startSec, before.startSec);
         } },
        { "F",
          [](Window& x, const juce::KeyPress& k, bool) {
        const bool was = x.p.currentValues().followPlayhead;
        EXPECT_TRUE(x.press(k));
        EXPECT_NE(x.p.currentValues().followPlayhead, was);
         } },
        { u("\xe2\x8c\x98Z"),
          [](Window& x, const juce::KeyPress& k, bool app) {
        EXPECT_EQ(x.press(k), app) << "nothing to undo: the app keeps the key, a DAW gets it";
        x.select({ 1 });
        ASSERT_TRUE(x.press(juce::KeyPress(juce::KeyPress::upKey)));
        EXPECT_TRUE(x.press(k));
        EXPECT_TRUE(x.model().edits().empty());
         } },
        { u("\xe2\x87\xa7\xe2\x8c\x98Z"),
          [](Window& x, const juce::KeyPress& k, bool app) {
        EXPECT_EQ(x.press(k), app) << "nothing to redo: the app keeps the key, a DAW gets it";
        x.select({ 1 });
        ASSERT_TRUE(x.press(juce::KeyPress(juce::KeyPress::upKey)));
        // Undoes the nudge, as there is something to redo only after an undo; the redo must then
        // bring back the same 100 cents.
        ASSERT_TRUE(x.press(juce::KeyPress('Z', M::commandModifier, 'z')));
        EXPECT_TRUE(x.press(k));
        EXPECT_DOUBLE_EQ(x.cents(1), 100.0);
         } },
        };
    return table;
}

class SheetKeys : public TemporaryHomeTest, public testing::WithParamInterface<bool>
{};

TEST_P(SheetKeys, EveryKeyOnTheSheetDoesWhatItsCardSays)
{
    const bool app = GetParam();
    int keys = 0;
    for (const auto& section : ButtonGuide::stepSections())
        for (const auto& row : section.rows)
        {
            if (row.keys.isEmpty() || isMove(row.keys))
                continue;
            const auto presses = keysOf(row.keys);
            ASSERT_TRUE(presses.has_value()) << "a key chip the walk cannot read: " << row.keys;
            for (const auto& key : *presses)
            {
                const auto check = checks().find(key.label);
                ASSERT_NE(check, checks().end()) << "a key on the sheet with no check: " << key.label;
                SCOPED_TRACE((app ? "app, " : "DAW, ") + key.label + " (" + row.text + ")");
                // A new window and take for each key, so that a selection, an edit or a tool left
                // by one key cannot help or hinder the next.
                Window x(app);
                check->second(x, key.press, app);
                ++keys;
            }
        }
    // The lookup above catches a key without a check; this catches a check without a key. If one
    // of the 29 entries lost its row on the sheet, 28 presses would be counted. A label named
    // twice on the sheet shows up here as well.
    EXPECT_EQ(keys, static_cast<int>(checks().size())) << "every check met its key on the sheet";
}

// Runs the walk twice, with false for the DAW and true for the app, and names the runs Daw and
// App, where gtest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(AppAndDaw, SheetKeys, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "App" : "Daw"); });
} // namespace
} // namespace shortcut_sheet_keys_test
