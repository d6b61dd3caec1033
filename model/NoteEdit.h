#pragma once

// The edit record of one note. The edits of a take live in a
// std::map<int, NoteEdit> keyed by note index; a record equal to the defaults
// (isDefault) is never stored there, so a note without an entry is sung as
// transcribed.
//
// Standard library only: the render engine reads these records, and so do the
// editor, the edit history and the project state.

#include <cstdint>
#include <vector>

struct NoteEdit
{
    double cents = 0.0;           // pitch offset of the whole note, cents; -4800..4800
    double vibrato = 1.0;         // factor on the sung vibrato; 0..4
    double drift = 1.0;           // factor on the slow wandering about the note's centre; 0..4
    double correction = 0.0;      // how far the centre is pulled onto its scale note; 0..1
    int32_t scale = -1;           // ScaleCode the correction or hard tune was set under; -1 = chromatic
    double formant = 0.0;         // formant shift, semitones; -12..12
    double level = 0.0;           // gain, dB; -60..24
    double speed = 0.0;           // retune speed, ms (0 = at once); 0..2000
    double humanize = 0.0;        // held notes reach the pitch more slowly; 0..1
    double addVibrato = 0.0;      // depth of added vibrato, cents either side; 0..400
    double vibratoRate = 5.5;     // rate of the added vibrato, Hz; 0.5..20
    double levelEven = 0.0;       // evening towards the phrase's typical level; 0..1
    double sibilants = 0.0;       // gain on the note's sibilants, dB; -60..24
    double breaths = 0.0;         // gain on the breaths before the note, dB; -60..24
    double fadeIn = 0.0;          // fade-in length, ms; 0..10000
    double fadeOut = 0.0;         // fade-out length, ms; 0..10000
    double marginBefore = 0.0;    // seconds the render span starts before the note; 0..0.5, never saved
    double marginAfter = 0.0;     // seconds the render span reaches past the note's end; 0..0.5, never saved
    std::vector<float> penLine;   // drawn MIDI pitch per 10 ms take frame, NaN = not drawn; 0..140
    int32_t penStart = 0;         // take frame (10 ms) of penLine[0]
    std::vector<float> speedLine; // drawn retune speed, ms per 10 ms take frame, NaN = not drawn; 0..2000
    int32_t speedStart = 0;       // take frame (10 ms) of speedLine[0]
    bool hardTune = false;        // the pitch snaps to the scale frame by frame

    // True when the record changes nothing that is heard. The scale code, the
    // margins and the two start frames are not looked at: a record that only
    // differs in those is dropped. A NaN in a tested value makes it non-default.
    bool isDefault() const;

    // Equality over all 23 fields. Scalars by value, so a NaN scalar equals
    // nothing (itself included); the curves by length and then sample by
    // sample, where two NaN samples (undrawn frames) count as equal.
    bool operator==(const NoteEdit& other) const;
};

// A copy with every value brought into its valid range and every value that is
// not a finite number replaced by the field's default. Curve samples outside
// their range (or infinite) become NaN, i.e. undrawn. The start frames and the
// hard tune flag are copied as they are. Never fails.
NoteEdit clampNoteEdit(const NoteEdit& edit);

// The three values that place a note's pitch, brought into range exactly as
// clampNoteEdit brings them, without copying the curves: for readers that need
// only the pitch (editedPitch).
struct NotePitchEdit
{
    double cents = 0.0;      // -4800..4800
    double correction = 0.0; // 0..1
    int32_t scale = -1;      // a ScaleCode, -1..0x1FFFFFF
};
NotePitchEdit clampPitchEdit(const NoteEdit& edit);
