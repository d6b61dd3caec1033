#pragma once

// The pitch a note sounds at after its edit: one rule for every place that
// asks (the render's note shapes, the edited notes the guide voice sings, the
// harmony voices' lead notes, the MIDI export, the roll), so that what is
// drawn, exported and harmonised is what the render plays.
//
// The edit's offset moves the note by its cents; the correction then pulls the
// moved pitch that fraction of the way onto its scale note (snapToScale of the
// edit's scale code). Hard tune without a drawn line snaps every frame of the
// note onto the scale, so the note as a whole sounds at its scale note: it
// counts as a full correction. The edit's values are read in their range
// (clampPitchEdit, the rules of clampNoteEdit), as the render reads them, so a
// value out of range or not a number moves nothing the render does not move.
//
// A drawn pen line is not folded in: it replaces the pitch frame by frame
// where it is drawn, and leaves the rest of the note to this rule.
//
// Pure: no state, no locks, no allocation; safe from any thread.

#include "model/NoteEdit.h"
#include "voicelib/notes/VoiceTypes.h"

struct EditedPitch
{
    double sung = 0.0;        // MIDI: the note's sung pitch, or its key where the sung pitch is missing (0)
    double offsetCents = 0.0; // the edit's offset, cents, clamped to -4800..4800; 0 without an edit
    double correction = 0.0;  // the pull onto the scale, 0..1: the edit's, clamped; 1 under hard tune without a line
    double scaleNote = 0.0;   // MIDI: where a full correction pulls the offset pitch (sung + offsetCents / 100)
    double pullCents = 0.0;   // cents the correction adds: correction x (scaleNote - offset pitch) x 100

    // The whole change, cents: the offset plus the pull.
    double cents() const { return offsetCents + pullCents; }
    // The MIDI pitch the note sounds at.
    double pitch() const { return sung + cents() / 100.0; }
};

// The edited pitch of `note` under `edit`; a null edit (the note has no entry
// in the edit map) leaves the note as sung. Never fails.
EditedPitch editedPitch(const voice::Note& note, const NoteEdit* edit);
