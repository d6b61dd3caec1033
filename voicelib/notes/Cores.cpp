/*
 * Counts usable cores from the affinity mask; a failed call or empty mask falls back to
 * hardware_concurrency, whose 0 for unknown becomes 1.
 */
#include "voicelib/notes/Cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace voice
{

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        if (const int n = CPU_COUNT(&set); n > 0)
            return n;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace voice
