/*
 * Decides what one key press does to the roll through a chain of tests in which the first match
 * wins, so their order is part of the behaviour. Selecting all and zooming come first, then the
 * tool letters, Esc, joining, splitting and removing, a selected harmony note, and last the edits
 * of the selected notes. Nothing is kept between calls: the result depends on the press and the
 * context alone, and toolOf translates a tool action into its number.
 */
#include "views/RollKeys.h"

namespace
{
bool isKey(const juce::KeyPress& key, int code)
{
    return key.getKeyCode() == code;
}

bool typed(const juce::KeyPress& key, juce::juce_wchar c)
{
    return key.getTextCharacter() == c;
}

// Matches the typed text or the key code in either case, so Shift and Caps Lock make no
// difference; `lower` must be a to z for the case arithmetic to hold.
bool letter(const juce::KeyPress& key, char lower)
{
    const auto upper = static_cast<juce::juce_wchar>(lower - 'a' + 'A');
    return typed(key, lower) || typed(key, upper) || isKey(key, upper) || isKey(key, lower);
}

bool deleteKey(const juce::KeyPress& key)
{
    return isKey(key, juce::KeyPress::backspaceKey) || isKey(key, juce::KeyPress::deleteKey);
}

// A tool key picks its tool, or the Pointer when that tool is already the
// active one (the same key toggles it off).
RollKeyAction toolKey(int tool, int active, RollKeyAction pick)
{
    return active == tool ? RollKeyAction::usePointer : pick;
}
} // namespace

RollKeyAction editKey(const juce::KeyPress& key, const RollKeyContext& c)
{
    using A = RollKeyAction;
    if (!c.hasNotes)
        return A::declined;
    const auto mods = key.getModifiers();
    const bool cmd = mods.isCommandDown(), alt = mods.isAltDown(), shift = mods.isShiftDown();
    const bool cmdOnly = cmd && !alt;

    if (cmd && letter(key, 'a'))
        return A::selectAll;
    if (cmdOnly && (isKey(key, '+') || isKey(key, '=') || typed(key, '+') || typed(key, '=') ||
                    isKey(key, juce::KeyPress::rightKey) || isKey(key, juce::KeyPress::numberPadAdd)))
        return A::zoomTimeIn;
    if (cmdOnly && (typed(key, '-') || typed(key, '_') || isKey(key, '-') || isKey(key, juce::KeyPress::leftKey) ||
                    isKey(key, juce::KeyPress::numberPadSubtract)))
        return A::zoomTimeOut;
    if (cmdOnly && isKey(key, juce::KeyPress::upKey))
        return A::zoomPitchIn;
    if (cmdOnly && isKey(key, juce::KeyPress::downKey))
        return A::zoomPitchOut;
    if (cmdOnly && (isKey(key, '0') || typed(key, '0') || isKey(key, juce::KeyPress::numberPad0)))
        return A::fitAll;
    // Ctrl is tested apart from Cmd because they are separate keys on macOS.
    if (!cmd && !alt && !mods.isCtrlDown() && letter(key, 'z'))
        return A::zoomToNotes;
    if (!cmd && !alt)
    {
        if (letter(key, 'v'))
            return A::usePointer;
        if (letter(key, 'p'))
            return toolKey(penTool, c.tool, A::usePen);
        if (letter(key, 'm'))
            return toolKey(vibratoBrush, c.tool, A::useVibratoBrush);
        if (letter(key, 'd'))
            return toolKey(driftBrush, c.tool, A::useDriftBrush);
        if (letter(key, 'r'))
            return toolKey(speedTool, c.tool, A::useSpeedTool);
        if (letter(key, 'n'))
            return shift ? A::previousToCheck : A::nextToCheck;
    }
    const bool escape = isKey(key, juce::KeyPress::escapeKey);
    // With the pen active and three notes selected, the first Esc picks the Pointer, the second
    // clears the selection and the third is declined.
    if (escape && !mods.isAnyModifierKeyDown())
    {
        if (c.tool != pointerTool)
            return A::usePointer;
        if (c.selectedNotes > 0)
            return A::clearSelection;
        // A plain Esc is the host's from here, a selected harmony note or
        // not (Esc with a modifier lets one go, below).
        return A::declined;
    }
    if (!cmd && letter(key, 'j') && c.canJoin && c.selectedNotes >= 2)
        return A::join;
    if (!cmd && letter(key, 's') && c.canSplit)
        return c.hoveredNote >= 0 && c.hoverTimeKnown ? A::split : A::declined;
    // Must come before the plain Delete tests below, which ignore Cmd and would take the edits off
    // instead of removing the notes.
    if (cmd && deleteKey(key) && c.canRemove && c.selectedNotes > 0)
        return A::remove;
    const bool up = isKey(key, juce::KeyPress::upKey), down = isKey(key, juce::KeyPress::downKey);
    // Arrows and Delete go to a selected harmony note before the take's notes; where its callback
    // is not connected they fall through to the selected notes.
    if (c.voiceNoteSelected)
    {
        if ((up || down) && c.canNudgeVoiceNote)
            return up ? A::voiceNoteUp : A::voiceNoteDown;
        if (deleteKey(key) && c.canTakeOutVoiceNote)
            return A::voiceNoteTakeOut;
        if (escape)
            return A::voiceNoteDeselect;
    }
    if (c.selectedNotes == 0)
        return A::declined;
    if ((up || down) && !cmd)
        return shift ? (up ? A::tenCentsUp : A::tenCentsDown) : (up ? A::semitoneUp : A::semitoneDown);
    if (deleteKey(key))
        return A::backAsSung;
    return A::declined;
}

// Toggling a tool off needs no case here: toolKey has already turned it into usePointer.
int toolOf(RollKeyAction action)
{
    switch (action)
    {
    case RollKeyAction::usePointer: return pointerTool;
    case RollKeyAction::usePen: return penTool;
    case RollKeyAction::useVibratoBrush: return vibratoBrush;
    case RollKeyAction::useDriftBrush: return driftBrush;
    case RollKeyAction::useSpeedTool: return speedTool;
    default: return -1;
    }
}
