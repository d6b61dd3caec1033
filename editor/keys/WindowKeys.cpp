/*
 * Decides a key press by testing rows from top to bottom, the first match winning, so the order of
 * the tests is the behaviour. Rows above the open-sheet check work with a sheet open; those below
 * it need both sheets closed. Apart from the roll's callback, which may run a command, nothing is
 * changed here: the caller carries out the returned action.
 */
#include "editor/keys/WindowKeys.h"

namespace windowkeys
{
namespace
{
// Masks out the mouse button flags, so a held button does not count as a modifier.
constexpr int anyModifier = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier |
                            juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;

bool noModifier(const juce::KeyPress& key)
{
    return (key.getModifiers().getRawFlags() & anyModifier) == 0;
}

bool onlyShift(const juce::KeyPress& key)
{
    return (key.getModifiers().getRawFlags() & anyModifier) == juce::ModifierKeys::shiftModifier;
}

bool isEscape(const juce::KeyPress& key)
{
    return key.getKeyCode() == juce::KeyPress::escapeKey && noModifier(key);
}

bool isLetter(const juce::KeyPress& key, char upper)
{
    const int code = key.getKeyCode();
    // Takes either case of the key code: 'S' is 83, and 83 - 65 + 97 gives 115, 's'. The argument
    // must be a capital letter.
    return code == upper || code == upper - 'A' + 'a';
}

/** With Ctrl held, X11 may hand no text character (or a control code), so
    the comma is also known by its key code. */
bool isComma(const juce::KeyPress& key)
{
    return key.getTextCharacter() == ',' || key.getKeyCode() == ',';
}
} // namespace
} // namespace windowkeys

using namespace windowkeys;

WindowKeyDecision decideWindowKey(const juce::KeyPress& key, const WindowKeyState& s,
                                  const std::function<bool(const juce::KeyPress&)>& rollTakes)
{
    using A = WindowKeyAction;
    const auto mods = key.getModifiers();
    const bool cmd = mods.isCommandDown();
    const auto text = key.getTextCharacter();
    const bool question = text == '?';

    // With both sheets open, the first Escape closes settings and the next one the keys sheet.
    if (isEscape(key) && s.settingsVisible)
        return { A::hideSettings };
    if (cmd && isComma(key))
        return { A::toggleSettings };
    if (cmd && isLetter(key, 'S') && s.ownFileMode)
        return { mods.isShiftDown() ? A::saveSessionAs : A::saveSession };
    if (cmd && mods.isShiftDown() && isLetter(key, 'O') && s.ownFileMode)
        return { A::openSession };
    if (isEscape(key) && s.keysVisible)
        return { A::hideKeys };
    if (question && s.keysVisible)
        return { A::hideKeys };
    if (s.settingsVisible || s.keysVisible)
        return { A::declined };

    // '1' gives step 0 and '5' gives step 4.
    if (noModifier(key) && text >= '1' && text <= '5')
        return { A::showStep, static_cast<int>(text - '1') };
    // No modifier test here, since many layouts need Shift to type a question mark.
    if (question)
        return { A::showKeys };
    if (noModifier(key) && (text == 'f' || text == 'F'))
        return { A::toggleFollow };
    if (cmd && isLetter(key, 'Z'))
    {
        const bool redo = mods.isShiftDown();
        // Comes before the gesture test, so outside file mode an empty history declines the key
        // even in mid-stroke.
        if (!s.shownFileMode && !(redo ? s.canRedo : s.canUndo))
            return { A::declined };
        if (s.rollGesture)
            return { A::swallowed };
        return { redo ? A::redo : A::undo };
    }
    // Asked before the Space rows, so the roll has first claim on Space too.
    if (rollTakes && rollTakes(key))
        return { A::roll };

    const bool space = key.getKeyCode() == juce::KeyPress::spaceKey;
    if (space && noModifier(key) && s.shownFileMode)
        return { A::togglePlayback };
    if (space && onlyShift(key) && !s.shownFileMode && !s.shownAraBound)
        return { A::togglePlayback };
    return { A::declined };
}
