#pragma once

// The process-wide update checker (one per process, built on first use and
// destroyed at exit). Only its stopping exists yet: the last processor to go
// stops it, so that no thread of the plug-in outlives the last instance in a
// host that keeps the library loaded.
//
// Threads: stop() is [[ any_thread ]] (the destructor of the last processor,
// wherever the host runs it); it waits without limit for the checker's work to
// end.

#include <atomic>
#include <condition_variable>
#include <mutex>

class Updater
{
public:
    /** The process's checker, built on first use. */
    static Updater& instance();

    /** Asks the checker to exit, wakes it and waits until it has. Safe to call
        more than once. */
    void stop();

    /** How many times stop() ran in this process. */
    int stops() const noexcept { return stopCount.load(); }

private:
    Updater() = default;

    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool wakeFlag = false;   // wakeMutex
    bool exitWanted = false; // wakeMutex
    std::atomic<int> stopCount { 0 };
};
