#pragma once

// Onset labels: the class of the consonant that starts a syllable, in one
// small vocabulary shared by written syllables and heard phones, so the two
// can be compared when syllables are laid onto notes:
//   "b" "ch" "d" "f" "g" "h" "j" "k" "l" "m" "n" "ng" "p" "r" "s" "sh" "t" "th"
//   "v" "w" "y" "z" "zh"; "V" = starts with a vowel; "" = nothing known; and,
//   from spelling only, any other first letter stands for itself.

#include "voicelib/phones/Pronunciations.h"

#include <string>
#include <vector>

namespace voice
{

/** One onset label per syllable of `syllables` (the list spellSyllables gave
    for `word`). For "en" with a dictionary, from the first pronunciation with
    as many vowels as there are syllables; otherwise, or when no such
    pronunciation exists, by spelling. dict may be null. */
std::vector<std::string> syllableOnsets(const std::string& word, const std::vector<std::string>& syllables,
                                        const std::string& language, const Pronunciations* dict);

/** The onset label of one written syllable, by its first letters. */
std::string spelledOnset(const std::string& syllable);

} // namespace voice
