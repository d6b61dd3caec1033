// This source reads JUCE's X11 classes (its connection), so it compiles
// alone with JUCE's X headers switched on (plugin/CMakeLists.txt).
#include "plugin/StrandedXEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

// (JUCE's own way into its loop: the reader it registered for a file.)
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlibint.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
using SetWireToEvent = WireToEvent (*)(Display*, int, WireToEvent);

// Event types are seven bits on the wire (the eighth marks a sent event);
// 0 and 1 are errors and replies, which never reach the queue.
constexpr int firstEventType = 2;
constexpr int eventTypes = 128;

// What Xlib held for each type before the hook (one watch at a time), and
// the eventfd the hook writes to (-1: none).
std::array<WireToEvent, eventTypes> previous {};
std::atomic<int> hookWakeFd { -1 };

Bool convertAndWake(Display* display, XEvent* re, xEvent* event)
{
    const auto type = static_cast<size_t>(event->u.u.type & 0x7f);
    const auto before = previous[type];
    const Bool queued = before != nullptr ? before(display, re, event) : False;
    if (const int fd = hookWakeFd.load(); queued && fd >= 0)
    {
        // A counter that is already above zero is a wake-up still to come:
        // a write that would block is not missed.
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
    }
    return queued;
}

// Xlib as JUCE reaches it: loaded by name at run time, so the plug-in needs
// no X library to load (without one JUCE has no display either).
struct Xlib
{
    juce::DynamicLibrary library { "libX11.so.6" };
    SetWireToEvent setWireToEvent = reinterpret_cast<SetWireToEvent>(library.getFunction("XESetWireToEvent"));
};

Display* juceDisplay()
{
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    return windows != nullptr ? windows->getDisplay() : nullptr;
}

/** Hands the events waiting in Xlib's queue to JUCE's reader of the
    connection (which takes them and whatever else the connection holds). */
void deliverQueued()
{
    auto* display = juceDisplay();
    if (display == nullptr)
        return;
    int connection = -1;
    {
        // (JUCE's lock of its connection, which its other threads take too.)
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready: only what Xlib holds, nothing read or sent.
        if (juce::X11Symbols::getInstance()->xEventsQueued(display, QueuedAlready) <= 0)
            return;
        connection = juce::X11Symbols::getInstance()->xConnectionNumber(display);
    }
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(connection);
}

const Xlib& xlib()
{
    static const Xlib loaded;
    return loaded;
}
} // namespace

StrandedXEvents::StrandedXEvents()
{
    auto* display = juceDisplay();
    if (display == nullptr || xlib().setWireToEvent == nullptr || hookWakeFd.load() >= 0)
        return;
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return;
    juce::LinuxEventLoop::registerFdCallback(wakeFd, [](int fd) {
        uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
        deliverQueued();
    });
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        hookWakeFd = wakeFd;
        for (int type = firstEventType; type < eventTypes; ++type)
            previous[static_cast<size_t>(type)] = xlib().setWireToEvent(display, type, convertAndWake);
    }
    // Whatever an answer read in before the hook was there goes at the
    // loop's next turn (not now: the owner may still be wiring the window).
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
}

StrandedXEvents::~StrandedXEvents()
{
    if (wakeFd < 0)
        return;
    if (auto* display = juceDisplay(); display != nullptr)
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        for (int type = firstEventType; type < eventTypes; ++type)
        {
            // A procedure set over ours since (an extension's, made ready
            // later) stays.
            const auto now = xlib().setWireToEvent(display, type, previous[static_cast<size_t>(type)]);
            if (now != convertAndWake)
                xlib().setWireToEvent(display, type, now);
        }
    }
    hookWakeFd = -1;
    juce::LinuxEventLoop::unregisterFdCallback(wakeFd);
    ::close(wakeFd);
}
