#include "project/LargePages.h"

#include "project/SpreadWork.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void preferLargePages(void* data, size_t size) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t largePage = uintptr_t { 2 } << 20;
    constexpr size_t worthIt = size_t { 8 } << 20;
    if (data == nullptr || size < worthIt)
        return;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + largePage - 1) & ~(largePage - 1);
    const uintptr_t last = (begin + size) & ~(largePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // a refusal leaves small pages
#else
    (void) data;
    (void) size;
#endif
}

void mapPagesNow(void* data, size_t size) noexcept
{
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels refuse it
#endif
    constexpr uintptr_t page = 4096;
    constexpr size_t worthIt = size_t { 8 } << 20;
    constexpr size_t piece = size_t { 4 } << 20; // whole large pages
    if (data == nullptr || size < worthIt)
        return;
    const auto begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + size;
    // Pieces on large-page bounds, so no large page is split between two.
    const uintptr_t firstBound = (begin + piece - 1) & ~(uintptr_t { piece } - 1);
    const size_t pieces = 1 + (end > firstBound ? (end - firstBound + piece - 1) / piece : 0);
    try
    {
        spreadWork(pieces, [&](size_t k) {
            const uintptr_t from = k == 0 ? begin : firstBound + (k - 1) * piece;
            const uintptr_t to = k == 0 ? std::min(firstBound, end) : std::min(from + piece, end);
            if (to > from)
                madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE); // a refusal changes nothing
        });
    }
    catch (...)
    {
        // No thread, no std::function: the block is faulted in as it is written.
    }
#else
    (void) data;
    (void) size;
#endif
}
