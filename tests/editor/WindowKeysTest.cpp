// The window's key table, key by key: handled by the window (and how), by
// the roll, or declined so that the host gets it, in a DAW and in the app.
// Cmd is the platform's command key (Ctrl here).
#include "editor/keys/WindowKeys.h"

#include <gtest/gtest.h>

namespace window_keys_test
{
namespace
{
using A = WindowKeyAction;
using M = juce::ModifierKeys;

constexpr int cmd = M::commandModifier;
constexpr int shift = M::shiftModifier;
constexpr int alt = M::altModifier;

// The text defaults to 0, a key press that carries no character. The table uses this for Cmd+, to
// show that the key code alone is enough.
juce::KeyPress key(int code, int mods = 0, juce::juce_wchar text = 0)
{
    return juce::KeyPress(code, M(mods), text);
}

// Characters as X11 hands them: a letter's key code is its capital, its
// text the character typed.
juce::KeyPress typed(char c, int mods = 0)
{
    // 'z' gives the code 'Z', while digits, punctuation and capitals pass unchanged. So typed('f')
    // and typed('F', shift) share a key code and differ in their modifier and text.
    const int code = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    return key(code, mods, static_cast<juce::juce_wchar>(c));
}

const juce::KeyPress esc = key(juce::KeyPress::escapeKey);
const juce::KeyPress space = key(juce::KeyPress::spaceKey, 0, ' ');
// The slash key with Shift held, whose text is the question mark.
const juce::KeyPress question = key('/', shift, '?');

// The default state stands for a DAW window; rows change only the fields they are about.
WindowKeyState daw()
{
    return {};
}
WindowKeyState app()
{
    WindowKeyState s;
    // Both flags are set for the app. A DAW window showing a file track has only the second, which
    // the last row uses to show that plain Space then plays.
    s.ownFileMode = s.shownFileMode = true;
    return s;
}
// Takes the state by value and returns the changed copy, so calls nest: with(with(app(),
// settingsOpen), keysOpen) has both sheets open.
template <typename F>
WindowKeyState with(WindowKeyState s, F change)
{
    change(s);
    return s;
}

struct Row
{
    const char* what;
    juce::KeyPress key;
    WindowKeyState state;
    A expected;
    bool reachesRoll; ///< the roll is asked (it declines here)
    // Compared only in rows that expect showStep, and counted from 0: the key 1 gives step 0 and
    // the key 5 gives step 4. Other rows leave it out.
    int step = -1;
};

class KeyTable : public testing::TestWithParam<Row>
{};

TEST_P(KeyTable, DecidesWhoHandlesTheKey)
{
    const auto& row = GetParam();
    bool asked = false;
    // Stands in for the roll: it notes that it was asked and declines, so the decision goes on to
    // whatever comes after the roll. That is why Space in the app expects both a roll that was
    // asked and togglePlayback.
    const auto d = decideWindowKey(row.key, row.state, [&](const juce::KeyPress&) {
        asked = true;
        return false;
    });
    EXPECT_EQ(d.action, row.expected) << row.what;
    // Every action but declined counts as handled, swallowed included: a key that does nothing
    // during a gesture must still not reach the host.
    EXPECT_EQ(d.handled(), row.expected != A::declined) << row.what;
    EXPECT_EQ(asked, row.reachesRoll) << row.what;
    if (row.expected == A::showStep)
    {
        EXPECT_EQ(d.step, row.step) << row.what;
    }
}

const auto settingsOpen = [](WindowKeyState& s) { s.settingsVisible = true; };
const auto keysOpen = [](WindowKeyState& s) { s.keysVisible = true; };
const auto undoable = [](WindowKeyState& s) { s.canUndo = true; };
const auto redoable = [](WindowKeyState& s) { s.canRedo = true; };
// An undo is available as well, so the row shows that the gesture wins over it: the same key with
// canUndo alone gives undo.
const auto gesture = [](WindowKeyState& s) {
    s.rollGesture = true;
    s.canUndo = true;
};
const auto ara = [](WindowKeyState& s) { s.shownAraBound = true; };
const auto fileTrackShownInDaw = [](WindowKeyState& s) { s.shownFileMode = true; };

// Two kinds of declined row need telling apart. With true, the roll was offered the key first and
// turned it down, as with Cmd+S in a DAW. With false, the key passes the roll by, as with any key
// refused over an open sheet or Cmd+Z in a DAW that has nothing to undo. A change in the order of
// the checks can therefore break a row whose action stays the same.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyTable,
    testing::Values(
        // The sheets.
        Row { "Esc closes the settings sheet", esc, with(app(), settingsOpen), A::hideSettings, false },
        Row { "Esc with the settings sheet before the keys sheet", esc, with(with(app(), settingsOpen), keysOpen),
              A::hideSettings, false },
        Row { "Cmd+, opens the settings", typed(',', cmd), daw(), A::toggleSettings, false },
        Row { "Cmd+, closes them again", typed(',', cmd), with(daw(), settingsOpen), A::toggleSettings, false },
        Row { "Cmd+, without its text character", key(',', cmd), daw(), A::toggleSettings, false },
        Row { "? does nothing over the settings", question, with(app(), settingsOpen), A::declined, false },
        Row { "Esc closes the keys sheet", esc, with(app(), keysOpen), A::hideKeys, false },
        Row { "? closes the keys sheet", question, with(daw(), keysOpen), A::hideKeys, false },
        Row { "a digit over a sheet", typed('2'), with(app(), keysOpen), A::declined, false },
        Row { "F over a sheet", typed('f'), with(app(), settingsOpen), A::declined, false },
        Row { "Space over a sheet", space, with(app(), keysOpen), A::declined, false },
        Row { "Cmd+Z over a sheet", typed('z', cmd), with(with(app(), keysOpen), undoable), A::declined, false },
        Row { "Shift+Esc is not Esc", key(juce::KeyPress::escapeKey, shift), with(app(), settingsOpen), A::declined,
              false },
        // Sessions: the app's only.
        Row { "Cmd+S saves in the app", typed('s', cmd), app(), A::saveSession, false },
        Row { "Cmd+Shift+S saves as", typed('S', cmd | shift), app(), A::saveSessionAs, false },
        Row { "Cmd+S saves with a sheet open", typed('s', cmd), with(app(), settingsOpen), A::saveSession, false },
        Row { "Cmd+Shift+O opens a session", typed('O', cmd | shift), app(), A::openSession, false },
        Row { "Cmd+O alone is not open", typed('o', cmd), app(), A::declined, true },
        Row { "Cmd+S is the DAW's", typed('s', cmd), daw(), A::declined, true },
        Row { "Cmd+Shift+O is the DAW's", typed('O', cmd | shift), daw(), A::declined, true },
        // The window's own keys.
        Row { "1 shows the Pitch step", typed('1'), daw(), A::showStep, false, 0 },
        Row { "5 asks for the Match step", typed('5'), app(), A::showStep, false, 4 },
        Row { "6 goes to the roll", typed('6'), app(), A::declined, true },
        Row { "Alt+2 goes to the roll", typed('2', alt), app(), A::declined, true },
        Row { "? shows the keys", question, daw(), A::showKeys, false },
        Row { "F toggles following", typed('f'), daw(), A::toggleFollow, false },
        Row { "Shift+F goes to the roll", typed('F', shift), app(), A::declined, true },
        // Undo: consumed in the app, the DAW's unless a step exists.
        Row { "Cmd+Z in the app with nothing to undo", typed('z', cmd), app(), A::undo, false },
        Row { "Cmd+Z in a DAW with nothing to undo", typed('z', cmd), daw(), A::declined, false },
        Row { "Cmd+Z in a DAW with a step", typed('z', cmd), with(daw(), undoable), A::undo, false },
        Row { "Cmd+Shift+Z in a DAW with only an undo", typed('Z', cmd | shift), with(daw(), undoable), A::declined,
              false },
        Row { "Cmd+Shift+Z in a DAW with a redo", typed('Z', cmd | shift), with(daw(), redoable), A::redo, false },
        Row { "Cmd+Alt+Z undoes too", typed('z', cmd | alt), with(daw(), undoable), A::undo, false },
        Row { "Cmd+Z during a roll gesture", typed('z', cmd), with(daw(), gesture), A::swallowed, false },
        // Space: the app's; Shift+Space in a DAW.
        Row { "Space plays in the app", space, app(), A::togglePlayback, true },
        Row { "Space is the DAW's", space, daw(), A::declined, true },
        Row { "Shift+Space plays in a DAW", key(juce::KeyPress::spaceKey, shift, ' '), daw(), A::togglePlayback, true },
        Row { "Shift+Space on an ARA-bound track", key(juce::KeyPress::spaceKey, shift, ' '), with(daw(), ara),
              A::declined, true },
        Row { "Shift+Space in the app", key(juce::KeyPress::spaceKey, shift, ' '), app(), A::declined, true },
        Row { "Cmd+Space", key(juce::KeyPress::spaceKey, cmd, ' '), app(), A::declined, true },
        Row { "Space on a file track shown in a DAW window", space, with(daw(), fileTrackShownInDaw), A::togglePlayback,
              true }));

// Here the roll accepts what it is offered, the case the table's declining roll cannot show. The
// table's rows run under the prefixed suite name Rows/KeyTable, so this plain test can share the
// name without sharing the fixture.
TEST(KeyTable, TheRollGetsEveryOtherKeyBeforeSpace)
{
    int asked = 0;
    const auto takes = [&](const juce::KeyPress&) {
        ++asked;
        return true;
    };
    // The same key and state give togglePlayback in the table; the only difference is that the
    // roll takes the key, so playback is the fallback.
    EXPECT_EQ(decideWindowKey(space, app(), takes).action, A::roll);
    EXPECT_EQ(decideWindowKey(typed('F', shift), daw(), takes).action, A::roll);
    // Exactly one call for each key: asking twice could make the roll act twice on one press.
    EXPECT_EQ(asked, 2);
    // The digits, F, "?" and Cmd+Z never reach it.
    for (const auto& k : { typed('3'), typed('f'), question, typed('z', cmd) })
        decideWindowKey(k, app(), takes);
    // The count runs on from the two calls above, so an unchanged 2 means none of these four keys
    // was offered, even to a roll that would have taken it.
    EXPECT_EQ(asked, 2);
}
} // namespace
} // namespace window_keys_test
