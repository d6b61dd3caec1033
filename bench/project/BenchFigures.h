#pragma once

// Wall-clock and processor time of repeated calls, printed as min/mean/max:
// what the project benchmarks report for each step they time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sched.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace benchproject
{

/** "optimised build, N processor(s) usable of M": what a figure was
    measured on, for the benchmark's first line. */
inline std::string machineLine()
{
#ifdef NDEBUG
    const char* build = "optimised";
#else
    const char* build = "debug";
#endif
    int processors = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        processors = CPU_COUNT(&set);
    return std::string(build) + " build, " + std::to_string(processors) + " processor(s) usable of " +
           std::to_string(std::thread::hardware_concurrency());
}

/** Processor time of the calling thread, in ms. */
inline double threadMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

/** The machine's monotonic clock, in ms: the same in every process, so a
    time one process writes can be read against another's. */
inline double monotonicMs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

/** Processor time of every thread of the process, in ms. */
inline double processMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

/** Wall-clock and processor time of repeated calls: the calling thread's
    ("cpu") and, for calls that spread over the cores, every thread's
    ("all", user and system time; the process runs nothing else meanwhile). */
struct Figures
{
    std::vector<double> wall, cpu, all;

    template <typename Call>
    void time(Call&& call)
    {
        const double cpu0 = threadMs();
        const double all0 = processMs();
        const auto t0 = std::chrono::steady_clock::now();
        call();
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        cpu.push_back(threadMs() - cpu0);
        all.push_back(processMs() - all0);
    }

    /** The mean wall time. */
    double meanWall() const
    {
        double sum = 0.0;
        for (double v : wall)
            sum += v;
        return wall.empty() ? 0.0 : sum / static_cast<double>(wall.size());
    }

    static void line(const char* what, const char* kind, const std::vector<double>& ms)
    {
        if (ms.empty())
            return;
        double sum = 0.0;
        for (double v : ms)
            sum += v;
        std::printf("  %-44s %-4s min %9.2f  mean %9.2f  max %9.2f ms\n", what, kind,
                    *std::min_element(ms.begin(), ms.end()), sum / static_cast<double>(ms.size()),
                    *std::max_element(ms.begin(), ms.end()));
    }

    void print(const char* what) const
    {
        line(what, "wall", wall);
        line("", "cpu", cpu);
        line("", "all", all);
    }
};

} // namespace benchproject
