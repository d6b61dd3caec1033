#pragma once

// What the DAW fed the processor, as the audio path saw it block by block:
// the play head's transport, counters and time stamps. The housekeeping
// timer reads them for the status line and for the diagnosis of a DAW that
// plays but sends no sound (or sends sound but does not say it plays).
//
// Times are Clock::millis() values (0 = never); sample positions are the
// play head's timeline samples.
//
// Threads: the audio thread writes (counters by atomic increment, the rest by
// single stores; only inputPeak is also written by the timer, which exchanges
// it for 0, so the audio thread raises it by compare-exchange); the message
// thread reads. Lock-free, no allocation.

#include <atomic>
#include <cstdint>

struct DawFeed
{
    // The play head as last seen.
    std::atomic<bool> saidPlaying { false }; ///< the playing flag of the last block with a position
    std::atomic<bool> hostLooping { false };
    std::atomic<double> hostLoopStart { 0.0 }; ///< s of timeline
    std::atomic<double> hostLoopEnd { 0.0 };   ///< s of timeline
    std::atomic<double> hostTempo { 120.0 };   ///< bpm
    std::atomic<double> timelineOrigin { 0.0 }; ///< s: the time of quarter 0
    std::atomic<int32_t> meterNumerator { 4 };
    std::atomic<int32_t> meterDenominator { 4 };
    std::atomic<bool> timelineValid { false }; ///< origin and meter were given

    // Counters.
    std::atomic<int64_t> blocks { 0 };            ///< every call
    std::atomic<int64_t> offlineBlocks { 0 };     ///< calls while non-realtime
    std::atomic<int64_t> saidPlayingBlocks { 0 }; ///< calls whose play head said playing
    std::atomic<int64_t> lowestTimelineStart { -1 }; ///< samples, over blocks with a timeline position; -1 = none
    std::atomic<int64_t> highestTimelineEnd { 0 };   ///< samples

    // Time stamps (Clock::millis; 0 = never).
    std::atomic<uint32_t> lastSaidPlayingMs { 0 }; ///< a block said playing
    std::atomic<uint32_t> lastSoundMs { 0 };       ///< a block's input peak exceeded 3.2e-4
    std::atomic<uint32_t> lastPositionMs { 0 };    ///< a block carried a timeline position
    std::atomic<uint32_t> playingSinceMs { 0 };    ///< the start of the current run of playing blocks

    /** Largest |input sample| since the status line last took it. */
    std::atomic<float> inputPeak { 0.0f };

    /** Raises inputPeak to `p` (the timer may exchange it meanwhile). */
    void raisePeak(float p) noexcept
    {
        float seen = inputPeak.load(std::memory_order_relaxed);
        while (p > seen && !inputPeak.compare_exchange_weak(seen, p, std::memory_order_relaxed))
        {
        }
    }
};
