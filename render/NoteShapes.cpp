// The Retuner's note shapes: the edit records of a take resolved against its
// transcription into the shapes the target curve reads. The level evening
// and the speed table are the voice library's (voicelib/retune/NoteShape.h);
// this file reads the app's records (the result, the edits, the scale code).

#include "render/RetunerCore.h"

#include "model/AnalysisResult.h"
#include "model/EditedPitch.h"

#include <algorithm>
#include <cmath>

// Returns one shape for each edit that points at an existing note and changes something, in
// ascending note order because the map is sorted. levelDb may be null, which leaves level evening
// out.
std::vector<voice::retune::NoteShape> RetunerCore::noteShapes(const AnalysisResult& result,
                                                              const std::map<int, NoteEdit>& edits,
                                                              const std::vector<double>* levelDb)
{
    const auto& notes = result.notes;

    std::vector<double> levels, typical;
    // Pitch mapping and note levels are worked out for the whole take, so they are skipped unless
    // some edit asks for evening.
    const bool evening = levelDb != nullptr && std::any_of(edits.begin(), edits.end(), [](const auto& entry) {
                             return entry.second.levelEven != 0.0;
                         });
    if (evening)
    {
        levels = voice::retune::noteLevels(notes, framePitch(result, levelDb->size()), *levelDb);
        typical = voice::retune::typicalLevels(notes, levels);
    }

    std::vector<voice::retune::NoteShape> shapes;
    for (const auto& [index, edit] : edits)
    {
        // Clamped before the default test, so an edit that clamping brings back to the defaults
        // gets no shape.
        const NoteEdit e = clampNoteEdit(edit);
        if (index < 0 || static_cast<size_t>(index) >= notes.size())
            continue;
        if (e.isDefault())
            continue;
        const size_t n = static_cast<size_t>(index);
        const auto& note = notes[n];

        voice::retune::NoteShape shape;
        shape.start = note.start - e.marginBefore;
        shape.end = note.start + note.length + e.marginAfter;

        const EditedPitch pitch = editedPitch(note, &e);
        shape.shift = pitch.cents();
        shape.vibrato = e.vibrato;
        shape.drift = e.drift;
        shape.formant = e.formant;
        shape.level = e.level;
        shape.fadeIn = e.fadeIn;
        shape.fadeOut = e.fadeOut;
        shape.humanize = e.humanize;
        shape.addVibrato = e.addVibrato;
        shape.vibratoRate = e.vibratoRate;

        // Moves the note towards its typical level: at -30 against -20 with levelEven 0.5 it adds
        // 5 dB. A NaN level has to be kept out, since clamp would pass it on into the shape.
        if (e.levelEven != 0.0 && evening && !std::isnan(levels[n]) && !std::isnan(typical[n]))
            shape.level += std::clamp(e.levelEven * (typical[n] - levels[n]), -18.0, 18.0);

        // The last note has no successor, so its next start is set 0.3 past its end, margins not
        // counted.
        shape.nextStart = n + 1 < notes.size() ? notes[n + 1].start : note.start + note.length + 0.3;

        shape.speed = voice::retune::internalSpeed(e.speed);
        shape.speedLine.reserve(e.speedLine.size());
        for (float v : e.speedLine)
            shape.speedLine.push_back(voice::retune::internalSpeed(static_cast<double>(v)));
        shape.speedStart = e.speedStart;
        shape.penLine.assign(e.penLine.begin(), e.penLine.end());
        shape.penStart = e.penStart;

        // A drawn pen line takes precedence over hard tune, and the shape then keeps the full
        // shift set above.
        if (e.hardTune && e.penLine.empty())
        {
            shape.hardTune = true;
            // The target curve snaps frame by frame instead of pulling the whole note.
            shape.shift = pitch.offsetCents;
            // A negative scale leaves both masks at the shape's own defaults.
            if (e.scale >= 0)
            {
                shape.keptNotes = 0;
                // Bit 24 marks a packed value with two 12-bit masks: 0x1005091 gives scaleNotes
                // 0x091 and keptNotes 0x005. Without that bit the value goes through scaleMask and
                // keptNotes stays 0.
                if (e.scale & 0x1000000)
                {
                    shape.scaleNotes = e.scale & 0xfff;
                    shape.keptNotes = (e.scale >> 12) & 0xfff;
                }
                else
                {
                    shape.scaleNotes = voice::retune::scaleMask(e.scale);
                }
            }
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}
