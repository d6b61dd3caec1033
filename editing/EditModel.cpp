#include "editing/EditModel.h"

#include "model/EditedPitch.h"
#include "editing/Resplit.h"
#include "editing/TrackScale.h"
#include "model/ScaleFunctions.h"
#include "render/RetunerCore.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The syllables when they belong to `result`, else none: syllables of
    another result name other notes. */
std::shared_ptr<const Syllables> belonging(std::shared_ptr<const Syllables> s, const AnalysisResult* result)
{
    return s != nullptr && result != nullptr && s->result == result ? s : nullptr;
}

std::map<int, NoteEdit> withoutDefaults(const std::map<int, NoteEdit>& edits)
{
    std::map<int, NoteEdit> kept;
    for (const auto& [note, edit] : edits)
        if (!edit.isDefault())
            kept.emplace_hint(kept.end(), note, edit);
    return kept;
}

bool sameTake(const AnalysisResult* a, const AnalysisResult* b)
{
    return a != nullptr && b != nullptr && a->id == b->id;
}

bool sameNote(const voice::Note& a, const voice::Note& b)
{
    return a.start == b.start && a.length == b.length && a.key == b.key && a.velocity == b.velocity &&
           a.pitch == b.pitch && a.attack == b.attack && a.kind == b.kind && a.confidence == b.confidence &&
           a.settle == b.settle && a.drift == b.drift && a.vibratoDepth == b.vibratoDepth &&
           a.vibratoRate == b.vibratoRate && a.vibrato == b.vibrato;
}

/** The track's words of `takeId` were heard further than `syllables` were
    made from. */
bool heardSince(const WordsHeard& words, int64_t takeId, const Syllables& syllables)
{
    if (!words.any || words.resultId != takeId)
        return false;
    if (words.final)
        return !syllables.final;
    return !syllables.final && words.heardUpTo > syllables.heardUpTo;
}

/** `a` was made from more of the take than `b`. */
bool heardFurther(const Syllables& a, const Syllables& b)
{
    if (b.final)
        return false;
    return a.final || a.heardUpTo > b.heardUpTo;
}

bool sameNoteTimes(const std::vector<voice::Note>& a, const std::vector<voice::Note>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.start == y.start && x.length == y.length;
           });
}

/** `b` holds the very notes of `a` (what an undo step brings back): the same
    transcription adopted again, its pictures or place changed at most. */
bool sameNotesState(const AnalysisResult* a, const AnalysisResult* b)
{
    return sameTake(a, b) && a->notes.size() == b->notes.size() &&
           std::equal(a->notes.begin(), a->notes.end(), b->notes.begin(), sameNote) && a->sungStarts == b->sungStarts &&
           a->sungEnds == b->sungEnds && a->separation == b->separation && a->notesEdited == b->notesEdited;
}
} // namespace

std::vector<int> selectionStillThere(const AnalysisResult* was, const AnalysisResult* now,
                                     const std::vector<int>& selection)
{
    std::vector<int> kept;
    if (!sameTake(was, now))
        return kept;
    constexpr double kSameNoteSeconds = 1e-4;
    for (const int i : selection)
    {
        if (i < 0 || static_cast<size_t>(i) >= was->notes.size())
            continue;
        const auto& before = was->notes[static_cast<size_t>(i)];
        for (size_t k = 0; k < now->notes.size(); ++k)
        {
            const auto& n = now->notes[k];
            if (std::abs(n.start - before.start) < kSameNoteSeconds &&
                std::abs(n.length - before.length) < kSameNoteSeconds)
            {
                kept.push_back(static_cast<int>(k));
                break;
            }
        }
    }
    return kept;
}

EditModel::EditModel(EditTrack* track)
{
    setTrack(track);
}

void EditModel::setTrack(EditTrack* track)
{
    shownTrack = track;
    shown = nullptr;
    syllables = nullptr;
    handedSyllables = nullptr;
    trackSeen = nullptr;
    syllablesSeen = nullptr;
    rollEdits.clear();
    selected.clear();
    requestSeen = -1;
    syncWithTrack();
}

