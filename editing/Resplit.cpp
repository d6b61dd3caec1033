/*
 * Decodes a take's stored note probabilities at a new separation and moves the edits onto the
 * notes that come out. resplitTake works on copies, so the result passed in stays as it was. The
 * new notes are numbered afresh, so edits keyed by the old indices no longer fit them; carryEdits
 * pairs old and new notes by overlap in time and keys the records again.
 */
#include "editing/Resplit.h"

#include "voicelib/segment/LearnedDecode.h"
#include "voicelib/transcribe/Transcribe.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace resplit
{
namespace
{
constexpr double kSameSeparation = 1e-6;
}

std::shared_ptr<AnalysisResult> resplitTake(const AnalysisResult& result, double separation)
{
    // NaN needs its own test: it compares false with everything, so the difference test would let
    // it through.
    if (result.segmenterProbs.empty() || result.line.frames.empty() || !std::isfinite(separation) ||
        std::abs(separation - result.separation) < kSameSeparation)
        return nullptr;

    // Stored as (onset, inside, offset); the decoder reads (onset, offset, inside).
    auto probs = result.segmenterProbs;
    swapInsideAndOffset(probs);
    std::vector<voice::Note> notes;
    try
    {
        notes = voice::decodeLearned(probs, result.line, voice::withSensitivity(result.decode, separation));
    }
    catch (const std::runtime_error&)
    {
        // A project whose stored output does not match its line: nothing to
        // re-split, rather than a window that goes down with it.
        return nullptr;
    }
    if (!result.intended.empty())
    {
        const std::vector<int> intended(result.intended.begin(), result.intended.end());
        voice::intendedPerNote(notes, intended, result.line.hop);
    }

    auto out = std::make_shared<AnalysisResult>(result);
    out->notes = std::move(notes);
    out->separation = separation;
    // These arrays are indexed by note and belonged to the old list; the fresh notes lie where
    // they were sung.
    out->sungStarts.clear();
    out->sungEnds.clear();
    out->notesEdited = true;
    return out;
}

std::map<int, NoteEdit> carryEdits(const std::vector<voice::Note>& oldNotes, const std::vector<voice::Note>& newNotes,
                                   const std::map<int, NoteEdit>& edits)
{
    std::map<int, NoteEdit> carried;
    for (size_t i = 0; i < newNotes.size(); ++i)
    {
        const double s = newNotes[i].start, e = s + newNotes[i].length;
        int best = -1;
        double bestOverlap = 0.0;
        for (size_t k = 0; k < oldNotes.size(); ++k)
        {
            const double overlap = std::min(oldNotes[k].start + oldNotes[k].length, e) - std::max(s, oldNotes[k].start);
            if (overlap > bestOverlap)
            {
                bestOverlap = overlap;
                best = static_cast<int>(k);
            }
        }
        // Half is not enough: a 1.0 s note merged from two 0.5 s notes overlaps each by 0.5 and
        // gets no record. Two notes cut from one old note both lie inside it, so each gets a copy.
        if (best < 0 || !(bestOverlap > 0.5 * newNotes[i].length))
            continue;
        if (const auto found = edits.find(best); found != edits.end())
            carried.emplace_hint(carried.end(), static_cast<int>(i), found->second);
    }
    return carried;
}
} // namespace resplit
