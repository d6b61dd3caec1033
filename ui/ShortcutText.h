#pragma once

#include <juce_core/juce_core.h>

/** A shortcut text as this system names its keys: ⌘ becomes "Ctrl+", ⌥
    "Alt+", ⇧ "Shift+" and ⌫ "Backspace". Every text that shows a shortcut
    (tooltips, the keys sheet, the guides) keeps the Mac symbols as data and
    goes through here once, when it is shown. [[ any_thread ]] */
inline juce::String shortcutText(const juce::String& text)
{
    return text.replace(juce::String::fromUTF8("\xe2\x8c\x98"), "Ctrl+")
        .replace(juce::String::fromUTF8("\xe2\x8c\xa5"), "Alt+")
        .replace(juce::String::fromUTF8("\xe2\x87\xa7"), "Shift+")
        .replace(juce::String::fromUTF8("\xe2\x8c\xab"), "Backspace");
}
