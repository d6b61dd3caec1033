#pragma once

// The clock the project's headless VST3 host gives the plug-in it loads.
//
// That host plays a take faster than real time, in steps, and between two
// steps does work of its own (a picture of the window, a look at the
// readout) that a DAW playing in real time would never make the plug-in
// wait for. On a loaded machine such a step takes longer than the plug-in's
// "the DAW has stood" rules allow, and the plug-in would take a pause of the
// host for a DAW that stopped. So the host keeps the time its plug-in reads:
// it runs with the wall clock, and stands still while the host does its own
// work. The host exports it as the C function named below; any other host
// (every DAW) has no such function, and the plug-in reads the system clock.
//
// Threads: [[ any_thread ]], the audio thread included: the host's function
// takes no lock and allocates nothing.

#include "base/Clock.h"

namespace testhost
{
/** The symbol the headless host exports: uint32_t (*)() noexcept, the time
    in the scale of juce::Time::getMillisecondCounter(). */
inline constexpr const char* kClockSymbol = "sv_vst3host_clock_millis";

/** The host's clock when this process's program exports one, else nullptr.
    Looked up once per process. */
const Clock* hostClock() noexcept;
} // namespace testhost
