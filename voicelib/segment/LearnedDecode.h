#pragma once

// Notes from a learned segmenter's per-frame probabilities (onset, offset,
// inside, 10 ms frames) and the pitch line.
//
// Notes start at peaks of the onset probability (above a fixed threshold, or
// one derived from the take's own onset peaks so that a timid model still
// splits), where the inside probability rises, and at steps of the sung pitch
// inside a held note that the onset model only half saw; they end at a peak of
// the offset probability, where the inside probability falls, or at the next
// start. Each note gets the median pitch of its settled frames and a velocity
// from its level relative to the take's loud notes. Thresholds work in single
// precision, as the models' outputs do.

#include "voicelib/notes/VoiceTypes.h"

#include <string>
#include <vector>

namespace voice
{

/** The decoder's set-up: the "decode" object of "segmenter.json" or
    "segmenter-ctx.json" (keys are the field names). The defaults are only a
    starting point for a caller without a file. */
struct LearnedDecode
{
    double onset = 0.5;     ///< onset probability of a start peak; with adaptive, the adaptive threshold's upper bound
    double inside = 0.5;    ///< a frame is inside a note from this inside probability on
    double offset = 0.5;    ///< offset probability of an end peak
    double min_note = 0.05; ///< s, shortest note kept
    double settle = 0.03;   ///< s after a start that the pitch median leaves out
    double min_gap = 0.05;  ///< s between two peaks of one kind, and between a start and an inside rise
    bool adaptive = false;  ///< derive the onset threshold from the take
    double alpha = 1.0;     ///< factor on the quantile of the onset peak heights
    double quantile = 0.5;  ///< which quantile of the onset peak heights, 0..1
    double lo = 0.05;       ///< lower bound of the adaptive threshold
};

/** The notes, in start order, of `probs` (3 values a frame of `line`: onset,
    offset, inside). No note starts at a pitch step while the environment
    variable "SORVANE_NO_PITCH_STEPS" is set. Throws "decodeLearned: the
    probabilities and the line differ in frames". */
std::vector<Note> decodeLearned(const std::vector<float>& probs, const Line& line, const LearnedDecode& decode);

/** `decode` scaled by the "Separation" control (0..1; 0.5 leaves it as it is,
    higher values lower the thresholds and so split the take into more notes). */
LearnedDecode withSensitivity(const LearnedDecode& decode, double sensitivity);

/** Reads the "decode" object (and the "adaptive" object, anywhere in the file)
    into `decode`. False when the file cannot be read or is not JSON (nothing
    changed), when it has no "decode" object (nothing changed), when a required
    number is missing (stored as 0), or when a value is out of its range: a
    quantile outside 0..1, a negative or non-finite settle, min_note or min_gap,
    a time too long to count in 10 ms frames, or any non-finite threshold. A
    missing "lo" leaves the field as it was. */
bool readLearnedDecode(const std::string& path, LearnedDecode& decode);

} // namespace voice
