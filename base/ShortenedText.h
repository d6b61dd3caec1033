#pragma once

// Names and paths as the window, its messages and the log show them. A
// track's name and its file's path come from files (a session, the kept
// tracks) and may be of any length, up to a 16 MiB text: drawn whole, one
// took the window down, and a long one ran across the buttons beside it.
// What is shown is cut to a budget, keeping its start and its end (a path's
// file name) around an ellipsis, so the user still tells one from another.
//
// Threads: [[ any_thread ]] (pure functions).

#include <juce_core/juce_core.h>

#include <functional>

namespace shown
{
/** Characters a track's name may show (a tab, a menu, a message). */
constexpr int nameChars = 80;
/** Characters a path may show in a message of the window. */
constexpr int pathChars = 160;
/** Characters a path or name may take in a line of the log. */
constexpr int logChars = 1024;
} // namespace shown

/** `text` when it has at most `maxChars` characters; else its first third
    and its last two thirds of `maxChars` - 1 characters around "…" (U+2026),
    `maxChars` characters in all (none for a budget of 0 or less). */
juce::String shortenedText(const juce::String& text, int maxChars);

/** The longest shortenedText of at most `maxChars` characters whose
    `measure` (pixels of a font, say) is at most `budget`; "" when not even
    the ellipsis alone fits. `measure` is only ever given texts of at most
    `maxChars` characters. */
juce::String shortenedText(const juce::String& text, int maxChars, float budget,
                           const std::function<float(const juce::String&)>& measure);
