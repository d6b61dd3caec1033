#include "plugin/TestHostClock.h"

#include <dlfcn.h>

namespace
{
using MillisFunction = uint32_t (*)() noexcept;

class HostClock : public Clock
{
public:
    explicit HostClock(MillisFunction f) noexcept : millisOfHost(f) {}
    uint32_t millis() const noexcept override { return millisOfHost(); }

private:
    MillisFunction millisOfHost;
};
} // namespace

const Clock* testhost::hostClock() noexcept
{
    static const HostClock* const clock = []() -> const HostClock* {
        // The program's own exported symbols (and those of what it loaded
        // globally); the plug-in's bundle is loaded locally, so it cannot
        // find its own name here.
        if (void* symbol = ::dlsym(RTLD_DEFAULT, kClockSymbol))
        {
            static const HostClock found(reinterpret_cast<MillisFunction>(symbol));
            return &found;
        }
        return nullptr;
    }();
    return clock;
}