bool EditModel::syncWithTrack(bool rollDragging)
{
    if (shownTrack == nullptr)
        return false;
    bool otherTake = false;
    if (auto now = shownTrack->currentResult(); now != trackSeen)
    {
        trackSeen = now;
        if (now != shown)
        {
            otherTake = !sameTake(now.get(), shown.get());
            takeIn(now);
        }
    }
    takeInSyllables();
    if (!rollDragging && shownTrack->editRequestNumber() != requestSeen)
    {
        requestSeen = shownTrack->editRequestNumber();
        setRollEdits(withoutDefaults(shownTrack->edits()));
        refresh();
    }
    return otherTake;
}

void EditModel::takeIn(const std::shared_ptr<const AnalysisResult>& result)
{
    const auto old = shown;
    shown = result;
    syllablesSeen = shownTrack->currentSyllables();
    syllables = belonging(syllablesSeen, result.get());
    handedSyllables = nullptr;

    auto& history = shownTrack->history();
    if (result != nullptr && !sameTake(history.base().get(), result.get()))
    {
        // A new take: its history starts with it, as it stands.
        history.restart(result);
        pushUndo(*shownTrack, UndoStep { result, syllables, withoutDefaults(shownTrack->edits()), {}, {}, -1 });
    }
    else
    {
        // The track adopted the notes of a step again as a new object (with
        // the take's pictures, once drawn): the steps that held the old
        // object hold this state, or a commit that changes nothing would be
        // recorded as a change and undo would rebuild the take for nothing,
        // from a step without the syllables that came since. The old object
        // is the one shown, or, when the model shows the track afresh (the
        // window opened again, the track shown again after another), the
        // one of the step in place: the pictures may have come meanwhile.
        const auto inPlace = history.empty() ? nullptr : history.at(history.index()).result;
        for (const auto& was : { old, inPlace })
            if (was != result && sameNotesState(was.get(), result.get()))
                history.replaceResult(was, result);
    }
    history.takeSyllables(syllables);

    // The selection stays on the notes that are still there, unchanged.
    auto kept = selectionStillThere(old.get(), result.get(), selected);
    requestSeen = shownTrack->editRequestNumber();
    setRollEdits(withoutDefaults(shownTrack->edits()));
    setRollSelection(std::move(kept));
    refresh();
}

void EditModel::takeInSyllables()
{
    // The window's tick never waits: a lock held right now leaves them to
    // the next sync (every command reads the track again itself).
    std::shared_ptr<const Syllables> now;
    if (!shownTrack->tryCurrentSyllables(now) || now == syllablesSeen)
        return;
    syllablesSeen = now;
    if (auto mine = belonging(std::move(now), shown.get()))
    {
        syllables = mine;
        shownTrack->history().takeSyllables(mine);
    }
}

std::shared_ptr<const Syllables> EditModel::shownSyllables() const
{
    if (shownTrack == nullptr)
        return nullptr;
    if (auto now = belonging(shownTrack->currentSyllables(), shown.get()))
        return now;
    return syllables;
}

void EditModel::setSelection(std::vector<int> notes)
{
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    selected = std::move(notes);
    refresh();
}

void EditModel::setRollEdits(std::map<int, NoteEdit> edits)
{
    rollEdits = std::move(edits);
    if (showEdits)
        showEdits(rollEdits);
}

void EditModel::setRollSelection(std::vector<int> notes)
{
    selected = std::move(notes);
    if (showSelection)
        showSelection(selected);
}

void EditModel::refresh()
{
    if (refreshForSelection)
        refreshForSelection();
}

//==============================================================================
void EditModel::applyEdits(const std::map<int, NoteEdit>& edits, bool commit)
{
    if (shownTrack == nullptr || syncWithTrack())
        return;
    auto kept = withoutDefaults(edits);
    setRollEdits(kept);
    handEdits(kept);
    if (commit)
        pushUndo(*shownTrack, UndoStep { shown, syllables, std::move(kept), selected, {}, -1 });
    refresh();
}

