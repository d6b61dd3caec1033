// Matching the shown track (a double) onto the lead: "Tighten timing" moves
// the notes' starts and ends towards the moments where the lead sings the
// same thing, read through the time map of the two takes. Every move of the
// amount starts again from the state before Match, so the amount never
// compounds, and the end of a gesture leaves one history step.
// Everything here runs on the message thread.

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
/** A time through anchor pairs (from, to): linear between pairs, slope 1
    beyond them; unchanged with fewer than two. */
double throughAnchors(const std::vector<voice::retune::Anchor>& anchors, double t, bool fromSecond)
{
    if (anchors.size() < 2)
        return t;
    const auto from = [&](size_t i) { return fromSecond ? anchors[i].second : anchors[i].first; };
    const auto to = [&](size_t i) { return fromSecond ? anchors[i].first : anchors[i].second; };
    if (t <= from(0))
        return to(0) + (t - from(0));
    for (size_t i = 1; i < anchors.size(); ++i)
        if (t <= from(i))
        {
            const double span = from(i) - from(i - 1);
            const double w = span > 0.0 ? (t - from(i - 1)) / span : 0.0;
            return to(i - 1) + w * (to(i) - to(i - 1));
        }
    return to(anchors.size() - 1) + (t - from(anchors.size() - 1));
}

double midiOf(double hz)
{
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}
} // namespace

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
    const auto R = lead.currentResult();
    const auto Q = editModel.shownResult();
    const auto W = shownTrack->leadResult();
    if (&lead == shownTrack || R == nullptr || Q == nullptr || W == nullptr)
        return;
    const auto map = leadmatch::matchTimeMap(*Q, *R);
    if (map.empty())
        return;

    // The lead's pitch on its sung timeline, this track's as it is rendered.
    AnalysisResult sungLead = *R;
    sungLead.sungStarts.clear();
    sungLead.sungEnds.clear();
    const auto leadHz =
        RetunerCore::framePitch(sungLead, static_cast<size_t>(std::trunc(R->length / leadmatch::kFrame)) + 2);
    const auto leadAnchors = RetunerCore::timeAnchors(*R);
    // Where the lead's edits change its pitch, the double follows the lead as
    // it is heard: its render's pitch line, but only a render of the very
    // result the lead's renderer works on (another's frames are other notes).
    auto leadRender = lead.leadRender();
    if (leadRender != nullptr)
    {
        const auto working = lead.leadResult();
        if (working == nullptr || leadRender->result != working.get() || leadRender->resultRef.lock() != working)
            leadRender = nullptr;
    }
    const auto ownHz = RetunerCore::framePitch(*W, static_cast<size_t>(std::trunc(W->length / leadmatch::kFrame)) + 2);
    const auto ownAnchors = RetunerCore::timeAnchors(*W);

    auto edits = cache.base.edits;
    bool drawn = false;
    for (size_t k = 0; k < W->notes.size(); ++k)
    {
        const auto& note = W->notes[k];
        const auto found = edits.find(static_cast<int>(k));
        const NoteEdit e = found != edits.end() ? found->second : NoteEdit {};
        const double p = note.pitch;
        const double S = snapToScale(e.scale, p + e.cents / 100.0);
        const double shift = (e.cents + 100.0 * e.correction * (S - (p + e.cents / 100.0))) / 100.0;
        const auto first = static_cast<int64_t>(std::ceil(note.start / leadmatch::kFrame - 1e-9));
        const auto end = static_cast<int64_t>(std::ceil((note.start + note.length) / leadmatch::kFrame - 1e-9));
        if (first >= end)
            continue;
        std::vector<double> own(static_cast<size_t>(end - first), 0.0), led(own.size(), 0.0), differences;
        for (int64_t j = std::max<int64_t>(first, 0); j < end; ++j)
        {
            if (static_cast<size_t>(j) >= ownHz.size() || !(ownHz[static_cast<size_t>(j)] > 0.0))
                continue;
            const auto i = static_cast<size_t>(j - first);
            own[i] = shift + midiOf(ownHz[static_cast<size_t>(j)]);
            const double x = throughAnchors(ownAnchors, static_cast<double>(j) * leadmatch::kFrame, false);
            const double y = leadmatch::mapTime(map, x) - R->offset;
            if (leadRender != nullptr)
            {
                const auto heard =
                    static_cast<int64_t>(std::round(throughAnchors(leadAnchors, y, true) / leadmatch::kFrame));
                if (heard >= 0 && static_cast<size_t>(heard) < leadRender->targetMidi.size() &&
                    leadRender->targetMidi[static_cast<size_t>(heard)] > 0.0f)
                    led[i] = leadRender->targetMidi[static_cast<size_t>(heard)];
            }
            const auto at = static_cast<int64_t>(std::round(y / leadmatch::kFrame));
            if (!(led[i] > 0.0) && at >= 0 && static_cast<size_t>(at) < leadHz.size() &&
                leadHz[static_cast<size_t>(at)] > 0.0)
                led[i] = midiOf(leadHz[static_cast<size_t>(at)]);
            if (led[i] > 0.0)
                differences.push_back(own[i] - led[i]);
        }
        if (differences.size() < 5)
            continue;
        const auto middle = differences.begin() + static_cast<std::ptrdiff_t>(differences.size() / 2);
        std::nth_element(differences.begin(), middle, differences.end());
        // The whole-semitone distance between the two singers is kept.
        const double Z = std::round(*middle);
        std::vector<float> pen(own.size(), std::nanf(""));
        if (amount >= 1.0)
        {
            for (size_t i = 0; i < own.size(); ++i)
                if (own[i] > 0.0 && led[i] > 0.0)
                    pen[i] = static_cast<float>(Z + led[i]);
        }
        else
        {
            const auto ownS = leadmatch::medianFilter(own), ledS = leadmatch::medianFilter(led);
            for (size_t i = 0; i < own.size(); ++i)
                if (own[i] > 0.0 && led[i] > 0.0 && ownS[i] > 0.0 && ledS[i] > 0.0)
                    pen[i] = static_cast<float>(own[i] + amount * (Z + ledS[i] - ownS[i]));
        }
        auto& target = edits[static_cast<int>(k)];
        target = e;
        target.penLine = std::move(pen);
        target.penStart = static_cast<int32_t>(first);
        drawn = true;
    }
    if (drawn)
        editModel.applyEdits(edits, final);
}

void SorvaneVorizEditor::refreshMatchStep()
{
    auto& body = stepPanel.body();
    auto* lead = leadTrack();
    const bool offered = lead != nullptr && lead != shownTrack;
    juce::String name;
    double tighten = 0.0, follow = 0.0;
    if (offered)
    {
        const auto all = tracks();
        const auto at = std::find(all.begin(), all.end(), lead);
        name = trackName(lead, static_cast<int>(at - all.begin()));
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
