#pragma once

// The parallel-for executor that the segment renderer fans its frame loops out
// through: it calls a body once for every index 0 .. count - 1, possibly on
// several threads and in any order, and returns when all calls have returned
// (a failed call surfaces as an exception from the executor). The render
// engine binds one per Retuner; rendering code takes it by pointer.

#include <cstddef>
#include <functional>

namespace voice::retune
{

using ParallelFor = std::function<void(size_t, const std::function<void(size_t)>&)>;

/** Runs body(0 .. count - 1): through `executor` when it is given, holds a
    callable and there are at least two indexes; otherwise in a plain loop in
    index order on the calling thread. */
inline void forEachIndex(const ParallelFor* executor, size_t count, const std::function<void(size_t)>& body)
{
    if (executor != nullptr && *executor && count >= 2)
    {
        (*executor)(count, body);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        body(i);
}

} // namespace voice::retune
