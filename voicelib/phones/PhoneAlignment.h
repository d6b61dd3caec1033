#pragma once

// Which phones the phone recogniser heard around each note's start. The
// recogniser gives one output id per 20 ms frame (frame i starts at i / 50 s);
// a negative id, an id past the vocabulary and the blank id mean nothing heard.

#include "voicelib/phones/PhoneVocab.h"

#include <string>
#include <vector>

namespace voice
{

/** A phone heard, at the start of the frame where it begins. */
struct TimedPhone
{
    double time = 0.0; ///< s from the take's start
    std::string phone; ///< IPA text
};

/** What was heard at one note: the consonants leading into its vowel and the
    vowel itself. */
struct NotePhones
{
    std::vector<std::string> onset; ///< IPA texts in time order; may be empty
    std::string vowel;              ///< the first vowel heard; empty when none
};

/** Phones of the frames from `from` to `to` (s), in time order: a run of one
    id is one phone; blanks, special tokens ("<..."), empty texts and the marks
    ʔ ː ˈ ˌ are none. */
std::vector<TimedPhone> phonesInWindow(const std::vector<int>& ids, const PhoneVocab& vocab, double from, double to);

/** One NotePhones per note: the phones from `lead` s before the note's start
    to `reach` s after it (at least 60 ms, at most 10 ms before the next note),
    without the previous note's vowel still sounding, and, when that window
    holds no vowel, on to the note's end. The phones worker uses lead 0.06 and
    reach 0.2. */
std::vector<NotePhones> alignPhones(const std::vector<int>& ids, const PhoneVocab& vocab,
                                    const std::vector<double>& noteStarts, const std::vector<double>& noteEnds,
                                    double lead, double reach);

/** True when the phone's first code point is a vowel letter; false for "". */
bool isVowelPhone(const std::string& phone);

/** The note's onset label (see OnsetLabels.h): from its first onset phone,
    "V" when only a vowel was heard, "" when nothing was. */
std::string noteOnsetLabel(const NotePhones& phones);

/** A plain spelling of what was heard at the note ("s t ɹ ɛː" spells "stre"). */
std::string notePhoneText(const NotePhones& phones);

} // namespace voice
