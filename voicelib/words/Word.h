#pragma once

#include <string>

namespace voice
{

/** One recognised word. */
struct Word
{
    double start = 0.0;       ///< s from the start of the samples
    double end = 0.0;         ///< s; never before start
    double probability = 0.0; ///< 0..1, the mean of the word's token probabilities
    std::string text;         ///< the tokens' texts joined, UTF-8; keeps the first token's
                              ///< leading blank and any punctuation tokens that follow
};

} // namespace voice
