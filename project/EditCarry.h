#pragma once

// Carrying a take's edits over to its next transcription.
//
// Edits are kept per note index, and a new transcription of the same singing
// numbers its notes afresh (a note may split, merge, move or vanish). So
// before a take is transcribed again its edits are remembered by where and
// at what pitch their notes were sung (EditCarry: absolute timeline times,
// so a take that now starts elsewhere still matches), and when the new
// result is adopted each carry goes to the new note it overlaps most (at
// least half the shorter of the two, less than a semitone away, a note
// taking one carry at most; earlier carries choose first, of equal overlaps
// the earlier note wins). Drawn pen and speed curves are shifted by the
// whole 10 ms frames the take's start moved, so they stay on the same
// timeline times. Carries that find no note are dropped.
//
// The harmony voices keep their spans and per-note keys in take time, so a
// take that moved moves them by the same distance.
//
// Pure functions of their arguments. [[ any_thread ]]

#include "model/AnalysisResult.h"
#include "editing/HarmonyVoice.h"
#include "model/NoteEdit.h"

#include <map>
#include <vector>

struct EditCarry
{
    double start = 0.0; ///< s of timeline: the take's offset + the note's start
    double end = 0.0;   ///< s of timeline: start + the note's length
    double pitch = 0.0; ///< the note's exact pitch (MIDI) when remembered
    NoteEdit edit;      ///< the edit, curves copied
};

/** The carries of `edits` over `result`, in key order; entries whose index
    names no note are dropped. */
std::vector<EditCarry> carriesOf(const AnalysisResult& result, const std::map<int, NoteEdit>& edits);

/** The edits of `carries` (remembered from a take at `carriedOffset` s)
    re-attached to the notes of `result`. */
std::map<int, NoteEdit> reattachCarries(const std::vector<EditCarry>& carries, double carriedOffset,
                                        const AnalysisResult& result);

/** Moves every voice's spans by `seconds` and its per-note interval and
    taken-out keys (whole milliseconds) by round(seconds x 1000). */
void shiftVoices(std::vector<HarmonyVoice>& voices, double seconds);
