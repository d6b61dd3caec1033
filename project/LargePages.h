#pragma once

#include <cstddef>

/*
    Fresh memory for a long take (a state block, a FLAC stream, a channel of
    samples: 50 to 200 MB) is paid for page by page as it is first written:
    each 4 KB page costs the kernel a fault, and on a virtualised machine a
    fault can cost tens of microseconds, so writing 100 MB into new memory
    took most of a second where copying it into memory already touched took
    ten milliseconds. Large (2 MB) pages cut those faults 512-fold.

    preferLargePages asks the kernel to back the whole 2 MB stretches inside
    [data, data + size) with large pages when they are first written. Call it
    on a block just allocated and not yet written; it never moves, frees or
    changes a byte, and a kernel that declines (or a system without large
    pages) leaves the block as it was. Blocks under 8 MB are left alone: the
    faults they save are too few to matter. Only the block's own whole 2 MB
    stretches are advised, never the memory around it.

    Threads: [[ any_thread ]].
*/
void preferLargePages(void* data, size_t size) noexcept;

/** Has the kernel map every page of [data, data + size) now, for writing,
    several stretches at once on the cores there are (project/SpreadWork.h),
    so the faults of a block about to be written whole are paid side by side
    instead of one after another by the thread that writes it first. Call it
    after preferLargePages and before the block is written; it never
    changes a byte (the pages come as zeros, as they would anyway). A kernel
    without the call, or a block under 8 MB, is left as it was. Returns when
    every stretch is done. [[ any_thread ]] */
void mapPagesNow(void* data, size_t size) noexcept;
