#pragma once

// Feature rows for the learned segmenters and the breath model, and the take
// summary.
//
// Rows are frame-major on the 10 ms analysis grid: the C channels of frame k
// are values k * C .. k * C + C - 1. Channels 0..133 are shared by every model
// (log-mel on the context model's input grid, voicing, pitch relative to the
// take's median, pitch step, level relative to the take's peak, onset
// strength); the segmenter adds two channels marking the rule segmenter's notes
// (136 in all), and the context pipeline seven more from the context model's
// heads (143). The models were trained on exactly these values: changing any
// formula here silently ruins them.

#include "voicelib/ctx/CtxPasses.h"
#include "voicelib/notes/VoiceTypes.h"

#include <cstddef>
#include <vector>

namespace voice
{

constexpr size_t kSharedChannels = 134;    ///< channels 0..133 written by frameFeatures
constexpr size_t kSegmenterChannels = 136; ///< rows of segmenterInput
constexpr size_t kCtxFeatureChannels = 7;  ///< rows of ctxSegmenterFeatures
constexpr size_t kCtxSegmenterChannels = kSegmenterChannels + kCtxFeatureChannels;

/** Fills channels 0..133 of each of the line's frames in `rows` (frames x
    `channels`, made and zeroed by the caller). `mel` is the band-major log-mel
    (128 x frames), `onsets` one onset strength per frame. Throws
    std::runtime_error prefixed with `name` when the sizes disagree. */
void frameFeatures(const Line& line, const std::vector<float>& onsets, const std::vector<float>& mel,
                   std::vector<float>& rows, size_t channels, const char* name);

/** The 136-channel rows of the plain segmenter: the shared channels plus the
    rule notes (channel 134 marks their starts, 135 their frames). */
std::vector<float> segmenterInput(const Line& line, const std::vector<float>& onsets, const std::vector<float>& mel);

/** The 7 channels a frame that the context model's heads add (channels
    136..142 of the 143-channel rows), rounded to half-precision resolution. */
std::vector<float> ctxSegmenterFeatures(const CtxHeads& heads);

/** Whole-take indicators of the line and its band-major log-mel; the defaults
    when the line is empty or the log-mel does not match it. */
TakeSummary takeSummary(const Line& line, const std::vector<float>& mel);

} // namespace voice
