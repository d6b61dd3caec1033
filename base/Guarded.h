#pragma once

// The edge of a short-lived worker thread (the take cache's writer and
// reader, the take pictures): an exception thrown there would end the
// process, so the job is wrapped in a function that runs it and swallows
// whatever it throws. What a job wants known of its failure it reports
// through its result, never through an exception.

#include <functional>
#include <utility>

/** A function that runs `job` and swallows every exception it throws.
    [[ any_thread ]] */
inline std::function<void()> guarded(std::function<void()> job)
{
    return [job = std::move(job)] {
        try
        {
            if (job)
                job();
        }
        catch (...)
        {}
    };
}
