#pragma once

#include "voicelib/words/Word.h"

#include <cstdint>
#include <string>
#include <vector>

namespace voice
{

/** One token of a recognised segment, as the recogniser reports it. */
struct RecognisedToken
{
    int32_t id = 0;    ///< token id; ids at or above the first special id are skipped
    std::string text;  ///< the token's text, UTF-8 (a word start begins with a blank)
    double p = 0.0;    ///< the token's probability 0..1
    int64_t t0 = 0;    ///< start time, centiseconds
    int64_t tDtw = -1; ///< aligned time, centiseconds; negative when missing
};

/** One recognised segment: its tokens in order and its end time. */
struct RecognisedSegment
{
    std::vector<RecognisedToken> tokens;
    int64_t t1 = 0; ///< segment end, centiseconds
};

/** Joins the tokens of each segment into words: a token whose text starts
    with a blank (or the first kept token of a segment) starts a word when it
    holds a letter or other non-punctuation byte; every other token, punctuation
    included, is appended to the word before it. A word ends where the next one
    of its segment starts, the last one at the segment's end, never before its
    own start. Words never span two segments. `firstSpecialId` is the
    end-of-text token's id: it and every id above it are control or timestamp
    tokens and are skipped. */
std::vector<Word> assembleWords(const std::vector<RecognisedSegment>& segments, int32_t firstSpecialId);

} // namespace voice