std::vector<int> EditModel::notesToEdit() const
{
    if (!selected.empty())
        return selected;
    std::vector<int> all;
    if (shown != nullptr)
        for (size_t i = 0; i < shown->notes.size(); ++i)
            all.push_back(static_cast<int>(i));
    return all;
}

std::map<int, NoteEdit> EditModel::editsForSelection(const std::function<void(NoteEdit&, int)>& fn) const
{
    auto edits = rollEdits;
    for (const int note : notesToEdit())
        fn(edits[note], note);
    return edits;
}

//==============================================================================
bool EditModel::pushUndo(EditTrack& track, UndoStep&& step)
{
    step.voices = track.voices();
    step.scale = track.scale();
    const auto pushed = track.history().push(std::move(step));
    if (pushed != EditHistory::Pushed::added && pushed != EditHistory::Pushed::restarted)
        return false;
    track.projectChanged();
    return true;
}

void EditModel::stepHistory(bool redo)
{
    if (shownTrack == nullptr || syncWithTrack())
        return;
    auto& track = *shownTrack;
    UndoStep* target = track.history().step(redo);
    if (target == nullptr)
        return;
    track.projectChanged();

    track.setScale(target->scale);
    if (!sameVoices(track.voices(), target->voices))
    {
        track.setVoices(target->voices);
        if (refreshHarmonies)
            refreshHarmonies();
    }

    if (target->result == nullptr || target->result == shown)
    {
        setRollEdits(target->edits);
        handEdits(target->edits);
    }
    else
    {
        // Same take: the notes come back, the words and drawings gathered
        // since stay.
        std::shared_ptr<AnalysisResult> result;
        if (sameTake(shown.get(), target->result.get()))
        {
            result = std::make_shared<AnalysisResult>(*shown);
            result->notes = target->result->notes;
            result->sungStarts = target->result->sungStarts;
            result->sungEnds = target->result->sungEnds;
            result->separation = target->result->separation;
            result->notesEdited = target->result->notesEdited;
        }
        else
            result = std::make_shared<AnalysisResult>(*target->result);
        // The syllables the step comes back with. The track's own, where
        // they were made for these very notes (the step's may be older).
        // Else the step's, as far as nothing was heard since they were made:
        // neither words heard further nor syllables the track made further
        // since, from the words or from the per-note phones where no words
        // were heard. Otherwise none: the track lays the words it holds on
        // the step's notes afresh, as for any result handed over without
        // syllables, and the history's steps of that result take them then.
        const auto heardNow = sameTake(shown.get(), result.get()) ? belonging(track.currentSyllables(), shown.get())
                                                                  : std::shared_ptr<const Syllables>();
        const Syllables* from = nullptr;
        if (heardNow != nullptr && sameNoteTimes(shown->notes, result->notes))
            from = target->syllables != nullptr && heardFurther(*target->syllables, *heardNow) ? target->syllables.get()
                                                                                               : heardNow.get();
        else if (target->syllables != nullptr && !heardSince(track.wordsHeard(), result->id, *target->syllables) &&
                 (heardNow == nullptr || !heardFurther(*heardNow, *target->syllables)))
            from = target->syllables.get();
        std::shared_ptr<Syllables> newSyllables;
        if (from != nullptr)
        {
            newSyllables = std::make_shared<Syllables>(*from);
            newSyllables->result = result.get();
        }
        // The step is the track's result from now on, so pushing the same
        // state again finds it unchanged.
        target->result = result;
        target->syllables = newSyllables;
        handOver(result, newSyllables, target->edits, target->selection);
    }
    refresh();
}

