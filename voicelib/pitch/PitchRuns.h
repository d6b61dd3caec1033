#pragma once

// The confidently voiced part of a finished pitch line cut into runs of
// (time, MIDI pitch) points for drawing as line segments. A run breaks where
// the voice stops for more than 1.5 hops + 80 ms or jumps by more than a
// semitone between neighbouring points; runs of fewer than 3 points are
// dropped as specks.

#include "voicelib/notes/VoiceTypes.h"

#include <vector>

namespace voice
{

/** Runs of the frames with f0 > 0 and confidence >= `threshold`, each a
    vector of alternating time (s, to 1 ms) and MIDI pitch (to 0.01). The
    transcriptions use the threshold 0.45. */
std::vector<std::vector<double>> pitchRuns(const Line& line, double threshold);

} // namespace voice
