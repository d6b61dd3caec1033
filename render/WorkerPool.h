#pragma once

// The render pool's threads: a fixed set of worker threads ("Pool") taking
// jobs in the order they were added.
//
// Why not juce::ThreadPool: its destructor gives each thread 500 ms to leave
// and then kills it by force, and deletes the thread object the killed
// thread may still be waiting on. On a machine with every core busy a worker
// can stay unscheduled that long; a plug-in closed then would lose a thread
// mid-wait (seen as a use after free under ThreadSanitizer). Here every wait
// for a worker or a job is unbounded: a job's own stop test (shouldExit)
// keeps it short.
//
// Threads: addJob, removeJobs and the destructor may be called from any
// thread but a worker of this pool; jobs run on the workers.

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class WorkerPool
{
public:
    WorkerPool(int threads, juce::Thread::Priority priority);

    /** Drops the jobs not started, asks the running ones to stop
        (juce::ThreadPoolJob::shouldExit) and waits for them and for every
        worker to leave, however long that takes. */
    ~WorkerPool();

    /** A job run once. */
    void addJob(std::function<void()> job);

    /** A job run until it returns jobHasFinished; the pool deletes it then
        when `deleteWhenFinished`. */
    void addJob(juce::ThreadPoolJob* job, bool deleteWhenFinished);

    /** Jobs that `which` picks: the ones waiting are dropped (and deleted
        when the pool owns them), the running ones are asked to stop and
        waited for. Jobs added as functions are never picked. */
    void removeJobs(const std::function<bool(juce::ThreadPoolJob*)>& which);

    int threadCount() const noexcept { return static_cast<int>(workers.size()); }

private:
    struct Entry
    {
        juce::ThreadPoolJob* job = nullptr; // or null for a function
        bool owned = false;
        std::function<void()> function;
    };
    class Worker;

    void run(); // a worker's loop
    static void drop(Entry& entry);

    std::mutex mutex;                          // guards waiting, running and closing
    std::condition_variable changed;           // a job added or finished, or closing
    std::deque<Entry> waiting;                 // not yet started, in order
    std::vector<juce::ThreadPoolJob*> running; // class jobs started and not yet returned
    bool closing = false;
    std::vector<std::unique_ptr<Worker>> workers;
};
