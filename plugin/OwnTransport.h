#pragma once

// The instance's own transport: the play position it keeps while the DAW
// stands (the window's play button without ARA and without the companion
// device, and every track in file mode), played by the DAW's blocks when
// they come (the block engine) or by the instance's own output device.
//
// The message thread switches it (start, stop, seek); the audio thread and
// the output device's thread advance the position. An advance is a
// compare-and-swap from the position the block started at, so a seek made
// while a block plays is never overwritten by that block's advance.
//
// Threads: every member [[ any_thread ]]; lock-free atomics, no allocation.

#include <atomic>
#include <cstdint>

struct OwnTransport
{
    std::atomic<bool> playing { false };       ///< the own transport runs
    std::atomic<double> position { 0.0 };      ///< s of timeline
    std::atomic<double> stopTime { 0.0 };      ///< s: where it stops by itself
    std::atomic<uint32_t> startMs { 0 };       ///< clock time it was switched on (Clock::millis)
    std::atomic<bool> positionInForce { false }; ///< the own position, not the DAW's play head, is the current one
    std::atomic<bool> jumpFlag { false };      ///< the position was set from outside; the block engine takes it

    /** Moves the position from `from` (read at the block's start) to `to`;
        false, changing nothing, when another thread moved it meanwhile. */
    bool advance(double from, double to) noexcept { return position.compare_exchange_strong(from, to); }
};
