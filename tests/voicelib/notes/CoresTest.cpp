#include "voicelib/notes/Cores.h"

#include "voicelib/infer/OnnxRecord.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace
{

/** Restricts the calling thread to the first `cores` cores of its mask, and
    gives the mask back at the end. */
class FewerCores
{
public:
    explicit FewerCores(int cores)
    {
        ok_ = ::sched_getaffinity(0, sizeof(saved_), &saved_) == 0;
        if (!ok_ || CPU_COUNT(&saved_) < cores)
        {
            ok_ = false;
            return;
        }
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu)
            if (CPU_ISSET(cpu, &saved_))
            {
                CPU_SET(cpu, &fewer);
                ++kept;
            }
        ok_ = ::sched_setaffinity(0, sizeof(fewer), &fewer) == 0;
    }
    ~FewerCores() { ::sched_setaffinity(0, sizeof(saved_), &saved_); }
    bool ok() const { return ok_; }

private:
    cpu_set_t saved_ {};
    bool ok_ = false;
};

} // namespace

// A host, a container or taskset may give the process fewer cores than the
// machine has; the models' thread pools are sized from the cores it may use
// (more threads than cores leave spinning barriers waiting out time slices).
TEST(Cores, ThreadPoolsAreSizedFromTheCoresTheProcessMayUse)
{
    const int all = voice::usableCores();
    ASSERT_GE(all, 1);
    for (const int cores : { 1, 2 })
    {
        SCOPED_TRACE(cores);
        const FewerCores fewer(cores);
        if (!fewer.ok())
            continue; // the machine has fewer cores than that
        EXPECT_EQ(voice::usableCores(), cores);
        EXPECT_EQ(voice::defaultIntraOpThreads(), 1);
    }
    EXPECT_EQ(voice::usableCores(), all);
}
