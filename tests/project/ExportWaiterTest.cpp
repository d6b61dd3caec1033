/*
 * Steps an ExportWaiter by hand: a test moves a ManualClock, sets the flags of a Script and calls
 * poll(), which answers with an outcome and runs the matching callback. Several conditions are
 * often made true at once, which fixes their precedence: a window gone or a track lost comes
 * before a ready render, and a ready render before the time limit.
 */
#include "project/ExportWaiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The callbacks hold `this`, so a Script must stay in place and outlive its waiter; changing a
// flag then shows at the next poll.
struct Script
{
    bool wanted = true;
    bool ready = false;
    std::vector<std::string> calls;

    // trackLost stays unset here, so the tests using these calls as they are also cover a waiter
    // without it.
    ExportWaiter::Calls calls_()
    {
        return { [this] { return wanted; }, [this] { return ready; }, [this] { calls.push_back("write"); },
                 [this] { calls.push_back("gave up"); } };
    }
};
} // namespace

TEST(ExportWaiter, WritesOnceTheRenderCatchesUp)
{
    ManualClock clock;
    Script s;
    ExportWaiter waiter(clock, s.calls_());
    for (int tick = 0; tick < 100; ++tick)
    {
        clock.advance(ExportWaiter::pollMs);
        ASSERT_EQ(waiter.poll(), ExportWaiter::Outcome::waiting);
    }
    s.ready = true;
    EXPECT_EQ(waiter.poll(), ExportWaiter::Outcome::written);
    EXPECT_EQ(s.calls, (std::vector<std::string> { "write" }));
}

TEST(ExportWaiter, GivesUpAfterTenMinutes)
{
    ManualClock clock;
    clock.set(0xFFFFFF00u); // the millisecond counter wraps during the wait
    Script s;
    ExportWaiter waiter(clock, s.calls_());
    // The counter starts 256 ms before its wrap, so elapsed time has to come from an unsigned
    // difference. The limit is inclusive: one millisecond less still waits.
    clock.advance(ExportWaiter::limitMs - 1);
    EXPECT_EQ(waiter.poll(), ExportWaiter::Outcome::waiting);
    clock.advance(1);
    EXPECT_EQ(waiter.poll(), ExportWaiter::Outcome::gaveUp);
    EXPECT_EQ(s.calls, (std::vector<std::string> { "gave up" }));

    // Ready at the last moment still writes.
    Script late;
    ExportWaiter second(clock, late.calls_());
    clock.advance(ExportWaiter::limitMs + 5000);
    late.ready = true;
    EXPECT_EQ(second.poll(), ExportWaiter::Outcome::written);
}

TEST(ExportWaiter, EndsSilentlyWhenTheWindowWentAway)
{
    ManualClock clock;
    Script s;
    ExportWaiter waiter(clock, s.calls_());
    // Unwanted, ready and out of time together: the first must win, with no callback run.
    s.wanted = false;
    s.ready = true;
    clock.advance(ExportWaiter::limitMs);
    EXPECT_EQ(waiter.poll(), ExportWaiter::Outcome::abandoned);
    EXPECT_TRUE(s.calls.empty());
}

// The track lost (gone, or holding another take) ends the wait before a
// render that is ready writes: the render is of what the track holds now.
TEST(ExportWaiter, EndsWithoutWritingOnceItsTrackIsLostThoughTheRenderIsReady)
{
    ManualClock clock;
    Script s;
    bool lost = false;
    auto calls = s.calls_();
    // Logs its own hit, so the final comparison also shows that neither a write nor a "gave up"
    // followed.
    calls.trackLost = [&] {
        if (lost)
            s.calls.push_back("lost");
        return lost;
    };
    ExportWaiter waiter(clock, std::move(calls));
    EXPECT_EQ(waiter.poll(), ExportWaiter::Outcome::waiting);
    lost = true;
    s.ready = true;
    EXPECT_EQ(waiter.poll(), ExportWaiter::Outcome::trackLost);
    EXPECT_EQ(s.calls, (std::vector<std::string> { "lost" }));
}
