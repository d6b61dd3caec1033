#pragma once

// What the analysis hears of a take beside its notes: the words, the phones
// as a line, and the phones the render treats as noise. The analysis service
// makes them (where it names them `Analysis::Words`, `Analysis::PhoneLine`,
// `Analysis::Phones`); the project state saves them and the window shows
// them, neither of which needs the service itself.

#include "voicelib/phones/NoisePhones.h"
#include "voicelib/words/Word.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** The take's phones as a line: where each new phone begins. */
struct TakePhoneLine
{
    std::vector<float> times;    ///< take seconds, on the recogniser's 20 ms grid
    std::vector<uint8_t> vowels; ///< per entry: 0 not a vowel, 1 a, 2 e, 3 i, 4 o, 5 u
};

/** The latest words of a take. */
struct TakeWords
{
    int64_t resultId = 0; ///< id of the result the words belong to
    std::vector<voice::Word> words;
    std::string language;   ///< as the word recogniser reported it
    double heardUpTo = 0.0; ///< take seconds
    bool final = false;
};

/** How far the latest words of a take were heard (TakeWords without the
    words themselves). */
struct WordsHeard
{
    int64_t resultId = 0; ///< id of the result the words belong to
    bool any = false;     ///< the recogniser heard some words
    double heardUpTo = 0.0;
    bool final = false;
};

/** The latest phones of a take. */
struct TakePhones
{
    int64_t resultId = 0;
    std::shared_ptr<voice::retune::NoisePhones> noise;
    std::shared_ptr<TakePhoneLine> line;
};
