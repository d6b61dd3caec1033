/*
 * Counts each job before its thread starts and uncounts it when it ends, under one mutex, so
 * waitIdle can sleep until the count is zero. postWhileAlive uses none of this state.
 */
#include "plugin/WorkerJobs.h"

#include "plugin/DetachedJob.h"
#include "base/Guarded.h"

#include <chrono>

WorkerJobs::~WorkerJobs()
{
    waitIdle(2000);
}

bool WorkerJobs::launch(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> lock(count->mutex);
        ++count->running;
    }
    // The job holds the shared record, not `this`, because the destructor may stop waiting while
    // the job still runs.
    auto counted = count;
    const bool started = launchDetached([counted, run = guarded(std::move(job))] {
        run();
        const std::lock_guard<std::mutex> lock(counted->mutex);
        --counted->running;
        counted->ended.notify_all();
    });
    if (!started)
    {
        // The lambda will not run, so its count is taken back here; otherwise waitIdle could only
        // time out.
        const std::lock_guard<std::mutex> lock(count->mutex);
        --count->running;
        count->ended.notify_all();
    }
    return started;
}

bool WorkerJobs::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(count->mutex);
    return count->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return count->running == 0; });
}

int WorkerJobs::running() const
{
    const std::lock_guard<std::mutex> lock(count->mutex);
    return count->running;
}

bool postWhileAlive(const std::shared_ptr<std::atomic<bool>>& alive, std::function<void()> call)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->hasStopMessageBeenSent())
        return false;
    return juce::MessageManager::callAsync([alive, call = std::move(call)] {
        if (alive->load())
            call();
    });
}
