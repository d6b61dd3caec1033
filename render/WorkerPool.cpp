/*
 * Worker threads share one queue under one mutex and one condition variable. addJob puts an entry
 * at the back; run() takes it from the front, runs it with the mutex released and, when a class
 * job wants another turn, puts it back. A class job is listed in `running` while it runs, which
 * lets removeJobs and the destructor ask it to stop and wait for it.
 */
#include "render/WorkerPool.h"

#include <algorithm>

class WorkerPool::Worker : public juce::Thread
{
public:
    explicit Worker(WorkerPool& p) : juce::Thread("Pool"), pool(p) {}
    void run() override { pool.run(); }

private:
    WorkerPool& pool;
};

WorkerPool::WorkerPool(int threads, juce::Thread::Priority priority)
{
    // A count of 0 or less still gives one worker, so that added jobs get run.
    for (int i = 0; i < std::max(threads, 1); ++i)
        workers.push_back(std::make_unique<Worker>(*this));
    for (auto& w : workers)
        w->startThread(priority);
}

WorkerPool::~WorkerPool()
{
    // Filled under the lock but dropped after the workers have left, so job destructors run
    // without the mutex held.
    std::deque<Entry> dropped;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        dropped.swap(waiting);
        for (auto* job : running)
            job->signalJobShouldExit();
    }
    changed.notify_all();
    // No time limit: a worker left unscheduled on a busy machine is waited
    // for, never killed.
    for (auto& w : workers)
        w->stopThread(-1);
    for (auto& e : dropped)
        drop(e);
}

void WorkerPool::addJob(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        waiting.push_back({ nullptr, false, std::move(job) });
    }
    changed.notify_one();
}

void WorkerPool::addJob(juce::ThreadPoolJob* job, bool deleteWhenFinished)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        waiting.push_back({ job, deleteWhenFinished, {} });
    }
    changed.notify_one();
}

void WorkerPool::removeJobs(const std::function<bool(juce::ThreadPoolJob*)>& which)
{
    std::vector<Entry> dropped;
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (auto it = waiting.begin(); it != waiting.end();)
        {
            // A null job marks a function entry; testing it first keeps a null pointer from
            // `which`.
            if (it->job != nullptr && which(it->job))
            {
                dropped.push_back(std::move(*it));
                it = waiting.erase(it);
            }
            else
                ++it;
        }
        for (auto* job : running)
            if (which(job))
                job->signalJobShouldExit();
        // `which` is called here with the mutex held, again on each wake, so it must not call back
        // into the pool.
        changed.wait(lock, [&] { return std::none_of(running.begin(), running.end(), which); });
    }
    for (auto& e : dropped)
        drop(e);
}

void WorkerPool::run()
{
    for (;;)
    {
        Entry e;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return closing || !waiting.empty(); });
            if (closing)
                return; // what waits is the destructor's to drop
            e = std::move(waiting.front());
            waiting.pop_front();
            if (e.job != nullptr)
                running.push_back(e.job);
        }

        if (e.job == nullptr)
        {
            e.function();
            continue;
        }

        const bool again = e.job->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain;
        bool kept = false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            running.erase(std::find(running.begin(), running.end(), e.job));
            // A job put back once closing is set would miss the destructor's swap and never be
            // dropped. Put back, it goes behind the others: with B and C waiting, A runs again
            // after both.
            if (again && !closing && !e.job->shouldExit())
            {
                waiting.push_back(e);
                kept = true;
            }
        }
        // Wakes removeJobs waiting for this job, and a worker for a job put back.
        changed.notify_all();
        if (!kept)
            drop(e);
    }
}

void WorkerPool::drop(Entry& entry)
{
    if (entry.owned)
        delete entry.job;
    entry.job = nullptr;
}
