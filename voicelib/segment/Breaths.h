#pragma once

// Breath detection on the 10 ms analysis grid.
//
// A small learned model scores every frame from the shared segmenter channels
// plus the frame's level relative to the take's loud level (135 channels);
// decodeBreaths turns the scores into spans: candidate frames above the
// threshold, short gaps closed, short spans dropped, and spans that look like
// sung voice (mostly voiced and loud, or too quiet to be heard) rejected, with
// voiced loud frames trimmed from either end. Frames are marked, not notes, so
// the editor can show them and the renderer can lower them.

#include "voicelib/notes/VoiceTypes.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace voice
{

constexpr size_t kBreathChannels = 135;

/** The breath model and its thresholds ("breath.json"); the defaults are the
    values a caller starts from before reading the file. */
struct BreathModel
{
    FrameModel model;            ///< frames x 135 features in, one score a frame out
    double threshold = 0.8;      ///< a frame scoring this or more is a breath candidate
    int32_t shortest_frames = 8; ///< shortest breath span, frames
    int32_t gap_frames = 3;      ///< longest gap between candidate runs that is closed, frames
    double voiced_share = 0.5;   ///< share of voiced frames above which a loud span is not a breath
    double over_db = -15.0;      ///< dB relative to the take above which voiced frames are not breath
    double under_db =
        std::numeric_limits<double>::quiet_NaN(); ///< dB below which a span is not a breath; NaN = no limit
};

/** The 135-channel rows of the breath model: the shared channels of
    frameFeatures plus the relative level / 20 (-3..0). Throws the messages of
    frameFeatures with the prefix "breathInput". */
std::vector<float> breathInput(const Line& line, const std::vector<float>& onsets, const std::vector<float>& mel);

/** Scores of `breath.model` over `rows` (frames x 135): one call up to chunk + 2
    x context frames, else windows of chunk kept frames with context either
    side. The single call's output is returned as it is, whatever its length
    (a short one costs breaths, not the call); a short window leaves its
    frames at 0. */
std::vector<float> runBreathModel(const BreathModel& breath, const std::vector<float>& rows, size_t frames,
                                  size_t chunk, size_t context);

/** One byte per line frame, 1 = breath, from the scores (only the first
    min(frames, scores) frames are decoded) and the thresholds of `breath`. */
std::vector<uint8_t> decodeBreaths(const std::vector<float>& scores, const Line& line, const BreathModel& breath);

/** Reads the thresholds of `breath` (not its model) from "breath.json".
    "threshold" and "shortest_frames" are required, "gap_frames" and the "gate"
    object's "voiced_share", "over_db" and "under_db" (null = no limit)
    optional. False when the file cannot be read or is not JSON, a required
    number is missing, a number is not finite, or a frame count does not fit an
    int. */
bool readBreathModel(const std::string& path, BreathModel& breath);

} // namespace voice
