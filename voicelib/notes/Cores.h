#pragma once

// How many cores this process may run on: the calling thread's affinity mask
// (a DAW, a container or `taskset` may give a process fewer cores than the
// machine has), or the machine's count where the mask cannot be read. Thread
// pools are sized from this: more threads than cores makes the inference
// libraries' spinning barriers wait out whole time slices.

namespace voice
{

/** The cores the calling thread may run on, at least 1. */
int usableCores();

} // namespace voice
