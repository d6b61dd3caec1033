#pragma once

#include <string>
#include <vector>

namespace voice
{

/** A word's syllables as written, in order, UTF-8, by spelling rules chosen
    by the recogniser's language code, compared exactly: "en" (vowel runs with
    silent final e/ed/es, -le, digraphs kept whole), "hu" (vowel graphemes, one
    consonant grapheme opens a syllable), "ko" (one per Hangul block), "zh",
    "ja", "yue" (one per letter or character); anything else, the empty code
    included, takes general vowel-run rules. Empty when the word keeps no
    letter. */
std::vector<std::string> spellSyllables(const std::string& word, const std::string& language);

} // namespace voice
