#pragma once

// Counts the memory allocations and frees one thread makes while a counting
// window is open: the host opens one around each block the plug-in
// processes, so a plug-in that allocates on the audio thread is caught.
//
// The host replaces the global operator new and delete and the C allocation
// functions (forwarding to glibc's own), so calls from the loaded plug-in are
// counted as well: they resolve to the host's definitions. Not available in
// builds with a sanitizer, which replaces the allocator itself.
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
