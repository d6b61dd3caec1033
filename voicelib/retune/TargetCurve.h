#pragma once

// The target pitch curve: the heart of the pitch correction.
//
// Input is the take's pitch per 10 ms output frame (framePitch) and the note
// shapes. Inside each edited note the sung line is taken apart into a slowly
// moving centre, a vibrato and a fast jitter; the note's attack and release
// (scoops into and out of it) are kept as sung. The target is rebuilt from
// those parts with the note's settings, reached at the note's retune speed,
// joined smoothly to its neighbours, and then hard tune, pen lines and the
// formant spread overwrite or extend it. Working in parts rather than on the
// raw line is what lets a correction keep the singer's vibrato and scoops.
//
// Pitch inside is in MIDI semitones; shapes give cents, ms and dB. Frame f is
// time 0.01 * f s. Unvoiced frames (pitch <= 0) never get a target. No state:
// safe from any thread.

#include "voicelib/retune/NoteShape.h"

#include <cstddef>
#include <vector>

namespace voice::retune
{

/** Computes, for n = pitchHz.size() frames (each output is assigned n values):
    - curve: target pitch in Hz (a copy of pitchHz where nothing changes);
    - edited: 1 where the render changes the frame;
    - vibratoKeep: share of the sung vibrato that survives (1 = all);
    - formantShift: semitones;
    - levelChange: dB, fades included.
    Shapes are applied in list order; a later one overrides an earlier one where
    their spans overlap. Bad shape values are repaired, never reported. */
void targetCurve(const std::vector<double>& pitchHz, const std::vector<NoteShape>& shapes,
                 std::vector<double>& curve, std::vector<unsigned char>& edited,
                 std::vector<double>& vibratoKeep, std::vector<double>& formantShift,
                 std::vector<double>& levelChange);

/** targetCurve without the formant and level outputs (the roll's target line,
    MIDI export). */
void targetCurveOnly(const std::vector<double>& pitchHz, const std::vector<NoteShape>& shapes,
                     std::vector<double>& curve, std::vector<unsigned char>& edited,
                     std::vector<double>& vibratoKeep);

/** The centre line (MIDI) of `count` pitch values: the values themselves for 2
    or fewer, the least-squares line for 3..14, and for 15 or more a smoothed
    line with the vibrato (3.5..8 Hz, slowly varying depth and phase) taken out
    first. When `vibrato` is given it receives the vibrato component (zeros
    below 15 values). */
std::vector<double> splitVibrato(const double* pitch, size_t count, std::vector<double>* vibrato);

} // namespace voice::retune
