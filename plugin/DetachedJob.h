#pragma once

// Runs a job on a short-lived thread of its own that nobody joins.
//
// Why not juce::Thread::launch: in JUCE 7.0.5 the self-deleting thread it
// makes can finish its job and delete itself (with its start lock) while
// startThread still holds that lock, so the launcher then unlocks a destroyed
// mutex. A quick job (a read that fails at once, sources that are all reused)
// hits this; ThreadSanitizer reports it. A detached std::thread has no object
// left behind to race with.
//
// The job must own everything it uses (copies, shared pointers, a liveness
// token) and catch its own exceptions. [[ any_thread ]]

#include <functional>
#include <thread>

/** Starts `job` on a detached thread; false, without running it, when no
    thread could be had. */
inline bool launchDetached(std::function<void()> job) noexcept
{
    try
    {
        std::thread(std::move(job)).detach();
        return true;
    }
    catch (...) // std::system_error: no thread; std::bad_alloc
    {
        return false;
    }
}
