#pragma once

// The parallel-for executor of one Retuner, on the render pool.
//
// Each frame loop a piece runs through the executor is published as a Share
// that the Retuner's idle render jobs join in chunks of 4 indexes (one at a
// time in short loops); the caller works on it too, then sleeps until the
// last index ends. Every 5 ms a thread inside a far loop looks for a nearer
// one (or an urgent untaken piece within 2 s of the play position) and works
// on that first, so work always flows towards the play position. A loop ranks
// by the span of the piece that opened it (RenderSpan of the calling thread).
//
// Threads: parallelFor and helpShare run on the render thread and on the
// Retuner's pool workers at once; the open loops are guarded by this
// executor's mutex, a loop's own counters are atomics. The urgent-piece hook
// is set by the render thread before its jobs start and cleared after they
// all left.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class RenderExecutor
{
public:
    /** One open parallel-for (the Retuner's Share). */
    struct Share
    {
        std::atomic<size_t> next { 0 };                    ///< next index to hand out
        std::atomic<size_t> remaining { 0 };               ///< indexes not yet finished
        std::atomic<bool> failed { false };                ///< a body call threw
        size_t count = 0;                                  ///< indexes 0 .. count - 1
        const std::function<void(size_t)>* body = nullptr; ///< valid while the caller waits
        double spanStart = 0.0, spanEnd = 0.0;             ///< take seconds of the caller's piece, for priority
        bool early = false;                                ///< opened by an early piece: most urgent of all
        std::mutex doneMutex;                              ///< with doneWake: the caller's wait for remaining == 0
        std::condition_variable doneWake;                  ///< notified when the last index finishes
    };

    /** `playPosition` answers the play position in take seconds, from any
        thread. */
    explicit RenderExecutor(std::function<double()> playPosition);

    /** Calls body(i) for every i in 0 .. count - 1 on this thread and on any
        idle render job that joins; returns when all calls returned. Throws
        std::runtime_error "a frame of the render failed" when a call threw
        (indexes not yet started are then skipped). [[ any_thread ]] */
    void parallelFor(size_t count, const std::function<void(size_t)>& body);

    /** Joins the most urgent open loop that still has indexes to hand out;
        false when there is none. `leave` (may be null) is asked before every
        chunk, and the thread leaves when it answers true. [[ any_thread ]] */
    bool helpShare(const std::function<bool()>* leave = nullptr);

    /** The hook a loop calls every 5 ms with its own distance: renders an
        untaken piece more urgent than that, true when it did. Empty outside a
        render. [[ render_thread ]] */
    void setUrgentPiece(std::function<bool(double)> urgentPiece) { urgentPiece_ = std::move(urgentPiece); }

    /** Wakes every job waiting for work. [[ any_thread ]] */
    void wakeAll() { shareWake_.notify_all(); }

    /** Waits at most `timeout` for a new loop (or a wake). [[ any_thread ]] */
    void waitForWork(std::chrono::milliseconds timeout);

private:
    void workOnShare(Share& share, const std::function<bool()>* leave = nullptr);
    double shareDistance(const Share& share) const;

    std::function<double()> playPosition_;
    std::function<bool(double)> urgentPiece_;    ///< set only while a render runs on a pool
    std::mutex shareMutex_;                      ///< guards shares_
    std::condition_variable shareWake_;          ///< wakes idle render jobs
    std::vector<std::shared_ptr<Share>> shares_; ///< open parallel-fors
};
