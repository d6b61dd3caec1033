#include "project/SpreadWork.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

size_t spreadWorkThreads()
{
    // The processors this process may run on (a host or a user may have
    // narrowed them), not every one the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    const size_t usable = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<size_t>(CPU_COUNT(&set))
                                                                       : std::thread::hardware_concurrency();
    return std::clamp<size_t>(usable, 1, 16);
}

void spreadWork(size_t tasks, const std::function<void(size_t task)>& run)
{
    std::atomic<size_t> next { 0 };
    std::mutex failureMutex;
    std::exception_ptr failure; // the first task's exception; failureMutex
    const auto take = [&]() noexcept {
        for (size_t task = next.fetch_add(1); task < tasks; task = next.fetch_add(1))
        {
            try
            {
                run(task);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (failure == nullptr)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    const size_t wanted = tasks > 1 ? std::min(tasks, spreadWorkThreads()) - 1 : 0;
    try
    {
        helpers.reserve(wanted);
        for (size_t i = 0; i < wanted; ++i)
            helpers.emplace_back(take);
    }
    catch (const std::exception&)
    {
        // No more threads (or no room to note them): the ones there, and
        // this one, take every task.
    }
    take();
    for (auto& helper : helpers)
        helper.join();
    if (failure != nullptr)
        std::rethrow_exception(failure);
}
