#pragma once

// Chunked passes of the context model over a take's log-mel.
//
// The model takes exactly kCtxChunk frames of 128 bands (frame-major) a call.
// Chunks keep kCtxKeep frames each; a chunk's window starts kCtxLead frames
// before its first kept frame (the first chunk's at frame 0), so every kept
// frame away from the take's ends sees at least 256 frames of context on
// either side. Every value the model sees is first put on a 256-step grid
// between -11.6 and 3.4, the grid the model was trained on; window frames past
// the end of the log-mel read -11.6.

#include "voicelib/notes/VoiceTypes.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace voice
{

constexpr size_t kCtxChunk = 2048;    ///< frames one model call takes
constexpr size_t kCtxKeep = 1536;     ///< frames each chunk keeps
constexpr size_t kCtxLead = 256;      ///< context frames before a later chunk's first kept frame
constexpr size_t kCtxBands = 128;     ///< log-mel bands of a frame
constexpr size_t kCtxPitchBins = 360; ///< values of the "pitch" head a frame
constexpr size_t kCtxNoteValues = 3;  ///< values of the "notes" head a frame
constexpr size_t kCtxIntended = 89;   ///< classes of the "intended" head a frame
constexpr float kCtxPad = -11.6f;     ///< the grid's lowest value; fills frames past the end

/** What a context pass gives: the three heads, frame-major. Frames that no
    pass covered hold 0. */
struct CtxHeads
{
    size_t frames = 0;
    std::vector<float> pitch;    ///< frames x 360
    std::vector<float> notes;    ///< frames x 3: onset, offset, inside
    std::vector<float> intended; ///< frames x 89
};

/** A log-mel value put on the model's input grid: 256 steps from -11.6 to 3.4. */
float ctxGridValue(float logMel);

/** One plain chunked pass of `ctx` over a band-major log-mel of 128 x `frames`
    values. Reports (chunks done) / (chunks) to `progress` (may be empty) after
    each chunk. */
CtxHeads ctxInChunks(const CtxModel& ctx, const std::vector<float>& mel, size_t frames,
                     const std::function<void(double)>& progress);

} // namespace voice
