#pragma once

// The lock over a processor's file tracks and their mixing buffer: a 32-bit
// flag taken by compare-exchange 0 to 1 and released by storing 0. The audio
// thread only ever tries it once per block (and plays the block without the
// file tracks when it is held); the message thread spins on it, for as long
// as the audio thread holds it, which is one block at most.
//
// Threads: tryEnter is [[ audio_thread ]]-safe (no wait); enter is
// [[ message_thread ]].

#include <atomic>
#include <cstdint>
#include <thread>

class TrackLock
{
public:
    bool tryEnter() noexcept
    {
        uint32_t expected = 0;
        return flag.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }

    void enter() noexcept
    {
        while (!tryEnter())
            std::this_thread::yield();
    }

    void exit() noexcept { flag.store(0, std::memory_order_release); }

    class Scoped
    {
    public:
        explicit Scoped(TrackLock& l) : lock(l) { lock.enter(); }
        ~Scoped() { lock.exit(); }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        TrackLock& lock;
    };

private:
    std::atomic<uint32_t> flag { 0 };
};
