#include "render/RenderExecutor.h"
#include "render/RenderRecords.h"
#include "render/Retuner.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

TEST(RenderPool, SizesFollowTheProcessorCount)
{
    struct Case
    {
        int processors;
        int threads;
        int allCores, halfCores;     // workers with "renderAllCores" on / off
        int allPlaying, halfPlaying; // render slots while the host plays
    };
    const Case cases[] = {
        { 1, 1, 1, 1, 1, 1 }, { 2, 1, 1, 1, 1, 1 },    { 4, 3, 3, 2, 1, 1 }, // 3 workers while playing: 1 slot
        { 8, 7, 7, 4, 3, 2 }, { 16, 15, 15, 8, 7, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.processors);
        EXPECT_EQ(Retuner::poolThreads(c.processors), c.threads);
        EXPECT_EQ(Retuner::workersFor(c.processors, true), c.allCores);
        EXPECT_EQ(Retuner::workersFor(c.processors, false), c.halfCores);
        EXPECT_EQ(Retuner::slotLimit(c.allCores, true), c.allPlaying);
        EXPECT_EQ(Retuner::slotLimit(c.halfCores, true), c.halfPlaying);
        EXPECT_EQ(Retuner::slotLimit(c.allCores, false), c.allCores);
    }
}

// The pool is sized from the cores the process may use, which a host, a
// container or taskset may make fewer than the machine's (more threads than
// cores wait out each other's time slices). The count is read once per
// process, so it is asked for in a process of its own, allowed one core.
TEST(RenderPool, SizedFromTheCoresTheProcessMayUse)
{
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "one core allowed already";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &allowed))
                {
                    CPU_SET(cpu, &one);
                    break;
                }
            if (::sched_setaffinity(0, sizeof(one), &one) != 0)
                std::_Exit(2);
            std::_Exit(Retuner::processorCount() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RenderPool, ParallelForCallsEveryIndexOnce)
{
    Retuner retuner;
    const auto& executor = retuner.executor();

    int calls = 0;
    executor(0, [&](size_t) { ++calls; });
    EXPECT_EQ(calls, 0) << "a loop of no indexes calls nothing";

    for (size_t count : { size_t { 1 }, size_t { 3 }, size_t { 4 }, size_t { 5 }, size_t { 1001 } })
    {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> seen(count);
        executor(count, [&](size_t i) { ++seen[i]; });
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(seen[i].load(), 1) << i;
    }
}

TEST(RenderPool, AFailedIndexFailsTheLoop)
{
    Retuner retuner;
    std::vector<std::atomic<int>> seen(100);
    try
    {
        retuner.executor()(100, [&](size_t i) {
            ++seen[i];
            if (i == 5)
                throw std::logic_error("bad frame");
        });
        FAIL() << "the failure must surface";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "a frame of the render failed");
    }
    EXPECT_EQ(seen[4].load(), 1);
    EXPECT_EQ(seen[6].load(), 0) << "the rest of the failed chunk is skipped";
    EXPECT_EQ(seen[7].load(), 0);

    const std::function<void(size_t)> empty;
    EXPECT_THROW(retuner.executor()(8, empty), std::runtime_error) << "an empty body counts as a failure";
}

// Two threads each run loops through one Retuner's executor at once: each may
// join the other's loop (re-prioritisation), and every index of both runs
// exactly once. Run under ThreadSanitizer.
TEST(RenderPool, TwoCallersShareTheirLoops)
{
    Retuner retuner;
    constexpr size_t count = 20000;
    std::vector<std::atomic<int>> a(count), b(count);
    std::atomic<int> otherThreads { 0 };
    const auto mainId = std::this_thread::get_id();

    std::thread other([&] {
        for (int round = 0; round < 20; ++round)
            retuner.executor()(count / 20, [&](size_t i) { ++b[(size_t)round * (count / 20) + i]; });
    });
    for (int round = 0; round < 20; ++round)
        retuner.executor()(count / 20, [&](size_t i) {
            ++a[(size_t)round * (count / 20) + i];
            if (std::this_thread::get_id() != mainId)
                ++otherThreads;
        });
    other.join();

    for (size_t i = 0; i < count; ++i)
    {
        ASSERT_EQ(a[i].load(), 1) << i;
        ASSERT_EQ(b[i].load(), 1) << i;
    }
}