void EditModel::handEdits(std::map<int, NoteEdit> edits)
{
    // Until the track adopts the result the model handed it, its renderer
    // still sings the old notes, and the adoption would put the edits handed
    // with that result in place of any given since: they go with the result,
    // with the syllables the track holds for it now (the words stage may have
    // made newer ones for it since it was handed).
    if (shown != nullptr && shownTrack->currentResult() != shown)
    {
        std::shared_ptr<Syllables> with = handedSyllables;
        if (const auto now = belonging(shownTrack->currentSyllables(), shown.get()))
            with = std::make_shared<Syllables>(*now);
        shownTrack->setResult(shown, std::move(with), std::move(edits));
    }
    else
        shownTrack->setEdits(std::move(edits));
    requestSeen = shownTrack->editRequestNumber();
}

void EditModel::handOver(std::shared_ptr<const AnalysisResult> result, std::shared_ptr<Syllables> newSyllables,
                         std::map<int, NoteEdit> newEdits, std::vector<int> newSelection)
{
    shown = result;
    syllables = newSyllables;
    handedSyllables = newSyllables;
    setRollEdits(newEdits);
    setRollSelection(std::move(newSelection));
    shownTrack->setResult(std::move(result), std::move(newSyllables), std::move(newEdits));
}

//==============================================================================
void EditModel::applyNoteOps(const noteops::Operation& op)
{
    if (shownTrack == nullptr || syncWithTrack() || shown == nullptr)
        return;
    const auto result = shown;
    // The syllables as the track holds them now: the words stage publishes
    // them after the notes, and again as it hears more.
    const auto heard = belonging(shownTrack->currentSyllables(), result.get());
    auto entries = noteops::noteEntries(*result, heard.get(), rollEdits, selected);
    const auto frames = static_cast<size_t>(result->length / noteops::kFrameSeconds) + 2;
    const auto pitch = RetunerCore::framePitch(*result, frames);
    if (!op(entries, pitch))
        return;

    auto out = noteops::rebuildFromEntries(std::move(entries), *result, heard.get());
    out.result->notesEdited = true;
    pushUndo(*shownTrack, UndoStep { out.result, out.syllables, out.edits, out.selection, {}, -1 });
    handOver(out.result, out.syllables, std::move(out.edits), std::move(out.selection));
    refresh();
}

void EditModel::adoptRebuilt(noteops::Rebuilt out, bool commit)
{
    if (shownTrack == nullptr || out.result == nullptr)
        return;
    if (commit)
        pushUndo(*shownTrack, UndoStep { out.result, out.syllables, out.edits, out.selection, {}, -1 });
    handOver(out.result, out.syllables, std::move(out.edits), std::move(out.selection));
    refresh();
}

std::vector<std::pair<double, double>> EditModel::selectedSpans() const
{
    if (shown == nullptr)
        return {};
    return noteops::selectedSpans(*shown, selected);
}

void EditModel::splitNote(int note, double seconds)
{
    applyNoteOps([=](auto& entries, const auto& pitch) { return noteops::split(entries, pitch, note, seconds); });
}

void EditModel::joinSelectedNotes()
{
    applyNoteOps([](auto& entries, const auto& pitch) { return noteops::join(entries, pitch); });
}

void EditModel::removeSelectedNotes()
{
    applyNoteOps([](auto& entries, const auto&) { return noteops::remove(entries); });
}

void EditModel::setNoteSpan(int note, double start, double end)
{
    applyNoteOps([=](auto& entries, const auto&) { return noteops::span(entries, note, start, end); });
}

void EditModel::shiftSelectedNotes(double seconds)
{
    applyNoteOps([=](auto& entries, const auto&) { return noteops::shift(entries, seconds); });
}

void EditModel::drawNote(double start, double end, double midiPitch)
{
    applyNoteOps(
        [=](auto& entries, const auto& pitch) { return noteops::draw(entries, pitch, start, end, midiPitch); });
}

