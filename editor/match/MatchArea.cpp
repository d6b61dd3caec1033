#include "editor/match/MatchArea.h"

#include "editing/LeadFollow.h"
#include "editing/LeadMatch.h"
#include "editor/EditCommands.h"
#include "editor/EditPanelBody.h"
#include "editor/LeadMenu.h"
#include "render/Retuned.h"
#include "render/RetunerCore.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
/** The frames of a take `seconds` long, with two to spare for a last partial
    frame and its neighbour. */
size_t matchFramesOf(double seconds)
{
    return static_cast<size_t>(std::trunc(seconds / leadmatch::kFrame)) + 2;
}

/** The syllables of `base`'s result as the track holds them now. The words
    stage publishes them after the notes, and again as it hears more, for
    the result the track holds then: the base's own result (taken as they
    are), or `made`, the one the last move built from the base (carried back
    note by note to the base's note each came from, `fromBase`). A base note
    the last move left out keeps its text. Else the base's. */
std::shared_ptr<const Syllables> heardForBase(const UndoStep& base, const std::shared_ptr<const Syllables>& now,
                                              const AnalysisResult* made, const std::vector<size_t>& fromBase)
{
    if (now == nullptr || base.result == nullptr)
        return base.syllables;
    if (now->result == base.result.get())
        return now;
    if (made == nullptr || now->result != made || now->perNote.size() != fromBase.size())
        return base.syllables;
    const size_t n = base.result->notes.size();
    const bool fits =
        base.syllables != nullptr && base.syllables->result == base.result.get() && base.syllables->perNote.size() == n;
    auto carried = std::make_shared<Syllables>(*now);
    carried->result = base.result.get();
    carried->perNote = fits ? base.syllables->perNote : std::vector<juce::String>(n);
    carried->fromWords = fits ? base.syllables->fromWords : std::vector<bool>();
    carried->fromWords.resize(n, false);
    for (size_t k = 0; k < fromBase.size(); ++k)
        if (fromBase[k] < n)
        {
            carried->perNote[fromBase[k]] = now->perNote[k];
            carried->fromWords[fromBase[k]] = k < now->fromWords.size() && now->fromWords[k];
        }
    return carried;
}
} // namespace

MatchArea::MatchArea(Window w) : window(std::move(w))
{
    auto& panel = window.panel;
    panel.onTighten = [this](double v, bool f) { tightenTiming(v, f); };
    panel.onFollowPitch = [this](double v, bool f) { followLeadPitch(v, f); };
    panel.onLeadMenu = [this] { showLeadMenu(); };
}

void MatchArea::tightenTiming(double amount, bool final)
{
    matchToLead(true, final, amount);
}

void MatchArea::followLeadPitch(double amount, bool final)
{
    matchToLead(false, final, amount);
}

void MatchArea::showLeadMenu()
{
    auto& tracks = window.tracks;
    const auto all = tracks.tracks();
    juce::StringArray names;
    int shownAt = -1, leadAt = -1;
    for (size_t i = 0; i < all.size(); ++i)
    {
        names.add(tracks.trackName(all[i], static_cast<int>(i)));
        if (all[i] == &shown())
            shownAt = static_cast<int>(i);
        if (all[i] == tracks.leadTrack())
            leadAt = static_cast<int>(i);
    }
    LeadMenu::show(names, shownAt, leadAt, window.panel.body().leadButton, &window.look,
                   [safe = juce::Component::SafePointer<juce::Component>(&window.component),
                    answer = leadMenuAnswer()](int position) {
        if (safe != nullptr)
            answer(position);
    });
}

std::function<void(int)> MatchArea::leadMenuAnswer()
{
    // The menu's positions are the tab order as it opened; the answer names
    // the track that stood there then, whatever the list became since.
    std::vector<TrackArea::NamedTrack> named;
    for (auto* track : window.tracks.tracks())
        named.push_back(window.tracks.nameTrack(track));
    return [this, named = std::move(named)](int position) {
        if (position >= 0 && position < static_cast<int>(named.size()))
            window.tracks.leadChosen(named[static_cast<size_t>(position)]);
        refresh();
    };
}

void MatchArea::leadChosen(int position)
{
    leadMenuAnswer()(position);
}

bool MatchArea::cacheValid(const Cache& cache) const
{
    return cache.track != nullptr && cache.track == &shown() && cache.lead == window.tracks.leadTrack() &&
           cache.result == window.edits.shownResult() && cache.edits == window.edits.edits();
}

void MatchArea::matchToLead(bool tighten, bool final, double amount)
{
    auto* lead = window.tracks.leadTrack();
    auto& editModel = window.edits;
    // What the track took in since the window last looked (the take's
    // pictures as a new result, syllables heard further) is what this move
    // starts from; a move that meets another take is dropped, as a note
    // operation is.
    if (lead == nullptr || editModel.syncWithTrack())
        return;
    const auto record = editModel.shownResult();
    if (record == nullptr)
        return;
    auto& cache = tighten ? tightenCache : followCache;
    if (!cacheValid(cache))
    {
        cache = Cache {};
        cache.track = &shown();
        cache.lead = lead;
        cache.base = UndoStep { record, editModel.shownSyllables(), editModel.edits(), editModel.selection(), {}, -1 };
    }
    cache.amount = amount;
    // While dragged, Match runs at most every 120 ms; the final value always.
    const auto now = static_cast<double>(shown().clockMillis());
    if (!final && now - cache.lastApplied < 120.0)
        return;
    cache.lastApplied = now;

    if (tighten && lead != &shown())
        applyTighten(cache, *lead, final, amount);
    else if (!tighten)
        applyFollow(cache, *lead, final, amount);

    cache.result = editModel.shownResult();
    cache.edits = editModel.edits();
}

