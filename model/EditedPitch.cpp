#include "model/EditedPitch.h"

#include "model/ScaleFunctions.h"

EditedPitch editedPitch(const voice::Note& note, const NoteEdit* edit)
{
    // No edit reads as the default record.
    const NotePitchEdit e = edit != nullptr ? clampPitchEdit(*edit) : NotePitchEdit {};

    EditedPitch out;
    // A note read back from a project that stored no sung pitch has 0 there;
    // its key is the best guess of where it was sung.
    out.sung = note.pitch != 0.0 ? note.pitch : static_cast<double>(note.key);
    out.offsetCents = e.cents;
    out.correction = edit != nullptr && edit->hardTune && edit->penLine.empty() ? 1.0 : e.correction;
    const double moved = out.sung + e.cents / 100.0;
    out.scaleNote = snapToScale(e.scale, moved);
    out.pullCents = out.correction * (out.scaleNote - moved) * 100.0;
    return out;
}