//==============================================================================
void EditModel::editNotes(const std::function<void(NoteEdit&, int)>& fn, bool commit)
{
    // The roll's edits are copied only after the model took in what the
    // track holds now: edits set on it since the last look (by another
    // window over the same track) would otherwise be handed back as the
    // copy had them.
    if (shownTrack == nullptr || syncWithTrack())
        return;
    applyEdits(editsForSelection(fn), commit);
}

void EditModel::setValue(double NoteEdit::*field, double value, bool final)
{
    editNotes([&](NoteEdit& e, int) { e.*field = value; }, final);
}

void EditModel::setVibrato(double value, bool final)
{
    setValue(&NoteEdit::vibrato, value, final);
}

void EditModel::setDrift(double value, bool final)
{
    setValue(&NoteEdit::drift, value, final);
}

void EditModel::setCorrection(double value, bool final)
{
    if (shownTrack == nullptr)
        return;
    // The scale the note is corrected under: a later scale change re-targets
    // only the notes stamped with the old one.
    const int32_t scale = shownTrack->scale();
    const auto correct = [&](NoteEdit& e, int) {
        e.correction = value;
        e.scale = scale;
    };
    editNotes(correct, final);
}

void EditModel::setHardTune(bool on)
{
    if (shownTrack == nullptr)
        return;
    constexpr double kFirstSpeedMs = 20.0;
    const int32_t scale = shownTrack->scale();
    const auto tune = [&](NoteEdit& e, int) {
        if (on && !e.hardTune && e.speed == 0.0)
            e.speed = kFirstSpeedMs;
        if (!on)
        {
            e.speed = 0.0;
            e.humanize = 0.0;
        }
        e.hardTune = on;
        e.scale = scale;
    };
    editNotes(tune, true);
}

void EditModel::setFormant(double value, bool final)
{
    setValue(&NoteEdit::formant, value, final);
}

void EditModel::setLevel(double value, bool final)
{
    setValue(&NoteEdit::level, value, final);
}

void EditModel::setLevelEven(double value, bool final)
{
    setValue(&NoteEdit::levelEven, value, final);
}

void EditModel::setFadeIn(double value, bool final)
{
    setValue(&NoteEdit::fadeIn, value, final);
}

void EditModel::setFadeOut(double value, bool final)
{
    setValue(&NoteEdit::fadeOut, value, final);
}

void EditModel::resetSelectedEdits()
{
    if (shownTrack == nullptr || syncWithTrack())
        return;
    auto edits = rollEdits;
    for (const int note : notesToEdit())
        edits.erase(note);
    applyEdits(edits, true);
}

void EditModel::rollEdited(const std::map<int, NoteEdit>& edits, bool commit)
{
    if (commit)
        applyEdits(edits, true);
}

void EditModel::setSibilants(double value, bool final)
{
    setValue(&NoteEdit::sibilants, value, final);
}

void EditModel::setBreaths(double value, bool final)
{
    setValue(&NoteEdit::breaths, value, final);
}

void EditModel::setSpeed(double value, bool final)
{
    setValue(&NoteEdit::speed, value, final);
}

void EditModel::setHumanize(double value, bool final)
{
    setValue(&NoteEdit::humanize, value, final);
}

void EditModel::setAddVibrato(double value, bool final)
{
    setValue(&NoteEdit::addVibrato, value, final);
}

void EditModel::setVibratoRate(double value, bool final)
{
    setValue(&NoteEdit::vibratoRate, value, final);
}

void EditModel::softenSibilantsAndBreaths()
{
    constexpr double kSoftenDb = -12.0;
    const auto soften = [](NoteEdit& e, int) {
        e.sibilants = kSoftenDb;
        e.breaths = kSoftenDb;
    };
    editNotes(soften, true);
}

