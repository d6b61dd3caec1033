// The processor's short-lived workers: what a job wrote is seen once the
// owner waited for it; a job's exception stays on its thread; what a job
// posts runs only while its owner lives.
#include "plugin/WorkerJobs.h"

#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

TEST(WorkerJobs, TheOwnerSeesWhatItsJobsDidOnceItWaitedForThem)
{
    WorkerJobs jobs;
    std::promise<void> release;
    auto go = release.get_future().share();
    std::vector<int> written; // handed over by waitIdle alone
    ASSERT_TRUE(jobs.launch([&written, go] {
        go.wait();
        written.assign(1000, 7);
    }));
    ASSERT_TRUE(jobs.launch([] { throw std::runtime_error("stays on its thread"); }));
    EXPECT_FALSE(jobs.waitIdle(0)) << "one still waits";
    EXPECT_GE(jobs.running(), 1);
    release.set_value();
    ASSERT_TRUE(jobs.waitIdle(30000));
    EXPECT_EQ(jobs.running(), 0);
    EXPECT_EQ(written, std::vector<int>(1000, 7));
}

TEST(WorkerJobs, WhatAJobPostsRunsOnlyWhileItsOwnerLives)
{
    auto alive = std::make_shared<std::atomic<bool>>(true);
    int ran = 0;
    WorkerJobs jobs;
    ASSERT_TRUE(jobs.launch([alive, &ran] { postWhileAlive(alive, [&ran] { ++ran; }); }));
    ASSERT_TRUE(jobs.waitIdle(30000));
    ASSERT_TRUE(jobs.launch([alive, &ran] { postWhileAlive(alive, [&ran] { ran += 10; }); }));
    ASSERT_TRUE(jobs.waitIdle(30000));
    alive->store(false); // the owner goes before the second message runs ...
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(ran, 0) << "... and so before the first: neither runs";

    alive->store(true);
    ASSERT_TRUE(jobs.launch([alive, &ran] { postWhileAlive(alive, [&ran] { ++ran; }); }));
    ASSERT_TRUE(jobs.waitIdle(30000));
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(ran, 1);
}
