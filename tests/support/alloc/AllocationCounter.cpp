/*
 * Counts the heap allocations and frees that one thread makes between begin and end. The C
 * allocation functions and operator new and delete are replaced by versions that bump thread-local
 * counters and forward to glibc's __libc_ functions. begin and end must run on the thread being
 * measured, since the counters and the switch are its own.
 */
#include "tests/support/alloc/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers supply their own malloc, so the replacements stay out; available() then tells
// callers that the counts would remain 0.
#define SV_COUNT_ALLOCATIONS 0
#else
#define SV_COUNT_ALLOCATIONS 1
#endif

namespace
{
// Plain thread-locals of trivial types in the executable: reading them never
// allocates, so the allocation functions below may use them.
thread_local bool counting = false;
thread_local uint64_t allocated = 0;
thread_local uint64_t freed = 0;

inline void countAllocation()
{
    if (counting)
        ++allocated;
}

inline void countFree(const void* p)
{
    // Freeing null releases nothing, so it is not counted.
    if (counting && p != nullptr)
        ++freed;
}
} // namespace

namespace allocationCounter
{
bool available()
{
    return SV_COUNT_ALLOCATIONS != 0;
}

void begin()
{
    allocated = 0;
    freed = 0;
    counting = true;
}

Counts end()
{
    counting = false;
    return { allocated, freed };
}
} // namespace allocationCounter

#if SV_COUNT_ALLOCATIONS

extern "C" {
// Called directly because malloc and free are replaced below; going through those names would
// recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    // Counts as one allocation and no free, even if the block moves.
    countAllocation();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    countAllocation();
    void* p = __libc_memalign(alignment, size);
    // Failure is reported by the return value, with *out left untouched.
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void free(void* p)
{
    countFree(p);
    __libc_free(p);
}
}

namespace
{
void* allocateOrThrow(size_t size)
{
    countAllocation();
    // Goes straight to __libc_malloc, so one new counts once, not twice. A size of 0 becomes 1, so
    // that null can only mean failure.
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(size_t size, std::align_val_t alignment)
{
    countAllocation();
    if (void* p = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Serves every operator delete below: the blocks come from the same heap, so neither size nor
// alignment is needed to free them.
void release(void* p)
{
    countFree(p);
    __libc_free(p);
}
} // namespace

void* operator new(size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](size_t size)
{
    return allocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, size_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    release(p);
}

#endif
