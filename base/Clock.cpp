/*
 * Answers the clock interface from JUCE's time calls, through one shared object built at the first
 * call of system().
 */
#include "base/Clock.h"

#include <juce_core/juce_core.h>

namespace
{
class SystemClock : public Clock
{
public:
    uint32_t millis() const noexcept override { return juce::Time::getMillisecondCounter(); }
};
} // namespace

int64_t Clock::epochMillis() const noexcept
{
    return juce::Time::currentTimeMillis();
}

const Clock& Clock::system() noexcept
{
    static const SystemClock clock;
    return clock;
}
