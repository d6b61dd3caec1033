/*
 * Edits a track's harmony voices on a copy: the whole list is fetched from the track, changed and
 * given back through handOver, so no voices are kept here. Changes to one existing voice pass
 * through changeVoice, which checks the index; adding, replacing, removing and the shared
 * character work on the list directly. Choices for a single note meet in setVoiceNote, which turns
 * the note's index into a key before storing it. During a drag the track gets new voices without a
 * history step, and the final call records one.
 */
#include "editing/HarmonyCommands.h"

#include "editing/TrackScale.h"
#include "model/EditedPitch.h"
#include "model/ScaleFunctions.h"

#include <algorithm>
#include <cmath>

std::vector<HarmonyVoice> HarmonyCommands::voices() const
{
    return model.track() != nullptr ? model.track()->voices() : std::vector<HarmonyVoice> {};
}

bool HarmonyCommands::inRange(int voice) const
{
    return model.track() != nullptr && voice >= 0 && static_cast<size_t>(voice) < model.track()->voices().size();
}

void HarmonyCommands::handOver(std::vector<HarmonyVoice> newVoices, bool commit)
{
    auto* track = model.track();
    if (track == nullptr)
        return;
    // The track must hold the new voices before pushUndo runs, because pushUndo puts the track's
    // voices into the step; pushed first, the step would record the old ones.
    track->setVoices(std::move(newVoices));
    if (commit)
        model.pushUndo(*track,
                       UndoStep {
                           model.shownResult(), model.shownSyllables(), model.edits(), model.selection(), {}, -1 });
    if (model.refreshHarmonies)
        model.refreshHarmonies();
}

void HarmonyCommands::changeVoice(int voice, const std::function<void(HarmonyVoice&)>& change, bool commit)
{
    if (!inRange(voice))
        return;
    // `change` edits a copy, so the track sees nothing until handOver, and then the finished voice
    // at once.
    auto all = voices();
    change(all[static_cast<size_t>(voice)]);
    handOver(std::move(all), commit);
}

bool HarmonyCommands::addVoice(int interval)
{
    if (model.track() == nullptr)
        return false;
    auto all = voices();
    if (all.size() >= harmony::kMaxVoices)
        return false;
    // newVoice reads the list as it was before this voice joins. With no spans to give it, the
    // voice sings every note.
    all.push_back(harmony::newVoice(all, interval, model.selectedSpans()));
    handOver(std::move(all), true);
    return true;
}

void HarmonyCommands::applyHarmonySet(const harmony::HarmonySet& set)
{
    if (model.track() == nullptr)
        return;
    std::vector<HarmonyVoice> all(set.voices.begin(), set.voices.end());
    for (auto& v : all)
        v.spans = model.selectedSpans();
    handOver(std::move(all), true);
}

void HarmonyCommands::removeVoice(int voice)
{
    if (!inRange(voice))
        return;
    auto all = voices();
    // Later voices move down one index: removing voice 1 of four turns voices 2 and 3 into 1 and
    // 2.
    all.erase(all.begin() + voice);
    handOver(std::move(all), true);
}

void HarmonyCommands::setVoiceInterval(int voice, int interval)
{
    changeVoice(
        voice,
        [interval](HarmonyVoice& v) {
        v.interval = interval;
        // A note's own interval wins over the voice's, so notes with one would otherwise ignore
        // the new choice. Taken-out notes stay out.
        v.noteIntervals.clear();
        },
        true);
}

void HarmonyCommands::onlySelectedNotes(int voice)
{
    // Without this return, an empty selection would store empty spans, which mean every note.
    if (model.selection().empty())
        return;
    changeVoice(
        voice,
        [spans = model.selectedSpans()](HarmonyVoice& v) {
        v.spans = spans;
        // Taken-out keys are tested before spans, so a selected note taken out earlier would
        // otherwise stay silent.
        v.takenOut.clear();
        },
        true);
}

