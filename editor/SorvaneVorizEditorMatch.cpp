// Matching the shown track (a double) onto the lead: "Tighten timing" moves
// the notes' starts and ends towards the moments where the lead sings the
// same thing, read through the time map of the two takes. Every move of the
// amount starts again from the state before Match, so the amount never
// compounds, and the end of a gesture leaves one history step.
// Everything here runs on the message thread.

#include "editing/LeadFollow.h"
#include "editing/LeadMatch.h"
#include "editor/EditCommands.h"
#include "editor/EditPanelBody.h"
#include "editor/SorvaneVorizEditor.h"
#include "model/ScaleFunctions.h"
#include "render/Retuned.h"
#include "render/RetunerCore.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The frames of a take `seconds` long, with two to spare for a last partial
    frame and its neighbour. */
size_t framesOf(double seconds)
{
    return static_cast<size_t>(std::trunc(seconds / leadmatch::kFrame)) + 2;
}
} // namespace

bool SorvaneVorizEditor::matchCacheValid(const MatchCache& cache) const
{
    return cache.track != nullptr && cache.track == shownTrack && cache.lead == areaTracks.leadTrack() &&
           cache.result == editModel.shownResult() && cache.edits == editModel.edits();
}

void SorvaneVorizEditor::matchToLead(int what, bool final, double amount)
{
    auto* lead = areaTracks.leadTrack();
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
    else if (what == 0)
        followLead(cache, *lead, final, amount);

    cache.result = editModel.shownResult();
    cache.edits = editModel.edits();
}

void SorvaneVorizEditor::followLead(const MatchCache& cache, TrackDoor& lead, bool final, double amount)
{
    if (amount <= 0.005)
    {
        editModel.applyEdits(cache.base.edits, final);
        return;
    }
    const auto leadSung = lead.currentResult();
    const auto shown = editModel.shownResult();
    const auto own = shownTrack->leadResult();
    if (&lead == shownTrack || leadSung == nullptr || shown == nullptr || own == nullptr)
        return;
    leadmatch::FollowInputs in;
    in.timeMap = leadmatch::matchTimeMap(*shown, *leadSung);
    if (in.timeMap.empty())
        return;
    in.leadOffset = leadSung->offset;

    // The lead's pitch on its sung timeline, this track's as it is rendered.
    AnalysisResult untimedLead = *leadSung;
    untimedLead.sungStarts.clear();
    untimedLead.sungEnds.clear();
    in.leadSungHz = RetunerCore::framePitch(untimedLead, framesOf(leadSung->length));
    in.leadAnchors = RetunerCore::timeAnchors(*leadSung);
    // Where the lead's edits change its pitch, the double follows the lead as
    // it is heard: its render's pitch line, but only a render of the very
    // result the lead's renderer works on (another's frames are other notes).
    if (const auto leadRender = lead.leadRender(); leadRender != nullptr)
    {
        const auto working = lead.leadResult();
        if (working != nullptr && leadRender->result == working.get() && leadRender->resultRef.lock() == working)
            in.leadHeardMidi = leadRender->targetMidi;
    }
    in.ownHz = RetunerCore::framePitch(*own, framesOf(own->length));
    in.ownAnchors = RetunerCore::timeAnchors(*own);

    bool drawn = false;
    auto edits = leadmatch::followLead(*own, cache.base.edits, in, amount, drawn);
    if (drawn)
        editModel.applyEdits(edits, final);
}

void SorvaneVorizEditor::refreshMatchStep()
{
    auto& body = stepPanel.body();
    auto* lead = areaTracks.leadTrack();
    const bool offered = lead != nullptr && lead != shownTrack;
    juce::String name;
    double tighten = 0.0, follow = 0.0;
    if (offered)
    {
        const auto all = areaTracks.tracks();
        const auto at = std::find(all.begin(), all.end(), lead);
        name = areaTracks.trackName(lead, static_cast<int>(at - all.begin()));
        if (matchCacheValid(tightenCache))
            tighten = tightenCache.amount;
        else
        {
            // The estimate aligns both takes: made again only for another pair.
            const auto own = editModel.shownResult();
            const auto theirs = lead->currentResult();
            if (own != estimatedTrack || theirs != estimatedLead)
            {
                estimatedTrack = own;
                estimatedLead = theirs;
                estimatedTighten = editcommands::tightenEstimate(own.get(), theirs.get());
            }
            tighten = estimatedTighten;
        }
        if (matchCacheValid(followCache))
            follow = followCache.amount;
    }
    if (offered != body.matchOffered || name != body.leadName)
    {
        body.matchOffered = offered;
        body.leadName = name;
        body.leadButton.setButtonText(name.isEmpty() ? juce::String() : name + juce::String::fromUTF8(" \xe2\x96\xbe"));
        // A lead gone takes its step with it: the panel starts over at Pitch
        // (setStep also picks the step's tools).
        if (!offered && stepPanel.currentStep() == EditPanel::matchStep)
            stepPanel.setStep(EditPanel::pitchStep);
        stepPanel.resized();
        body.resized();
        stepPanel.repaint();
    }
    // The new step is pointed out once in the window's life, when it first
    // appears.
    if (offered && !matchStepFlashed)
    {
        matchStepFlashed = true;
        rollView.flash("New step: Match. Tighten this track to \"" + name + "\".");
    }
    for (auto [row, value] : { std::pair { &body.tightenRow, tighten }, { &body.followRow, follow } })
        if (!row->isMouseButtonDown() && (row->value != value || row->mixed))
            row->showValue(value, false);
    body.tightenShown = tighten;
    body.followShown = follow;
    body.stepSummaries[EditPanel::matchStep] = editcommands::matchStatus(name, tighten, follow);
}