// A short loop hands out one index at a time: two long indexes go to two
// threads, not both to whichever thread came first. Each index here waits
// for the other to start, so a chunk of both on one thread would never end
// (the bounded wait only keeps a broken build from hanging). The caller
// sleeps until the helper's index ends.
TEST(RenderPool, AShortLoopsIndexesGoToTheThreadsThatJoinIt)
{
    RenderExecutor executor([] { return 0.0; });
    std::atomic<bool> done { false };
    std::thread helper([&] {
        while (!done.load())
            if (!executor.helpShare())
                executor.waitForWork(std::chrono::milliseconds(1));
    });

    std::mutex mutex;
    std::condition_variable started;
    int running = 0;
    std::vector<std::thread::id> ranOn(2);
    bool bothStarted[2] = { false, false };
    executor.parallelFor(2, [&](size_t i) {
        ranOn[i] = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mutex);
        ++running;
        started.notify_all();
        bothStarted[i] = started.wait_for(lock, std::chrono::seconds(30), [&] { return running == 2; });
    });
    done = true;
    executor.wakeAll();
    helper.join();

    EXPECT_TRUE(bothStarted[0] && bothStarted[1]) << "one thread took both indexes";
    EXPECT_NE(ranOn[0], ranOn[1]);
}

namespace
{
// Set on the thread whose loop a test watches.
thread_local bool watchedThread = false;
} // namespace

// A thread opening a loop first looks for nearer work: a loop of a piece
// nearer to the play position that still has indexes to hand out, then an
// urgent untaken piece (asked with its own loop's distance), so work flows
// towards the play position. The watched thread is new, so its first turn
// makes that check; the other loop's caller holds its first index so that
// loop stays open.
TEST(RenderPool, ALoopTakesNearerWorkFirst)
{
    struct Case
    {
        const char* name;
        double otherStart; // take seconds of the other loop's piece; < 0: none
        bool urgentPiece;  // an urgent piece waits (the hook renders one)
        const char* first; // what the watched thread works on first
    };
    const Case cases[] = {
        { "a nearer loop open", 1.0, false, "other" },
        { "a farther loop open", 5.0, false, "own" },
        { "an urgent piece waiting", -1.0, true, "urgent at 3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderExecutor executor([] { return 0.0; });
        std::mutex mutex;
        std::condition_variable changed;
        bool otherOpen = false, released = false;
        std::vector<std::string> log; // what the watched thread did, in order
        const auto note = [&](std::string what) {
            if (!watchedThread)
                return;
            const std::lock_guard<std::mutex> lock(mutex);
            log.push_back(std::move(what));
        };

        std::thread other;
        if (c.otherStart >= 0.0)
        {
            other = std::thread([&] {
                RenderSpan::start = c.otherStart;
                RenderSpan::end = c.otherStart + 0.5;
                executor.parallelFor(40, [&](size_t i) {
                    if (i == 0)
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        otherOpen = true;
                        changed.notify_all();
                        changed.wait(lock, [&] { return released; });
                    }
                    note("other");
                });
            });
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return otherOpen; });
        }
        int urgentCalls = 0;
        if (c.urgentPiece)
            executor.setUrgentPiece([&](double distance) {
                note("urgent at " + std::to_string(static_cast<int>(distance)));
                return ++urgentCalls == 1; // one piece waits
            });

        std::thread watched([&] {
            watchedThread = true;
            RenderSpan::start = 3.0;
            RenderSpan::end = 3.5;
            executor.parallelFor(8, [&](size_t) { note("own"); });
        });
        watched.join();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
        if (other.joinable())
            other.join();

        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), c.first);
        EXPECT_EQ(std::count(log.begin(), log.end(), "own"), 8);
        if (c.urgentPiece)
        {
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[1], "urgent at 3") << "asked again after rendering one";
        }
    }
}
