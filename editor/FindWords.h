#pragma once

// The find box's rules: a word matches when its letters, lower-cased,
// contain the typed letters, lower-cased; case, blanks, digits and
// punctuation never matter, so a sung word is found whatever the
// punctuation or spacing of the recognised text, in any language. Letters
// are told by one C.UTF-8 locale object made once: never the process's
// locale, which belongs to the host.
//
// Threads: findKey is [[ any_thread ]]; the rest [[ message_thread ]].

#include "model/AnalysisResult.h"
#include "model/Syllables.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace findwords
{
/** One word of the take on its notes. */
struct Word
{
    juce::String text;
    int firstNote = -1; ///< the first note it is sung on
    int lastNote = -1;  ///< the last (inclusive)
    double start = 0.0; ///< s
    double end = 0.0;   ///< s
};

/** The text's letters in order, each in lower case; everything else dropped. */
juce::String findKey(const juce::String& text);

/** The indices of the words whose key contains `key`, in word order; none
    for an empty key. */
std::vector<int> matchingWords(const std::vector<Word>& words, const juce::String& key);

/** The notes of the matched words, first to last note each, sorted, without
    repeats. */
std::vector<int> notesOfWords(const std::vector<Word>& words, const std::vector<int>& matches);

/** The take's words on its notes, from its syllables: the recognised words
    in order, each over the notes whose syllables spell it (a held "-" note
    stays with the word before). Empty unless the syllables were made for
    `result` with one entry per note. */
std::vector<Word> wordsOfTake(const AnalysisResult* result, const Syllables* syllables);
} // namespace findwords
