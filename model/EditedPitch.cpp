#include "model/EditedPitch.h"

#include "model/ScaleFunctions.h"

EditedPitch editedPitch(const voice::Note& note, const NoteEdit* edit)
{
    // Only the three pitch values are copied and clamped: the copy carries no
    // curves, so nothing is allocated. No edit reads as the default record.
    NoteEdit pitchPart;
    if (edit != nullptr)
    {
        pitchPart.cents = edit->cents;
        pitchPart.correction = edit->correction;
        pitchPart.scale = edit->scale;
    }
    const NoteEdit e = clampNoteEdit(pitchPart);

    EditedPitch out;
    // A note read back from a project that stored no sung pitch has 0 there;
    // its key is the best guess of where it was sung.
    out.sung = note.pitch != 0.0 ? note.pitch : static_cast<double>(note.key);
    out.offsetCents = e.cents;
    out.correction = e.correction;
    const double moved = out.sung + e.cents / 100.0;
    out.scaleNote = snapToScale(e.scale, moved);
    out.pullCents = e.correction * (out.scaleNote - moved) * 100.0;
    return out;
}
