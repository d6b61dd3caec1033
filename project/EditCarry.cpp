/*
 * Turns edits keyed by note index into records of absolute time and pitch, then matches those
 * records to another result's notes and keys the edits by the new indices. The records copy all
 * they need, so the old result may be gone by the time they are matched. A separate step moves
 * harmony voices in place and reads neither records nor notes.
 */
#include "project/EditCarry.h"

#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
// Overlaps computed from timeline times in floating point may come out a
// hair short: an overlap of exactly half a note still counts as half.
constexpr double kTimeTolerance = 1e-9;
} // namespace

std::vector<EditCarry> carriesOf(const AnalysisResult& result, const std::map<int, NoteEdit>& edits)
{
    std::vector<EditCarry> carries;
    for (const auto& [j, e] : edits)
    {
        // The sign is tested first, since a negative index cast to size_t would become huge.
        if (j < 0 || static_cast<size_t>(j) >= result.notes.size())
            continue;
        const auto& note = result.notes[static_cast<size_t>(j)];
        EditCarry carry;
        carry.start = result.offset + note.start;
        carry.end = carry.start + note.length;
        carry.pitch = note.pitch;
        carry.edit = e;
        carries.push_back(std::move(carry));
    }
    return carries;
}

std::map<int, NoteEdit> reattachCarries(const std::vector<EditCarry>& carries, double carriedOffset,
                                        const AnalysisResult& result)
{
    // Whole frames between the old and the new take start (half away from zero).
    const auto shift = static_cast<int32_t>(std::round((carriedOffset - result.offset) / voice::kFrameSeconds));
    std::map<int, NoteEdit> edits;
    for (const auto& carry : carries)
    {
        int best = -1;
        double bestOverlap = 0.0;
        for (size_t j = 0; j < result.notes.size(); ++j)
        {
            const auto& note = result.notes[j];
            const double ns = result.offset + note.start;
            const double ne = ns + note.length;
            const double overlap = std::min(carry.end, ne) - std::max(carry.start, ns);
            // Starting from 0 with a strict comparison rules out notes that merely touch the
            // carry. A carry over 1.0 to 2.0 s and a note over 1.6 to 2.0 s overlap by 0.4 s,
            // above the 0.2 s needed, so a short fragment of a split note can match.
            if (overlap > bestOverlap &&
                overlap >= 0.5 * std::min(carry.end - carry.start, note.length) - kTimeTolerance &&
                std::abs(note.pitch - carry.pitch) < 1.0 && edits.count(static_cast<int>(j)) == 0)
            {
                best = static_cast<int>(j);
                bestOverlap = overlap;
            }
        }
        if (best < 0)
            continue;
        NoteEdit e = carry.edit;
        // Curve starts count frames from the take's start: from offset 2.00 to 1.95 s the shift is
        // +5.
        e.penStart += shift;
        e.speedStart += shift;
        edits[best] = std::move(e);
    }
    return edits;
}

void shiftVoices(std::vector<HarmonyVoice>& voices, double seconds)
{
    const auto ms = static_cast<int64_t>(std::round(seconds * 1000.0));
    for (auto& v : voices)
    {
        for (auto& span : v.spans)
        {
            span.first += seconds;
            span.second += seconds;
        }
        // Map keys cannot be changed in place, so the map is rebuilt; one shift for all keeps keys
        // distinct.
        std::map<int64_t, int32_t> intervals;
        for (const auto& [key, interval] : v.noteIntervals)
            intervals.emplace(key + ms, interval);
        v.noteIntervals = std::move(intervals);
        std::set<int64_t> takenOut;
        for (int64_t key : v.takenOut)
            takenOut.insert(key + ms);
        v.takenOut = std::move(takenOut);
    }
}
