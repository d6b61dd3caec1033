#pragma once

#include <cstddef>
#include <functional>

/*
    Runs a count of independent tasks over the processors this process may
    use: the calling thread and up to one helper thread per further
    processor (no more than the tasks), each taking the next task not yet
    taken until none is left. Used where the user waits on one long piece of
    work that splits into independent parts (a long take's FLAC encoding
    and decoding, the mapping of a new block's pages); threads are made for
    the call and joined before it returns, on every path, so nothing
    outlives it.

    A task that throws stops no other: the tasks not yet taken are still
    run, every helper is joined, and then the first exception is thrown
    again on the calling thread. When no thread can be made, the calling
    thread runs every task itself. [[ any_thread ]]; never on the audio
    thread (it makes threads).
*/
void spreadWork(size_t tasks, const std::function<void(size_t task)>& run);

/** How many threads spreadWork uses at most: the processors this process
    may run on, at least 1 and at most 16. */
size_t spreadWorkThreads();
