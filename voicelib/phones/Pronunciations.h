#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace voice
{

/** A pronunciation dictionary: word (lower case, as written in the file) to
    its pronunciations in file order, each a list of ARPAbet symbols as written
    (vowels end in a stress digit, consonants carry none). Read-only once
    loaded. */
using Pronunciations = std::unordered_map<std::string, std::vector<std::vector<std::string>>>;

/** Adds the entries of a dictionary in the plain-text form of the CMU
    Pronouncing Dictionary ("word S Y M B OW0 L Z", "# comment", variants written
    "word(2) ..." join the word's entry). Returns true when dict holds at least
    one word afterwards; false when the file cannot be opened. */
bool readPronunciations(Pronunciations& dict, const std::string& path);

} // namespace voice
