#include "project/LargePages.h"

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
