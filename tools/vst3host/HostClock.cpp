#include "HostClock.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace
{
std::atomic<uint32_t> heldAt { 0 };  // the time that stands; 0 while it runs
std::atomic<uint32_t> heldFor { 0 }; // all the time it stood, taken off the wall clock

uint32_t running() noexcept
{
    const uint32_t t = juce::Time::getMillisecondCounter() - heldFor.load();
    return t == 0 ? 1 : t;
}
} // namespace

uint32_t hostclock::now() noexcept
{
    const uint32_t held = heldAt.load();
    return held != 0 ? held : running();
}

hostclock::Hold::Hold() noexcept
{
    heldAt.store(running());
}

hostclock::Hold::~Hold()
{
    // The time stood is taken off before the clock runs again, so a reader
    // never sees it jump forward.
    const uint32_t held = heldAt.load();
    heldFor.fetch_add(juce::Time::getMillisecondCounter() - heldFor.load() - held);
    heldAt.store(0);
}

// What the plug-in looks up in this program (exported by the link options).
extern "C" __attribute__((visibility("default"))) uint32_t sv_vst3host_clock_millis() noexcept
{
    return hostclock::now();
}
