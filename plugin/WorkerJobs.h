#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

/*
    The short-lived worker threads of one processor: the take cache's writer
    and reader and the drawing of the take's pictures. Each job runs on a
    detached thread of its own (launchDetached, which says why not
    juce::Thread::launch), wrapped in `guarded`, so nothing it throws leaves
    its thread.

    The jobs never touch the processor: they get immutable buffers and files,
    and what they hand back goes to the message thread with the processor's
    liveness token. The count of running jobs is kept in a record the jobs
    share, so it outlives this object; it lets the owner wait for them (a
    cache file half written when the DAW quits is lost work) and tests step
    through a job without sleeping.

    Threads: [[ any_thread ]] except the audio thread (launching makes a
    thread).
*/
class WorkerJobs
{
public:
    WorkerJobs() = default;
    /** Waits up to 2 s for running jobs (see waitIdle), then leaves them. */
    ~WorkerJobs();

    /** Starts `job` on a new thread. False when no thread could be made: the
        job does not run. */
    bool launch(std::function<void()> job);

    /** Waits until no job runs, at most `timeoutMs`; true when none runs. */
    bool waitIdle(int timeoutMs);

    /** Jobs launched and not yet ended. */
    int running() const;

private:
    struct Count
    {
        mutable std::mutex mutex;
        std::condition_variable ended;
        int running = 0;
    };
    const std::shared_ptr<Count> count = std::make_shared<Count>();

    JUCE_DECLARE_NON_COPYABLE(WorkerJobs)
};

/** Posts `call` to the message thread, where it runs only while `alive` (the
    owner's liveness token) is still true. Dropped (false) when there is no
    message manager or it is quitting. [[ any_thread ]] */
bool postWhileAlive(const std::shared_ptr<std::atomic<bool>>& alive, std::function<void()> call);
