#pragma once

// The find box's rules: a word matches when its letters, lower-cased,
// contain the typed letters, lower-cased; case, blanks, digits and
// punctuation never matter, so a sung word is found whatever the
// punctuation or spacing of the recognised text, in any language (letters
// are told as the words panel tells them: never by the process's locale,
// which belongs to the host).
//
// Threads: findKey is [[ any_thread ]]; the rest [[ message_thread ]].

#include "views/LyricsPanel.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace findwords
{
/** The text's letters in order, each in lower case; everything else dropped. */
juce::String findKey(const juce::String& text);

/** The indices of the words whose key contains `key`, in word order; none
    for an empty key. */
std::vector<int> matchingWords(const std::vector<LyricsPanel::Word>& words, const juce::String& key);

/** The notes of the matched words, first to last note each, sorted, without
    repeats. */
std::vector<int> notesOfWords(const std::vector<LyricsPanel::Word>& words, const std::vector<int>& matches);

/** The top the words panel's view scrolls to so that a word's box (top `y`,
    height `h`) shows in a view of height `viewHeight` now at `viewTop`;
    `viewTop` itself when the box already shows with 8 px to spare. */
int scrollToShow(float y, float h, int viewTop, int viewHeight);
} // namespace findwords
