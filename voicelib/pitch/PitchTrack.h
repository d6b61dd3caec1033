#pragma once

// The pitch line of a take at 16 kHz: its skeleton (frame times and levels,
// every frame unvoiced) and the whole-take tracker on the pitch model.
//
// The pitch model always runs on windows of 1024 log-mel frames (10.24 s), so
// its input shape never changes: a take of F frames up to 1024 is one window
// padded with the log floor; a longer take is cut into windows that keep 960
// frames each and see up to 32 frames of left context (the last window is
// pulled back so that it reads 1024 real frames).

#include "voicelib/notes/VoiceTypes.h"
#include "voicelib/pitch/LineDecode.h"

#include <functional>
#include <vector>

namespace voice
{

/** The skeleton of the line of 16 kHz `samples`: frameCount frames at k * 0.01 s,
    each with its 1024-sample RMS, f0 and confidence 0. */
Line rmsLine(const std::vector<float>& samples);

/** Tracks the pitch of 16 kHz `samples` with the pitch model `model` (128 x 1024
    log-mel values, band-major, in; at least 1024 x 360 bin activations out).
    `mel` may be null, else it is the log-mel of `samples` already computed.
    Reports 0.15 once the log-mel is ready, 0.15 + 0.8 (w + 1) / W after each of
    W windows and 1.0 at the end to `progress` (may be empty). */
Line trackRmvpe(const std::vector<float>& samples, const FrameModel& model, const LineDecode& decode,
                const std::function<void(double)>& progress, const std::vector<float>* mel);

} // namespace voice
