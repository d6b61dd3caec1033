#pragma once

// The early piece of an edit: the edited notes' neighbourhood, rendered ahead
// of the whole segment they lie in, so the user hears the edit before the
// segment's own piece is done.
//
// A segment's piece cannot be cut at the edit: its pitch-scale refinement,
// band restoration and phase tracks run over the whole segment. So the early
// piece is a stand-in only: it covers the segment's whole sample range, plays
// what was published there before (the heard sound) outside the
// neighbourhood and the neighbourhood rendered on its own inside it,
// crossfaded over 10 ms at each inner edge. Snapshots play it until the
// segment's own piece arrives; a final snapshot never holds it, so the
// finished render is the same to the bit as one without early pieces.
//
// The neighbourhood is the run of frames whose curves differ from those the
// heard sound was made from (or where that is not known), widened by 200 ms
// and moved out to the middle of the nearest pause within 400 ms, so its
// edges fall where the voice is silent. A neighbourhood longer than half its
// segment is not worth rendering twice: that segment gets no early piece.
//
// Threads: [[ render_thread ]]; the render's frame loops go through the
// executor, whose loops opened here rank before every other
// (RenderSpan::early).

#include "render/PieceRender.h"
#include "render/RenderRecords.h"
#include "render/Retuned.h"
#include "voicelib/retune/ParallelFor.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/** The frames [first, end) of `segment` to render early, or an empty range
    (first == end) when it needs none or is not worth one. `heard` holds, per
    output frame of the take, the curve key (curveKey) of the sound published
    there, 0 where unknown; `sourceHz` the source pitch per output frame
    (<= 0 unvoiced). Pure. */
std::pair<int64_t, int64_t> earlyRange(const RenderSegment& segment, const std::vector<uint64_t>& heard,
                                       const std::vector<double>& sourceHz);

/** Renders frames `range` of segment `i` of `inputs` and returns that
    segment's early piece, with its curve keys (`heard` outside the range,
    the segment's own inside). `heard` is the snapshot published last and
    `heardKeys` its keys per output frame. The pitch-scale factors are the
    segment's own from `scales` when they are there (sliced to the range),
    else the renderer refines the range by itself; nothing is stored in
    `scales`. Throws what the renderer throws. [[ render_thread ]] */
HeardPiece renderEarlyPiece(const PieceInputs& inputs, size_t i, std::pair<int64_t, int64_t> range,
                            const Retuned& heard, const std::vector<uint64_t>& heardKeys, ScaleCache& scales,
                            const voice::retune::ParallelFor* executor);
