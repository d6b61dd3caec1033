// This source reads JUCE's X11 classes (its connection), so it compiles
// alone with JUCE's X headers switched on (plugin/CMakeLists.txt).
#include "plugin/OwnXErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlibint.h>
#include <X11/extensions/shmproto.h>

#include <array>
#include <atomic>

namespace
{
using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);
using SetWireToError = WireToError (*)(Display*, int, WireToError);
using QueryExtension = Bool (*)(Display*, const char*, int*, int*, int*);

// The core protocol's error codes, BadRequest (1) to BadImplementation (17):
// every error a request about another client's window can meet. (Extensions'
// own codes, 128 and up, are about the plug-in's own resources.)
constexpr int firstCoreError = BadRequest;
constexpr int lastCoreError = BadImplementation;

// JUCE keeps one connection per process: what it held before the hook, and
// the MIT-SHM extension's request code on it (0: none).
std::array<WireToError, lastCoreError + 1> previous {};
std::atomic<int> shmRequest { 0 };

// Called by Xlib for each error on the plug-in's connection, before the
// process's handler; False drops the error.
Bool keepError(Display* display, XErrorEvent* error, xError* wire)
{
    const int shm = shmRequest.load();
    if (shm != 0 && error->request_code == shm && error->minor_code == X_ShmAttach)
    {
        const auto code = static_cast<size_t>(error->error_code);
        const auto before = code < previous.size() ? previous[code] : nullptr;
        return before != nullptr ? before(display, error, wire) : True;
    }
    return False;
}

// Xlib as JUCE reaches it: loaded by name at run time, so the plug-in needs
// no X library to load (without one JUCE has no display either).
struct Xlib
{
    juce::DynamicLibrary library { "libX11.so.6" };
    SetWireToError setWireToError = reinterpret_cast<SetWireToError>(library.getFunction("XESetWireToError"));
    QueryExtension queryExtension = reinterpret_cast<QueryExtension>(library.getFunction("XQueryExtension"));
};
} // namespace

void keepOwnXErrors()
{
    auto* windows = juce::XWindowSystem::getInstance();
    auto* display = windows != nullptr ? windows->getDisplay() : nullptr;
    static const Xlib xlib;
    if (display == nullptr || xlib.setWireToError == nullptr || xlib.queryExtension == nullptr)
        return;
    // (JUCE's lock of its connection, which its other threads take too.)
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    int request = 0, firstEvent = 0, firstError = 0;
    shmRequest = xlib.queryExtension(display, "MIT-SHM", &request, &firstEvent, &firstError) ? request : 0;
    for (int code = firstCoreError; code <= lastCoreError; ++code)
    {
        const auto before = xlib.setWireToError(display, code, keepError);
        if (before != keepError)
            previous[static_cast<size_t>(code)] = before;
    }
}

bool xDisplayOpen()
{
    auto* windows = juce::XWindowSystem::getInstance();
    return windows != nullptr && windows->getDisplay() != nullptr;
}
