#pragma once

#include <juce_core/juce_core.h>

/** A shortcut text as this system names its keys: ⌘ becomes "Ctrl", ⌥
    "Alt", ⇧ "Shift" and ⌫ "Backspace". Every text that shows a shortcut
    (tooltips, the keys sheet, the guides) keeps the Mac symbols as data and
    goes through here once, when it is shown.

    A modifier joins what it is held with by a "+", as a Linux user writes
    it: the key or symbol right after it ("⌘Z" is "Ctrl+Z", "⌘+" "Ctrl++"),
    and a gesture or key named after a space ("⌘ click" is "Ctrl+click", "⌘
    Delete" "Ctrl+Delete"). Before any other word it names the key alone
    ("⌥ moves it freely" is "Alt moves it freely"). [[ any_thread ]] */
inline juce::String shortcutText(const juce::String& text)
{
    static const juce::String joinedWords[] = { "click", "drag", "scroll", "Delete", "Backspace", "Return" };
    const struct
    {
        juce::juce_wchar symbol;
        const char* name;
    } modifiers[] = { { 0x2318, "Ctrl" }, { 0x2325, "Alt" }, { 0x21e7, "Shift" } };
    juce::String out;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == 0x232b)
        {
            out << "Backspace";
            continue;
        }
        const char* name = nullptr;
        for (const auto& m : modifiers)
            if (c == m.symbol)
                name = m.name;
        if (name == nullptr)
        {
            out << juce::String::charToString(c);
            continue;
        }
        out << name;
        if (p.isEmpty())
            break;
        if (*p != ' ')
        {
            out << "+";
            continue;
        }
        const auto rest = juce::String(p + 1);
        for (const auto& word : joinedWords)
            if (rest.startsWith(word) &&
                (rest.length() == word.length() || !juce::CharacterFunctions::isLetter(rest[word.length()])))
            {
                out << "+";
                ++p; // the space goes
                break;
            }
    }
    return out;
}