void MatchArea::applyTighten(Cache& cache, TrackDoor& lead, bool final, double amount)
{
    // Every move starts from the base, but with the syllables heard so far:
    // the base's own were read when it was made.
    cache.base.syllables = heardForBase(cache.base, window.edits.shownSyllables(), cache.result.get(), cache.fromBase);
    const auto& base = *cache.base.result;
    const auto* syllables =
        cache.base.syllables != nullptr && cache.base.syllables->result == &base ? cache.base.syllables.get() : nullptr;
    auto entries = noteops::noteEntries(base, syllables, cache.base.edits, cache.base.selection);
    std::vector<size_t> from(entries.size());
    std::iota(from.begin(), from.end(), size_t { 0 });
    const auto leadResult = lead.currentResult();
    if (leadResult != nullptr && !entries.empty())
    {
        std::vector<leadmatch::TimedNote> times;
        for (const auto& e : entries)
            times.push_back({ e.sungStart, e.sungEnd, e.note.start, e.note.length });
        const auto moved = leadmatch::tighten(times, leadmatch::matchTimeMap(base, *leadResult), base.offset, amount);
        std::vector<noteops::Entry> kept;
        for (size_t k = 0; k < moved.notes.size(); ++k)
        {
            auto e = entries[moved.from[k]];
            e.note.start = moved.notes[k].start;
            e.note.length = moved.notes[k].length;
            kept.push_back(std::move(e));
        }
        entries = std::move(kept);
        from = moved.from;
    }
    // The rebuild puts the notes in start order; put in that order here (the
    // same stable sort), each made note knows the base's note it came from.
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t { 0 });
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return entries[a].note.start < entries[b].note.start; });
    std::vector<noteops::Entry> ordered;
    cache.fromBase.clear();
    for (const size_t k : order)
    {
        ordered.push_back(std::move(entries[k]));
        cache.fromBase.push_back(from[k]);
    }
    auto out = noteops::rebuildFromEntries(std::move(ordered), base, syllables);
    out.result->notesEdited = true;
    cache.current = UndoStep { out.result, out.syllables, out.edits, out.selection, {}, -1 };
    window.edits.adoptRebuilt(std::move(out), final);
}

void MatchArea::applyFollow(const Cache& cache, TrackDoor& lead, bool final, double amount)
{
    auto& editModel = window.edits;
    if (amount <= 0.005)
    {
        editModel.applyEdits(cache.base.edits, final);
        return;
    }
    const auto leadSung = lead.currentResult();
    const auto shownResult = editModel.shownResult();
    const auto own = shown().leadResult();
    if (&lead == &shown() || leadSung == nullptr || shownResult == nullptr || own == nullptr)
        return;
    leadmatch::FollowInputs in;
    in.timeMap = leadmatch::matchTimeMap(*shownResult, *leadSung);
    if (in.timeMap.empty())
        return;
    in.leadOffset = leadSung->offset;

    // The lead's pitch on its sung timeline, this track's as it is rendered.
    AnalysisResult untimedLead = *leadSung;
    untimedLead.sungStarts.clear();
    untimedLead.sungEnds.clear();
    in.leadSungHz = RetunerCore::framePitch(untimedLead, matchFramesOf(leadSung->length));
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
    in.ownHz = RetunerCore::framePitch(*own, matchFramesOf(own->length));
    in.ownAnchors = RetunerCore::timeAnchors(*own);

    bool drawn = false;
    auto edits = leadmatch::followLead(*own, cache.base.edits, in, amount, drawn);
    if (drawn)
        editModel.applyEdits(edits, final);
}

double MatchArea::estimatedTightenAmount(TrackDoor& lead)
{
    const auto own = window.edits.shownResult();
    const auto theirs = lead.currentResult();
    if (own != estimatedTrack || theirs != estimatedLead)
    {
        estimatedTrack = own;
        estimatedLead = theirs;
        estimatedTighten = editcommands::tightenEstimate(own.get(), theirs.get());
    }
    return estimatedTighten;
}

void MatchArea::refresh()
{
    auto& stepPanel = window.panel;
    auto& body = stepPanel.body();
    auto& tracks = window.tracks;
    auto* lead = tracks.leadTrack();
    const bool offered = lead != nullptr && lead != &shown();
    juce::String name;
    double tighten = 0.0, follow = 0.0;
    if (offered)
    {
        const auto all = tracks.tracks();
        const auto at = std::find(all.begin(), all.end(), lead);
        name = tracks.trackName(lead, static_cast<int>(at - all.begin()));
        tighten = cacheValid(tightenCache) ? tightenCache.amount : estimatedTightenAmount(*lead);
        if (cacheValid(followCache))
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
    if (offered && !stepFlashed)
    {
        stepFlashed = true;
        window.roll.flash("New step: Match. Tighten this track to \"" + name + "\".");
    }
    for (auto [row, value] : { std::pair { &body.tightenRow, tighten }, { &body.followRow, follow } })
        if (!row->isMouseButtonDown() && (row->value != value || row->mixed))
            row->showValue(value, false);
    body.tightenShown = tighten;
    body.followShown = follow;
    body.stepSummaries[EditPanel::matchStep] = editcommands::matchStatus(name, tighten, follow);
}
