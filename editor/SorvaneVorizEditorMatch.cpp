// Matching the shown track (a double) onto the lead: "Tighten timing" moves
// the notes' starts and ends towards the moments where the lead sings the
// same thing, read through the time map of the two takes. Every move of the
// amount starts again from the state before Match, so the amount never
// compounds, and the end of a gesture leaves one history step.
// Everything here runs on the message thread.

#include "editing/LeadMatch.h"
#include "editor/SorvaneVorizEditor.h"

bool SorvaneVorizEditor::matchCacheValid(const MatchCache& cache) const
{
    return cache.track != nullptr && cache.track == shownTrack && cache.lead == leadTrack() &&
           cache.result == editModel.shownResult() && cache.edits == editModel.edits();
}

void SorvaneVorizEditor::matchToLead(int what, bool final, double amount)
{
    auto* lead = leadTrack();
    const auto record = editModel.shownResult();
    if (lead == nullptr || record == nullptr)
        return;
    auto& cache = what == 1 ? tightenCache : followCache;
    if (!matchCacheValid(cache))
    {
        cache = MatchCache {};
        cache.track = shownTrack;
        cache.lead = lead;
        cache.base = UndoStep { record, editModel.shownSyllables(), editModel.edits(), editModel.selection(), {}, -1 };
    }
    cache.amount = amount;
    // While dragged, Match runs at most every 120 ms; the final value always.
    const auto now = static_cast<double>(shownTrack->clockMillis());
    if (!final && now - cache.lastApplied < 120.0)
        return;
    cache.lastApplied = now;

    if (what == 1 && lead != shownTrack)
    {
        const auto& base = *cache.base.result;
        const auto* syllables = cache.base.syllables != nullptr && cache.base.syllables->result == &base
                                    ? cache.base.syllables.get()
                                    : nullptr;
        auto entries = noteops::noteEntries(base, syllables, cache.base.edits, cache.base.selection);
        const auto leadResult = lead->currentResult();
        if (leadResult != nullptr && !entries.empty())
        {
            std::vector<leadmatch::TimedNote> times;
            for (const auto& e : entries)
                times.push_back({ e.sungStart, e.sungEnd, e.note.start, e.note.length });
            const auto moved =
                leadmatch::tighten(times, leadmatch::matchTimeMap(base, *leadResult), base.offset, amount);
            std::vector<noteops::Entry> kept;
            for (size_t k = 0; k < moved.notes.size(); ++k)
            {
                auto e = entries[moved.from[k]];
                e.note.start = moved.notes[k].start;
                e.note.length = moved.notes[k].length;
                kept.push_back(std::move(e));
            }
            entries = std::move(kept);
        }
        auto out = noteops::rebuildFromEntries(std::move(entries), base, syllables);
        out.result->notesEdited = true;
        cache.current = UndoStep { out.result, out.syllables, out.edits, out.selection, {}, -1 };
        editModel.adoptRebuilt(std::move(out), final);
    }
    // Follow pitch movement is not built yet: the base stays as it is.

    cache.result = editModel.shownResult();
    cache.edits = editModel.edits();
}
