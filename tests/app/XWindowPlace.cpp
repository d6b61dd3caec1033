// Where a window's top-left corner is on the screen, as the X server has it
// (Xlib kept out of the tests' own files: its macros clash with JUCE's and
// GoogleTest's names).
#include <X11/Xlib.h>

bool xWindowPlace(unsigned long window, int& x, int& y)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    ::Window child = 0;
    const Bool found = XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XCloseDisplay(display);
    return found != 0;
}