//==============================================================================
bool EditModel::setScale(int32_t code)
{
    if (shownTrack == nullptr || !trackscale::isValidScaleCode(code))
        return false;
    syncWithTrack();
    auto& track = *shownTrack;
    const int32_t old = track.scale();
    if (code != old)
    {
        track.setScale(code);
        int changed = 0;
        auto edits = trackscale::followScale(rollEdits, old, code, changed);
        if (changed > 0)
        {
            setRollEdits(edits);
            handEdits(std::move(edits));
        }
        // A scale change is a change of the project and a step of its own,
        // also when no note follows it: the host must save it, and undo must
        // bring the old scale back.
        const bool told =
            shown != nullptr && pushUndo(track, UndoStep { shown, syllables, rollEdits, selected, {}, -1 });
        if (!told)
            track.projectChanged();
    }
    refresh();
    return true;
}

void EditModel::useTakeKey()
{
    if (const auto key = trackscale::takeKeyCode(shown.get()))
        setScale(*key);
}

void EditModel::correctToScale()
{
    if (shownTrack == nullptr)
        return;
    syncWithTrack();
    if (shownTrack->scale() < 0)
        useTakeKey();
    setCorrection(1.0, true);
}

void EditModel::setSeparation(double value, bool final)
{
    if (!final || shownTrack == nullptr || syncWithTrack() || shown == nullptr)
        return;
    auto next = resplit::resplitTake(*shown, value);
    if (next == nullptr)
        return;
    const auto old = shown;
    auto edits = resplit::carryEdits(old->notes, next->notes, rollEdits);

    // The selection stays on the new notes whose middle lies in a selected note.
    std::vector<int> kept;
    for (size_t i = 0; i < next->notes.size(); ++i)
    {
        const double middle = next->notes[i].start + 0.5 * next->notes[i].length;
        for (const int k : selected)
        {
            if (k < 0 || static_cast<size_t>(k) >= old->notes.size())
                continue;
            const auto& n = old->notes[static_cast<size_t>(k)];
            if (n.start <= middle && middle < n.start + n.length)
            {
                kept.push_back(static_cast<int>(i));
                break;
            }
        }
    }

    std::shared_ptr<const AnalysisResult> result = std::move(next);
    pushUndo(*shownTrack, UndoStep { result, nullptr, edits, {}, {}, -1 });
    handOver(result, nullptr, std::move(edits), std::move(kept));
    refresh();
}

void EditModel::splitAtPlayhead(double timelineSeconds)
{
    if (shown == nullptr)
        return;
    // Not within 20 ms of an end: a split there would leave a sliver.
    constexpr double kEndMargin = 0.02;
    const double t = timelineSeconds - shown->offset;
    for (size_t i = 0; i < shown->notes.size(); ++i)
    {
        const auto& n = shown->notes[i];
        if (n.start + kEndMargin < t && t < n.start + n.length - kEndMargin)
        {
            splitNote(static_cast<int>(i), t);
            return;
        }
    }
}

//==============================================================================
void EditModel::auditionNote(int note, double cents)
{
    if (shownTrack == nullptr)
        return;
    const auto found = rollEdits.find(note);
    NoteEdit trial = found != rollEdits.end() ? found->second : NoteEdit {};
    trial.cents = cents;
    trial.correction = 0.0; // the trial pitch is heard exactly, not pulled to the scale
    shownTrack->audition(note, trial);
}

void EditModel::selectNoteAt(double seconds, double midiPitch)
{
    if (shownTrack == nullptr || shown == nullptr || shownTrack->currentResult() != shown)
        return;

    int best = -1;
    double bestDistance = 0.0;
    for (size_t i = 0; i < shown->notes.size(); ++i)
    {
        const auto& n = shown->notes[i];
        if (!(n.start + shown->offset <= seconds && seconds < n.start + n.length + shown->offset))
            continue;
        const auto edit = rollEdits.find(static_cast<int>(i));
        const double distance =
            std::abs(editedPitch(n, edit != rollEdits.end() ? &edit->second : nullptr).pitch() - midiPitch);
        if (best < 0 || distance < bestDistance)
        {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    setRollSelection(best < 0 ? std::vector<int> {} : std::vector<int> { best });
    refresh();
}
