#pragma once

// Decoding a pitch posterior (360 bins a frame, frame-major) into the f0 and
// confidence of a pitch line. A frame is voiced when it is loud enough and its
// strongest bin reaches the threshold; voiced frames with consecutive indices
// form runs, each decoded on its own by a Viterbi path whose steps between
// neighbouring frames are limited to `jump` bins and cost `penalty` a bin (so
// the line follows the voice, not a momentary octave error). The f0 of a frame
// is the posterior-weighted centroid of the nine bins around the path's bin,
// finer than the 20-cent bins.

#include "voicelib/notes/VoiceTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice
{

/** Decoding settings; the values below are the ones every caller uses. */
struct LineDecode
{
    double rmsFloor = 0.005; ///< frames with rms below it stay unvoiced
    int32_t jump = 12;       ///< largest step between neighbouring frames, bins (240 cents)
    double penalty = 0.28;   ///< cost of each bin of a step, natural-log units of the posterior
};

/** Writes f0 and confidence of the voiced frames of `line` from `posterior`
    (line.frames.size() x 360 values); other frames are left untouched. The
    context model's posterior is decoded with threshold 0.1, the pitch
    model's with 0.3. */
void decodeLine(const std::vector<float>& posterior, Line& line, const LineDecode& decode, double threshold);

/** The best path of bins (0..359, one per frame) through `frames` rows of 360
    posterior values; ties go to the lowest bin. Empty for 0 frames. */
std::vector<int> viterbiLine(const float* posterior, size_t frames, int jump, double penalty);

} // namespace voice
