#pragma once

// Small pure functions for reasoning about a track's scale and the notes of a
// transcription. No state, no locks, no allocation (except noteNeighbours,
// which fills two vectors): safe from any thread, including the audio thread.
//
// A ScaleCode (int32) reads as:
//   negative              chromatic: every semitone is a scale note
//   bit 24 (0x1000000)    custom: bits 0..11 = pitch classes "In",
//                         bits 12..23 = pitch classes "left as sung"
//   0..11                 major key on code % 12 (0 2 4 5 7 9 11)
//   12 and up, no bit 24  natural minor key on code % 12 (0 2 3 5 7 8 10)
// Pitch class 0 is C. Rounding is half away from zero throughout.

#include <cstdint>
#include <vector>

struct AnalysisResult;

// The nearest usable scale note to a MIDI pitch, as a whole number; the pitch
// itself where the scale leaves it alone (its rounded class is left as sung, or
// a custom scale has no usable class). Ties go to the lower note. A pitch that
// is not a finite number comes back unchanged.
double snapToScale(int scaleCode, double pitch);

// The MIDI pitch `steps` scale steps above (positive) or below (negative) the
// given one. Any multiple of seven steps is exactly that many octaves; with no
// usable scale notes, steps count as the intervals of a major scale. A note
// sung off the scale lands on the third/fourth/... that a harmony singer would
// pick. The result saturates at the int range.
int transposeInScale(int pitch, int steps, int scaleCode);

// Per note (in index order), the latest end of all notes that start earlier
// (-1e9 when none) and the start of the note that follows in start order (1e18
// for the last). Both vectors are resized to the number of notes.
void noteNeighbours(const AnalysisResult& result, std::vector<double>& previousEnds, std::vector<double>& nextStarts);
