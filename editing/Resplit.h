#pragma once

// Re-splitting a take into notes at another separation, and keeping the
// user's edits on the notes that survive it.
//
// The note model's output is stored with the take (per 10 ms frame: onset,
// inside, offset) with its pitch line, so a new split decodes that output
// again with thresholds scaled by the separation: no model runs, and the
// same separation always gives the same notes. Decoding works on the whole
// take, so every note may move; an edit follows the new note that lies more
// than half inside the old note that carried it, which keeps the edits of
// notes the new split leaves alone and drops those of notes it cut apart or
// merged beyond recognition.
//
// Pure functions on values; [[ any_thread ]].

#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"

#include <map>
#include <memory>
#include <vector>

namespace resplit
{
/** `result`'s take split again at `separation` (0..1): a copy whose notes are
    decoded anew from its stored note probabilities and line (each note's key
    refined by the stored intended notes when there are any), as sung, with
    the new separation. Null when there is nothing to re-split (no stored
    probabilities or line, or a separation within 1e-6 of the result's or
    not a number) or the stored output does not fit its line. */
std::shared_ptr<AnalysisResult> resplitTake(const AnalysisResult& result, double separation);

/** The edits of `oldNotes` carried onto `newNotes`: new note i takes the
    record of the old note it overlaps most (the first on ties; a positive
    overlap only) when that overlap is more than half of note i's length. */
std::map<int, NoteEdit> carryEdits(const std::vector<voice::Note>& oldNotes, const std::vector<voice::Note>& newNotes,
                                   const std::map<int, NoteEdit>& edits);
} // namespace resplit
