#pragma once

// Counts the memory allocations and frees one thread makes while a counting
// window is open: the headless host and the benchmarks open one around each
// block the plug-in processes, so audio-thread allocations are caught.
//
// Linking this replaces the program's global operator new and delete and the
// C allocation functions (forwarding to glibc's own), so calls from a loaded
// plug-in are counted as well: they resolve to the program's definitions.
// Only programs that measure link it. Not available in builds with a
// sanitizer, which replaces the allocator itself.
//
// Threads: each thread counts its own calls; begin and end are called on the
// thread whose calls are counted.

#include <cstdint>

namespace allocationCounter
{

struct Counts
{
    uint64_t allocations = 0;
    uint64_t frees = 0;
};

/** Whether this build counts (no sanitizer). */
bool available();

/** Opens the calling thread's window; its counts start at 0. */
void begin();

/** Closes the window and returns what the thread did in it. */
Counts end();

} // namespace allocationCounter
