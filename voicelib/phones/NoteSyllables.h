#pragma once

// Lays the recognised words' syllables onto the take's notes: each word is
// split into written syllables with onset labels, its syllables are spread
// evenly over its time, and the whole syllable sequence is aligned with the
// whole note sequence by dynamic programming. A syllable may be left without
// a note, held over several notes ("-"), or notes left empty; notes without a
// word syllable show the spelling of the phones heard there.

#include "voicelib/notes/VoiceTypes.h"
#include "voicelib/phones/PhoneAlignment.h"
#include "voicelib/phones/Pronunciations.h"
#include "voicelib/words/Word.h"

#include <string>
#include <vector>

namespace voice
{

/** What one note carries. */
struct NoteSyllable
{
    std::string text;       ///< a syllable (with any dropped ones after it), "-" for a held syllable,
                            ///< the heard phones' spelling, or empty
    bool fromWords = false; ///< text comes from the words (a syllable or "-")
};

/** Syllables for a take's notes. */
struct NoteSyllables
{
    std::string language;            ///< the language code passed in
    std::string text;                ///< the whole lyric: trimmed words joined by single spaces
    std::vector<NoteSyllable> notes; ///< one per note passed in, in note order
};

/** One recognised word prepared for the alignment. */
struct WordSyllables
{
    double start = 0.0;                 ///< s
    double end = 0.0;                   ///< s
    double probability = 0.0;           ///< the recogniser's confidence in the word
    std::vector<std::string> syllables; ///< as written
    std::vector<std::string> onsets;    ///< one onset label per syllable, normally
};

/** Costs of the alignment. */
struct SyllableCosts
{
    double timeScale = 1.0;         ///< s between a syllable's time and a note's start that cost 1
    double melismaLabelled = 0.8;   ///< base cost of holding a syllable onto a note with an onset label
    double mismatch = 1.0;          ///< unlike onset labels on a syllable and its note
    double emptyNote = 1.2;         ///< a note without a syllable
    double dropSyllable = 1.6;      ///< a syllable without a note
    double gapMelisma = 1.0;        ///< extra for holding across a gap of more than 0.15 s
    double melismaUnlabelled = 0.3; ///< base cost of holding onto a note with an empty label
    double similarFactor = 0.4;     ///< factor on mismatch for similar labels (t/d, m/n, ...)
    double bandSeconds = 30.0;      ///< half width of the search band of long takes, s
    double bandCells = 4000000.0;   ///< largest (syllables + 1) x (notes + 1) table searched whole
};

/** One syllable per note for `notes`. `notePhones` belongs to these very notes
    (one per note, same order) or is empty or shorter (no heard labels or
    spellings for the rest). Only notes starting before `until` (s; +infinity
    when the words are complete) take part; the others stay empty. removeLag
    takes out the recogniser's typical lateness against the note starts.
    dict may be null. */
NoteSyllables syllablesForNotes(const std::vector<Word>& words, const std::string& language,
                                const std::vector<Note>& notes, const std::vector<NotePhones>& notePhones,
                                const Pronunciations* dict, bool removeLag, double until);

/** The alignment itself: one text per entry of noteStarts ("" for none).
    noteStarts ascending; noteEnds may be shorter (no gap cost past its end). */
std::vector<std::string> alignSyllables(const std::vector<WordSyllables>& words, const std::vector<double>& noteStarts,
                                        const std::vector<std::string>& noteLabels, const std::vector<double>& noteEnds,
                                        const SyllableCosts& costs);

} // namespace voice