void HarmonyCommands::everyNote(int voice)
{
    changeVoice(
        voice,
        [](HarmonyVoice& v) {
        v.spans.clear();
        v.takenOut.clear();
        },
        true);
}

void HarmonyCommands::toggleMute(int voice)
{
    changeVoice(
        voice, [](HarmonyVoice& v) { harmony::toggleMute(v); }, true);
}

void HarmonyCommands::toggleSolo(int voice)
{
    changeVoice(
        voice, [](HarmonyVoice& v) { harmony::toggleSolo(v); }, true);
}

void HarmonyCommands::setPan(int voice, double value, bool final)
{
    changeVoice(
        voice, [value](HarmonyVoice& v) { v.pan = value; }, final);
}

void HarmonyCommands::setFormant(int voice, double value, bool final)
{
    changeVoice(
        voice, [value](HarmonyVoice& v) { v.formant = value; }, final);
}

void HarmonyCommands::setLevel(int voice, double value, bool final)
{
    changeVoice(
        voice, [value](HarmonyVoice& v) { v.level = value; }, final);
}

void HarmonyCommands::setCharacter(double value, bool final)
{
    if (model.track() == nullptr)
        return;
    auto all = voices();
    // Written to the whole list because the voices of a track share one character.
    for (auto& v : all)
        v.character = value;
    handOver(std::move(all), final);
}

int HarmonyCommands::voiceNoteInterval(int voice, int note) const
{
    return harmony::voiceNoteInterval(voices(), voice, model.shownResult().get(), note);
}

void HarmonyCommands::setVoiceNote(int voice, int note, std::optional<int> interval, bool takeOut)
{
    const auto& result = model.shownResult();
    if (note < 0 || result == nullptr)
        return;
    // Stored by key and not by index, so the choice follows the sung audio when a new
    // transcription numbers the notes differently.
    const auto key = harmonyNoteKey(*result, static_cast<size_t>(note));
    if (!key.has_value())
        return;
    // The lambda may capture by reference since changeVoice runs it before returning.
    changeVoice(
        voice, [&](HarmonyVoice& v) { harmony::setNoteChoice(v, *key, interval, takeOut); }, true);
}

void HarmonyCommands::setVoiceNotePitch(int voice, int note, double pitch)
{
    if (!inRange(voice))
        return;
    auto* track = model.track();
    const auto& result = model.shownResult();
    // The placeholder 60 never reaches a voice: without a result or with a bad index, setVoiceNote
    // drops the choice.
    int lead = 60;
    if (result != nullptr && note >= 0 && static_cast<size_t>(note) < result->notes.size())
    {
        // The voice's interval counts from where the lead note sounds.
        const auto edits = track->edits();
        const auto e = edits.find(note);
        lead = static_cast<int>(std::round(
            editedPitch(result->notes[static_cast<size_t>(note)], e != edits.end() ? &e->second : nullptr).pitch()));
    }
    // A chromatic track counts its intervals in the take's own key.
    int key = track->scale();
    if (const auto takeKey = trackscale::takeKeyCode(result.get()); key < 0 && takeKey.has_value())
        key = *takeKey;
    const int target = static_cast<int>(std::round(pitch));
    // With lead 60 in C major, a pitch of 64.3 rounds to 64 and gives interval 2. The interval in
    // use now only decides between equally near notes.
    setVoiceNote(voice, note, harmony::intervalForPitch(lead, voiceNoteInterval(voice, note), key, target), false);
}

void HarmonyCommands::nudgeVoiceNote(int voice, int note, int steps)
{
    // Held to the range intervalForPitch searches: 8 nudged by 3 gives 9.
    setVoiceNote(voice, note, std::clamp(voiceNoteInterval(voice, note) + steps, -9, 9), false);
}

void HarmonyCommands::takeNoteOutOfVoice(int voice, int note)
{
    setVoiceNote(voice, note, std::nullopt, true);
}
