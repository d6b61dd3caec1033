#pragma once

// The commands that change a track's harmony voices: adding a voice or a
// preset set, the voice menu's choices, mute and solo, the values of the
// voice rows, the character of all voices, and the per-note choices made on
// the roll's harmony notes. Each works on the edit model's shown track,
// hands the track its new voices (their version rises and the processor
// renders them again), pushes one history step when it commits, and ends by
// calling the model's refreshHarmonies slot.
//
// A voice or note index out of range does nothing.
//
// Threads: [[ message_thread ]] throughout.

#include "editing/EditModel.h"
#include "editing/HarmonyVoice.h"

#include <functional>
#include <optional>

class HarmonyCommands
{
public:
    explicit HarmonyCommands(EditModel& model) : model(model) {}

    std::vector<HarmonyVoice> voices() const;

    /** The one path for changing an existing voice; commit false while a
        control is dragged, true once at its end. */
    void changeVoice(int voice, const std::function<void(HarmonyVoice&)>& change, bool commit);

    /** A fifth voice is refused (false). The new voice sings the selected notes. */
    bool addVoice(int interval);
    /** The set's two voices in place of all voices, singing the selected notes. */
    void applyHarmonySet(const harmony::HarmonySet& set);
    void removeVoice(int voice);

    // The voice menu.
    void setVoiceInterval(int voice, int interval); ///< per-note intervals dropped
    void onlySelectedNotes(int voice);              ///< the selection's spans; taken-out notes back
    void everyNote(int voice);                      ///< no spans, no taken-out notes

    void toggleMute(int voice);
    void toggleSolo(int voice);
    void setPan(int voice, double value, bool final);
    void setFormant(int voice, double value, bool final);
    void setLevel(int voice, double value, bool final);
    /** Every voice's character. */
    void setCharacter(double value, bool final);

    // Per note of the shown result.
    int voiceNoteInterval(int voice, int note) const;
    void setVoiceNote(int voice, int note, std::optional<int> interval, bool takeOut);
    /** The interval that lands the note nearest `pitch` (MIDI). */
    void setVoiceNotePitch(int voice, int note, double pitch);
    void nudgeVoiceNote(int voice, int note, int steps);
    void takeNoteOutOfVoice(int voice, int note);

private:
    void handOver(std::vector<HarmonyVoice> voices, bool commit);
    bool inRange(int voice) const;

    EditModel& model;
};
