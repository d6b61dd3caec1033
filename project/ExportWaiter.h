#pragma once

// A save that waits for the render to catch up with the edits.
//
// Saving the edited singing or the harmonies should give what the user hears
// once the render is done, not a half-rendered file. So a save chosen while
// the render still runs waits: every 50 ms it asks whether the renders are
// current, writes as soon as they are, and gives up (saying so) after ten
// minutes. It ends without a word when the window went away meanwhile, and
// says so when the track it was saving went or holds another take by then
// (looked at on every poll, so never after the write began). Several may
// wait at once.
//
// The decisions are in poll(), over the clock the processor's time rules read
// (plugin/Clock.h), so tests step through a wait without sleeping; launch()
// puts a waiter on a 50 ms message-thread timer that deletes it when done.
//
// Threads: [[ message_thread ]].

#include "base/Clock.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>

class ExportWaiter : private juce::Timer
{
public:
    static constexpr int pollMs = 50;
    static constexpr uint32_t limitMs = 600000; ///< ten minutes

    struct Calls
    {
        /** False once the window is gone: the wait ends silently. */
        std::function<bool()> stillWanted;
        /** The renders are current. */
        std::function<bool()> ready;
        /** Writes the file(s) and reports a failure itself. */
        std::function<void()> write;
        /** The ten minutes passed without the renders catching up. */
        std::function<void()> gaveUp;
        /** True once the saved track went or holds another take: it has said
            so, and the wait ends without writing (looked at before `ready`).
            Unset: never. */
        std::function<bool()> trackLost;
    };

    enum class Outcome
    {
        waiting,
        abandoned,
        trackLost,
        written,
        gaveUp
    };

    /** Starts its wait now (on `clock`, which must outlive it). */
    ExportWaiter(const Clock& clock, Calls calls);
    ~ExportWaiter() override;

    /** One look: ends the wait one way or another, or keeps waiting. */
    Outcome poll();

    /** A waiter polling every 50 ms on the message thread, deleting itself
        once it is done. */
    static void launch(const Clock& clock, Calls calls);

private:
    void timerCallback() override;

    const Clock& clock;
    Calls calls;
    const uint32_t started;
};
