#pragma once

// The millisecond time every time rule of the processor reads: how long ago
// the last block came, whether a wait has run out, when a line was logged.
//
// Times are juce::Time::getMillisecondCounter() values: unsigned 32-bit
// milliseconds since start-up, wrapping after about 49 days, so a difference
// is always taken modulo 2^32 (elapsed()), and a stored time of 0 means
// "never". The processor reads the clock through this seam so that tests can
// move time forward by hand (ManualClock) instead of sleeping.
//
// A second reading, epochMillis(), is wall-clock time: milliseconds since
// 1970 (UTC), the scale of file modification times, for rules that compare a
// time with a file's age (the companion device's "alive" file).
//
// Threads: [[ any_thread ]], the audio thread included: millis() and
// epochMillis() take no lock and allocate nothing.

#include <atomic>
#include <cstdint>

class Clock
{
public:
    virtual ~Clock() = default;

    /** The current time in milliseconds. */
    virtual uint32_t millis() const noexcept = 0;

    /** Milliseconds since 1970 (UTC): juce::Time::currentTimeMillis(). */
    virtual int64_t epochMillis() const noexcept;

    /** juce::Time::getMillisecondCounter(). */
    static const Clock& system() noexcept;

    /** now - then, modulo 2^32. */
    static uint32_t elapsed(uint32_t now, uint32_t then) noexcept { return now - then; }
};

/** A clock that moves only when told to, for tests. Starts at 1 (0 is
    "never"); its wall clock starts at 2024-01-01 00:00:00 UTC and moves with
    advance(). */
class ManualClock : public Clock
{
public:
    uint32_t millis() const noexcept override { return now.load(); }
    int64_t epochMillis() const noexcept override { return epoch.load(); }
    void advance(uint32_t ms) noexcept
    {
        now.fetch_add(ms);
        epoch.fetch_add(ms);
    }
    void set(uint32_t ms) noexcept { now.store(ms); }
    void setEpochMillis(int64_t ms) noexcept { epoch.store(ms); }

private:
    std::atomic<uint32_t> now { 1 };
    std::atomic<int64_t> epoch { 1704067200000 };
};
