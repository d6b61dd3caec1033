#pragma once

// The part of a Retuner that needs no JUCE: the render of one request (plan,
// pieces, finish) and the publishing of its snapshots, plus the Retuner's
// static functions over a transcription (frame mapping, note shapes). Tools
// and tests run it on their own thread with renderRequest; the Retuner
// derives from it and adds its render thread, the pool and the traits job.
//
// It owns its parts and hands each only what it needs: the planner
// (RenderPlanner, the plan caches and the piece cache), the scale cache and
// the executor for piece rendering (PieceRender), the published snapshot.
//
// Threads: the render steps (plan, renderPiece, publish, finishRender,
// renderRequest) run on the one thread that renders; renderPiece also on
// pool workers. The published snapshot and the busy, progress and play
// position values are atomics, read and written from [[ any_thread ]].
// Snapshots are immutable once published.

#include "render/PieceRender.h"
#include "render/RenderPlanner.h"
#include "render/RenderRecords.h"
#include "voicelib/retune/FrameMapping.h"
#include "voicelib/retune/NoteShape.h"
#include "voicelib/retune/ParallelFor.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class RetunerCore
{
public:
    using Request = RenderRequest;
    using Segment = RenderSegment;
    using ScaleCache = ::ScaleCache;
    using PieceInputs = ::PieceInputs;

    /** Makes a scale cache of its own; the executor is empty (plain loops). */
    RetunerCore();
    virtual ~RetunerCore();
    RetunerCore(const RetunerCore&) = delete;
    RetunerCore& operator=(const RetunerCore&) = delete;

    // The take's time grid and pitch (pure, [[ any_thread ]]). Inputs that do
    // not fit give the neutral result: no anchors, no source times (identity
    // mapping), 0 Hz (unvoiced).

    /** The time anchors (current time, source time) of a result whose notes
        were moved; empty without timing edits. */
    static std::vector<voice::retune::Anchor> timeAnchors(const AnalysisResult& result);

    /** The source time of each of `frames` output frames; empty without timing
        edits (source time of frame j = j * 10 ms). */
    static std::vector<double> sourceTimes(const AnalysisResult& result, size_t frames);

    /** The take's pitch (Hz, 0 = unvoiced) per output frame, each frame given
        the pitch of its source time. */
    static std::vector<double> framePitch(const AnalysisResult& result, size_t frames);

    /** One shape per edit in `edits` (ascending note index) that names an
        existing note and changes something heard. `levelDb` is the take's
        level per 10 ms frame in dB; null turns level evening off. Pure,
        [[ any_thread ]]. */
    static std::vector<voice::retune::NoteShape>
    noteShapes(const AnalysisResult& result, const std::map<int, NoteEdit>& edits, const std::vector<double>* levelDb);

    /** Plans and renders `request` entirely on the calling thread, nearest to
        the play position first, and publishes the final snapshot. The render
        thread does the same with the pool's help. [[ render_thread ]] */
    void renderRequest(const Request& request);

    /** Plans `request` (RenderPlanner::plan) and publishes the first snapshot
        of the render. False when the request is abandoned (the owner asked to
        exit). [[ render_thread ]] */
    bool plan(const Request& request, Retuned& working, PieceInputs& inputs, std::vector<size_t>& open);

    /** Renders segment `piece` of `inputs` with this core's scale cache and
        executor; never throws. [[ any_thread ]] (pool workers and the render
        thread) */
    void renderPiece(PieceInputs* inputs, size_t piece);

    /** Builds a snapshot from `working` and the render's pieces and publishes
        it. The caller holds inputs->snapshotMutex while pieces may arrive.
        [[ render_thread ]] */
    void publish(const Retuned& working, const PieceInputs* inputs, bool final);

    /** The early step of a render, between its plan and its pieces: for the
        open segments nearest to the play position whose changed frames make
        a neighbourhood worth rendering first (render/EarlyPiece.h; at most
        3 s of them), renders their early pieces on this thread and
        publishes a snapshot that plays them. `stopAsked` is asked before
        each. True when a snapshot went out. Does nothing while early pieces
        are off. [[ render_thread ]] */
    bool renderEarly(const Retuned& working, PieceInputs& inputs, const std::vector<size_t>& open,
                     const std::function<bool()>& stopAsked);

    /** Whether renders render early pieces (on by default). A render without
        them is the same to the bit once final. [[ any_thread ]] */
    void setEarlyPieces(bool on) { earlyPieces_ = on; }

    /** The end of a render: the piece cache becomes the segments that hold a
        piece; the final snapshot (or, when stopped, a last one) goes out.
        [[ render_thread ]] */
    void finishRender(const Retuned& working, PieceInputs& inputs);

    /** The published snapshot (atomic load). [[ any_thread ]] */
    std::shared_ptr<const Retuned> rendered() const { return rendered_.load(); }

    /** True from the moment a request is queued until the render thread finds
        none waiting. [[ any_thread ]] */
    bool busy() const { return busy_.load(); }

    /** 0..1, the share of this render's pieces that are done. [[ any_thread ]] */
    double progress() const { return progress_.load(); }

    /** The play position in take seconds that orders the pieces and loops
        (the owner writes the host's play-head time minus the take's offset).
        [[ any_thread ]] */
    void setPlayPosition(double seconds) { playPosition_ = seconds; }
    double playPosition() const { return playPosition_.load(); }

    /** The scale cache. A harmony voice's owner gives it the lead's cache
        right after construction, before the first take. [[ message_thread ]] */
    void setScaleCache(std::shared_ptr<ScaleCache> cache) { scaleCache_ = std::move(cache); }
    const std::shared_ptr<ScaleCache>& scaleCache() const { return scaleCache_; }

    /** The parallel-for executor piece rendering runs its frame loops through
        (empty: plain loops). Set by the owner before the first render.
        [[ message_thread ]] */
    void setExecutor(voice::retune::ParallelFor executor) { sharer_ = std::move(executor); }
    const voice::retune::ParallelFor& executor() const { return sharer_; }

    /** Counts of the last render. [[ render_thread ]] */
    const RenderCounts& lastCounts() const { return counts_; }

    /** The planner, whose caches tools and tests read between renders.
        [[ render_thread ]] */
    const RenderPlanner& planner() const { return planner_; }

protected:
    /** True once the render thread is asked to exit; the plan then abandons
        its request. The Retuner answers from its thread. */
    virtual bool threadAskedToExit() const { return false; }

    /** A new request starts rendering: busy, no progress, no counts yet.
        [[ render_thread ]] */
    void beginRender();

    void setBusy(bool busy) { busy_ = busy; }
    void setProgress(double progress) { progress_ = progress; }

    /** The owner is going away: plans and pieces stop at their next check.
        [[ message_thread ]] */
    void requestExit() { exiting_ = true; }
    bool exitRequested() const { return exiting_.load(); }

private:
    /** Keeps what each piece of `snapshot` was made from (heard_). */
    void noteHeard(const Retuned& snapshot, const Retuned& working, const PieceInputs* inputs);

    RenderPlanner planner_;
    std::atomic<std::shared_ptr<const Retuned>> rendered_; ///< the published snapshot
    std::shared_ptr<const Retuned> lastPublished_;         ///< the snapshot this thread published last
    std::atomic<bool> busy_ { false };                     ///< a request is queued or rendering
    std::atomic<double> progress_ { 0.0 };                 ///< 0..1 share of this render's pieces done
    std::atomic<double> playPosition_ { 0.0 };             ///< take seconds, written by the owner
    std::atomic<bool> exiting_ { false };                  ///< set when the owner goes away
    std::shared_ptr<ScaleCache> scaleCache_;               ///< may be shared with other Retuners
    voice::retune::ParallelFor sharer_;                    ///< the executor; empty = plain loops
    RenderCounts counts_;
    std::atomic<bool> earlyPieces_ { true };               ///< render early pieces
    std::vector<HeardPiece> heard_;                        ///< lastPublished_'s pieces with their curve keys
    SourceIdentity heardWorking_;                          ///< the working audio heard_'s frames are of
};
