#pragma once

// Rendering one piece of a render, and the cache of pitch-scale factors.
//
// A piece is a segment's samples of the working audio, resynthesised with the
// segment's curves and stored as the difference from the take as received,
// so playback adds it to the unedited take and a missing piece plays the take
// as sung. A stereo piece whose side is above -30 dB of its mid renders both
// channels; otherwise the mid alone.
//
// The pitch-scale refinement is the costliest input that does not change when
// only the targets do, so its factors are cached by piece content (frames,
// sample hash, pitch and mask slices). The cache is shared with the harmony
// voices; a lookup that finds an entry still being computed by another thread
// computes its own copy rather than wait.
//
// Threads: renderPiece runs on the render thread and on pool workers at once,
// each on its own segment of one PieceInputs; the inputs' signals are shared
// and immutable, the slots they fill are guarded by the inputs' snapshot
// mutex, and the scale cache by its own mutex.

#include "render/RenderRecords.h"
#include "voicelib/retune/ParallelFor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

/** The pitch-scale factors of piece contents, shared by the lead voice and
    its harmony voices (the Retuner's ScaleCache). Guarded by `mutex`, which is
    never held while factors are computed. */
struct ScaleCache
{
    struct Entry
    {
        int64_t firstFrame = 0;
        int64_t endFrame = 0;
        uint64_t inputHash = 0;                                                ///< pieceKey of the piece's samples
        std::vector<double> pitchSlice;                                        ///< source pitch of the piece's frames
        std::vector<unsigned char> maskSlice;                                  ///< edited mask of the piece's frames
        std::shared_future<std::shared_ptr<const std::vector<double>>> result; ///< factors or the failure
    };
    std::mutex mutex;
    std::vector<Entry> entries; ///< insertion order; over 1000 drops the 200 oldest
    uint64_t hits = 0;          ///< lookups answered from a ready entry
    uint64_t computed = 0;      ///< factor computations started (stored or not)
};

/** What a render hands to renderPiece (the Retuner's PieceInputs); lives on
    the render thread's stack for one render. Signals are shared and
    immutable. */
struct PieceInputs
{
    std::shared_ptr<std::vector<float>> working;                ///< W: the take re-timed, or the take itself
    std::shared_ptr<std::vector<float>> workingLeft;            ///< WL (stereo only, else null)
    std::shared_ptr<std::vector<float>> workingRight;           ///< WR (stereo only, else null)
    std::shared_ptr<std::vector<float>> left;                   ///< audio + side as received (stereo only)
    std::shared_ptr<std::vector<float>> right;                  ///< audio - side as received (stereo only)
    std::shared_ptr<const voice::retune::FormantCurve> formant; ///< may be null
    std::vector<std::pair<int64_t, int64_t>> ranges;            ///< frame range of each segment
    std::atomic<bool> stop { false };                           ///< set when the render is to stop
    const std::atomic<bool>* exiting = nullptr;                 ///< the owner's exit flag (null = never)
    std::vector<RenderSegment> segments;
    double hop = 0.0;                                    ///< samples per frame
    std::vector<double> sourceHz;                        ///< source pitch per output frame of the whole take
    double sampleRate = 0.0;                             ///< Hz
    std::shared_ptr<std::vector<float>> audio;           ///< A: the take as received
    std::mutex snapshotMutex;                            ///< guards pieces, failed and publishing
    std::vector<std::shared_ptr<Retuned::Piece>> pieces; ///< one slot per segment, null until rendered
    std::atomic<int64_t> done { 0 };                     ///< pieces taken, rendered or skipped
    std::function<void()> pieceFinished;                 ///< called after every finished piece (may be empty)
    std::vector<uint8_t> failed;                         ///< per segment: its rendering threw
    /** Per segment: its early piece (null piece when it has none), played
        until the segment's own piece is there. Written by the render thread
        under snapshotMutex. */
    std::vector<HeardPiece> early;
};

/** True when some quarter second of samples [s, e) has a side above -30 dB
    of its mid (and the mid is not silence): the piece then renders both
    channels. */
bool needsTwoChannels(const std::vector<float>& wl, const std::vector<float>& wr, int64_t s, int64_t e,
                      double sampleRate);

/** Renders segment `piece` of `inputs` into its slot, its pitch-scale factors
    from `scales` (or computed and stored there), frame loops through
    `executor` (null or empty: plain loops). Skips the piece when the render
    is stopped or the owner exits. Never throws: a piece whose rendering
    throws stays missing and is marked failed. Counts the piece done and
    calls pieceFinished either way. [[ any_thread ]] (pool workers and the
    render thread) */
void renderPiece(PieceInputs& inputs, size_t piece, ScaleCache& scales, const voice::retune::ParallelFor* executor);
