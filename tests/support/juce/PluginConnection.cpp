/*
 * Swaps the focus query in JUCE's Xlib table for a wrapper, and separately provokes a failed
 * shared memory attach. The wrapper is a plain function that can capture nothing, so the
 * constructor hands it the real query, window and callback through `race`.
 */
#include "tests/support/juce/PluginConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace
{
// The race in progress (one at a time).
struct Race
{
    unsigned long window = 0;
    std::function<void()> destroy;
    juce::X11Symbols::XGetInputFocus query = nullptr;
    bool staged = false;
};
Race race;

void queryThenDestroy(::Display* display, ::Window* focus, int* revert)
{
    race.query(display, focus, revert);
    if (!race.staged && *focus == race.window)
    {
        // Set before the callback, so a focus query made inside it cannot run it again.
        race.staged = true;
        race.destroy();
    }
}
} // namespace

FocusRace::FocusRace(unsigned long window, std::function<void()> destroy)
{
    auto* symbols = juce::X11Symbols::getInstance();
    // Filled before the table entry changes, as the wrapper calls through `race.query`.
    race = Race { window, std::move(destroy), symbols->xGetInputFocus, false };
    symbols->xGetInputFocus = queryThenDestroy;
}

FocusRace::~FocusRace()
{
    // Must precede the reset, which nulls the saved pointer.
    juce::X11Symbols::getInstance()->xGetInputFocus = race.query;
    race = Race {};
}

bool FocusRace::staged() const
{
    return race.staged;
}

bool failSharedMemoryAttach()
{
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windows != nullptr ? windows->getDisplay() : nullptr;
    auto* symbols = juce::X11Symbols::getInstance();
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (display == nullptr || !symbols->xShmQueryVersion(display, &major, &minor, &pixmaps))
        return false;
    XShmSegmentInfo segment {};
    segment.shmid = -1;
    segment.shmseg = XAllocID(display);
    symbols->xShmAttach(display, &segment);
    // Xlib only queues the attach; this waits until the server has handled it.
    symbols->xSync(display, False);
    return true;
}
