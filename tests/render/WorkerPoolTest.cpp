// The render pool's worker threads: jobs run in order, a job asked to stop
// is waited for (never killed) and one the pool owns is deleted once.
#include "render/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace
{
/** A class job that counts its runs and its deletion; it runs `runs` times
    (asking to run again in between) or, when `waitForStop`, blocks until it
    is asked to stop and then does a last step before it returns. */
struct CountingJob : juce::ThreadPoolJob
{
    CountingJob(int runsToDo, std::atomic<int>& deletedCount, std::function<void()> onDeleted = {})
        : juce::ThreadPoolJob("counting"), runs(runsToDo), deleted(deletedCount), whenDeleted(std::move(onDeleted))
    {}
    ~CountingJob() override
    {
        ++deleted;
        if (whenDeleted)
            whenDeleted();
    }

    JobStatus runJob() override
    {
        if (waitForStop)
        {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                started = true;
            }
            startedChanged.notify_all();
            while (!shouldExit())
                std::this_thread::yield();
            finishedAfterStop = true; // the pool must not have gone on before this
            return jobHasFinished;
        }
        ++ran;
        return ran < runs ? jobNeedsRunningAgain : jobHasFinished;
    }

    void awaitStart()
    {
        std::unique_lock<std::mutex> lock(mutex);
        startedChanged.wait(lock, [this] { return started; });
    }

    const int runs;
    std::atomic<int>& deleted;
    const std::function<void()> whenDeleted;
    std::atomic<int> ran { 0 };
    bool waitForStop = false;
    std::atomic<bool> finishedAfterStop { false };
    std::mutex mutex;
    std::condition_variable startedChanged;
    bool started = false;
};
} // namespace

TEST(WorkerPool, RunsFunctionsInOrderAndClassJobsUntilTheyFinish)
{
    std::atomic<int> deleted { 0 };
    std::vector<int> order;
    std::mutex orderMutex;
    std::condition_variable done;
    {
        WorkerPool pool(1, juce::Thread::Priority::normal);
        EXPECT_EQ(pool.threadCount(), 1);
        // The job runs again behind the functions added after it, so its
        // deletion may come last: it wakes the wait too.
        auto* job = new CountingJob(3, deleted, [&] {
            const std::lock_guard<std::mutex> lock(orderMutex);
            done.notify_all();
        });
        pool.addJob(job, true);
        for (int k = 0; k < 5; ++k)
            pool.addJob([&, k] {
                const std::lock_guard<std::mutex> lock(orderMutex);
                order.push_back(k);
                done.notify_all();
            });
        std::unique_lock<std::mutex> lock(orderMutex);
        done.wait(lock, [&] { return order.size() == 5 && deleted.load() == 1; });
    }
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ(deleted.load(), 1) << "the owned job deleted once, after its third run";
}

TEST(WorkerPool, AJobAskedToStopIsWaitedForAndWhatWaitsIsDropped)
{
    std::atomic<int> deleted { 0 };
    CountingJob running(1, deleted), kept(1, deleted);
    running.waitForStop = true;

    // removeJobs: the running job picked is asked to stop and waited for; a
    // waiting job picked is dropped (deleted, as the pool owns it); one not
    // picked stays.
    {
        WorkerPool pool(1, juce::Thread::Priority::normal);
        pool.addJob(&running, false);
        running.awaitStart();
        auto* dropped = new CountingJob(1, deleted);
        pool.addJob(dropped, true);
        pool.removeJobs([&](juce::ThreadPoolJob* j) { return j == &running || j == dropped; });
        EXPECT_TRUE(running.finishedAfterStop.load());
        EXPECT_EQ(deleted.load(), 1) << "the dropped job deleted, never run";
        pool.addJob(&kept, false);
        pool.removeJobs([](juce::ThreadPoolJob*) { return false; });
    }

    // The destructor: the running job asked to stop and waited for, the
    // waiting ones deleted without running.
    std::atomic<int> deletedAtClose { 0 };
    CountingJob last(1, deletedAtClose);
    last.waitForStop = true;
    {
        WorkerPool pool(1, juce::Thread::Priority::normal);
        pool.addJob(&last, false);
        last.awaitStart();
        for (int k = 0; k < 3; ++k)
            pool.addJob(new CountingJob(1, deletedAtClose), true);
    }
    EXPECT_TRUE(last.finishedAfterStop.load());
    EXPECT_EQ(deletedAtClose.load(), 3);
}
