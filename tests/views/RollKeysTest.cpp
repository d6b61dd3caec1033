/*
 * Checks which action a key press stands for, given what the roll holds at that moment. One table
 * drives it: small helpers build the presses and the contexts, a row pairs the two with the wanted
 * action, and a single loop passes them to editKey. Both go in as arguments and the action comes
 * back as the result, so no component is opened and no row depends on another. A::declined is the
 * answer for a key the roll leaves to the host.
 */
#include "views/RollKeys.h"

#include <gtest/gtest.h>

namespace rollkeystest
{
using A = RollKeyAction;
using juce::KeyPress;
using juce::ModifierKeys;

constexpr int none = 0;
constexpr int cmd = ModifierKeys::commandModifier;
constexpr int shift = ModifierKeys::shiftModifier;
constexpr int alt = ModifierKeys::altModifier;

// The text stays 0 for keys that type nothing, such as the arrows; the rows for '=', '-', '0' and
// space pass theirs.
KeyPress key(int code, int mods = none, juce::juce_wchar text = 0)
{
    return KeyPress(code, ModifierKeys(mods), text);
}

// c must be a lower-case letter, since the key code is worked out from its distance to 'a'.
KeyPress letterKey(char c, int mods = none)
{
    // For 'z' the distance is 25, which added to 'A' gives 'Z'. The code is the capital whether
    // Shift is held or not.
    const auto upper = static_cast<int>(c - 'a' + 'A');
    // The text follows Shift alone: Shift+N carries 'N', plain N and Cmd+N carry 'n', all under
    // the code 'N'.
    return KeyPress(upper, ModifierKeys(mods), (mods & shift) != 0 ? upper : c);
}

// A roll with a take in it and every note command on offer. The first argument is a count of
// selected notes, not an index. Rows that need something missing start from this and switch it
// off.
RollKeyContext selected(int notes, int tool = pointerTool)
{
    RollKeyContext c;
    c.hasNotes = true;
    c.selectedNotes = notes;
    c.tool = tool;
    c.canJoin = c.canSplit = c.canRemove = true;
    return c;
}

TEST(RollKeys, TableOfKeysModifiersAndWhatTheRollHolds)
{
    // Left as constructed, unlike the contexts from selected(), which set hasNotes.
    RollKeyContext noTake;
    RollKeyContext hovered = selected(0);
    // Nothing is selected here, so S has to find its note by the pointer: note 2 with a known time
    // is split, while the same note without a time is declined.
    hovered.hoveredNote = 2;
    hovered.hoverTimeKnown = true;
    RollKeyContext hoveredOutside = hovered;
    hoveredOutside.hoverTimeKnown = false;
    RollKeyContext noCallbacks = selected(3);
    // Three notes are selected, so it is the missing command and not an empty selection that turns
    // Cmd+Backspace into backAsSung.
    noCallbacks.canJoin = noCallbacks.canSplit = noCallbacks.canRemove = false;
    // No roll notes are selected, so Up, Down and Delete reach the harmony note. With selected(3)
    // the same arrows move notes by a semitone.
    RollKeyContext voice = selected(0);
    voice.voiceNoteSelected = true;
    voice.canNudgeVoiceNote = voice.canTakeOutVoiceNote = true;
    // Changes a copy, so rows using voice itself keep no notes and the pointer. Its two rows fix
    // the order for Esc: an active tool goes first, then the selected notes. A harmony note alone
    // leaves Esc to the host and needs Shift+Esc to be let go.
    const auto voiceWith = [&voice](int notes, int tool = pointerTool) {
        auto c = voice;
        c.selectedNotes = notes;
        c.tool = tool;
        return c;
    };

    struct Case
    {
        const char* what;
        KeyPress press;
        RollKeyContext context;
        A expected;
    };
    // Many rows are near twins that differ in one thing, so a looser test of modifiers or context
    // shows up: Cmd+= zooms and Cmd+Alt+= is declined, J joins two notes and is declined for one.
    const Case cases[] = {
        { "Cmd+A selects all", letterKey('a', cmd), selected(0), A::selectAll },
        { "Cmd+A without a take is the host's", letterKey('a', cmd), noTake, A::declined },
        { "Cmd+= zooms in", key('=', cmd, '='), selected(0), A::zoomTimeIn },
        { "Cmd+Right zooms in", key(KeyPress::rightKey, cmd), selected(0), A::zoomTimeIn },
        { "Cmd+Alt+= is not a zoom", key('=', cmd | alt, '='), selected(0), A::declined },
        { "Cmd+- zooms out", key('-', cmd, '-'), selected(0), A::zoomTimeOut },
        { "Cmd+Up zooms the rows", key(KeyPress::upKey, cmd), selected(2), A::zoomPitchIn },
        { "Cmd+Down", key(KeyPress::downKey, cmd), selected(2), A::zoomPitchOut },
        { "Cmd+0 fits", key('0', cmd, '0'), selected(0), A::fitAll },
        { "Z", letterKey('z'), selected(0), A::zoomToNotes },
        { "Shift+Z", letterKey('z', shift), selected(0), A::zoomToNotes },
        { "Cmd+Z is undo, not the roll's", letterKey('z', cmd), selected(0), A::declined },
        { "P picks the Pen", letterKey('p'), selected(0), A::usePen },
        { "P with the Pen active: Pointer", letterKey('p'), selected(0, penTool), A::usePointer },
        { "M with the brush active: Pointer", letterKey('m'), selected(0, vibratoBrush), A::usePointer },
        { "M", letterKey('m'), selected(0), A::useVibratoBrush },
        { "D", letterKey('d'), selected(0), A::useDriftBrush },
        { "R", letterKey('r'), selected(0), A::useSpeedTool },
        { "V with the Pen active", letterKey('v'), selected(0, penTool), A::usePointer },
        { "N", letterKey('n'), selected(0), A::nextToCheck },
        { "Shift+N walks back", letterKey('n', shift), selected(0), A::previousToCheck },
        { "Esc with a tool: Pointer", key(KeyPress::escapeKey), selected(2, penTool), A::usePointer },
        { "Esc with a selection clears it", key(KeyPress::escapeKey), selected(2), A::clearSelection },
        { "Esc with nothing is the host's", key(KeyPress::escapeKey), selected(0), A::declined },
        { "J joins two", letterKey('j'), selected(2), A::join },
        { "J with one selected goes on, then declines", letterKey('j'), selected(1), A::declined },
        { "S over a note splits it", letterKey('s'), hovered, A::split },
        { "S outside the note area", letterKey('s'), hoveredOutside, A::declined },
        { "Cmd+Delete removes the notes", key(KeyPress::deleteKey, cmd), selected(2), A::remove },
        { "Cmd+Backspace without remove takes the edits off", key(KeyPress::backspaceKey, cmd), noCallbacks,
          A::backAsSung },
        { "Up on a harmony note nudges it", key(KeyPress::upKey), voice, A::voiceNoteUp },
        { "Down on a harmony note", key(KeyPress::downKey), voice, A::voiceNoteDown },
        { "Delete on a harmony note takes it out", key(KeyPress::deleteKey), voice, A::voiceNoteTakeOut },
        { "Shift+Esc lets a harmony note go", key(KeyPress::escapeKey, shift), voice, A::voiceNoteDeselect },
        { "Esc on a harmony note alone is the host's", key(KeyPress::escapeKey), voice, A::declined },
        { "Esc with a tool and a harmony note: Pointer", key(KeyPress::escapeKey), voiceWith(0, penTool),
          A::usePointer },
        { "Esc with notes and a harmony note clears the notes", key(KeyPress::escapeKey), voiceWith(2),
          A::clearSelection },
        { "Shift+Esc with nothing is the host's", key(KeyPress::escapeKey, shift), selected(0), A::declined },
        { "Up with nothing selected is the host's", key(KeyPress::upKey), selected(0), A::declined },
        { "Up: a semitone", key(KeyPress::upKey), selected(3), A::semitoneUp },
        { "Down: a semitone", key(KeyPress::downKey), selected(3), A::semitoneDown },
        { "Shift+Up: ten cents", key(KeyPress::upKey, shift), selected(3), A::tenCentsUp },
        { "Shift+Down: ten cents", key(KeyPress::downKey, shift), selected(3), A::tenCentsDown },
        { "Cmd+Alt+Up is neither a zoom nor a nudge", key(KeyPress::upKey, cmd | alt), selected(3), A::declined },
        { "Delete takes the edits off", key(KeyPress::deleteKey), selected(1), A::backAsSung },
        { "Space is the host's", key(KeyPress::spaceKey, none, ' '), selected(3), A::declined },
    };
    for (const auto& c : cases)
    {
        // All rows share one EXPECT line, so this label is what tells a failing row from the
        // others.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(editKey(c.press, c.context), c.expected);
    }
}
} // namespace rollkeystest
