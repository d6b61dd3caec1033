#include "tests/support/XWindows.h"

#include <X11/Xlib.h>

namespace
{
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

bool sendLeftButtonRelease(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XEvent event {};
    event.xbutton.type = ButtonRelease;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.button = Button1;
    event.xbutton.state = Button1Mask;
    event.xbutton.same_screen = True;
    const Status sent = XSendEvent(display, window, True, ButtonReleaseMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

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

void giveInputFocus(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    // Away and back, at the current time: the window may hold the focus
    // already (and a request for it then changes nothing and says nothing
    // to the window), and a request stamped with the window's own last user
    // time, as JUCE stamps its own, is older than the closed dialog's focus
    // change and ignored.
    const auto previous = XSetErrorHandler(ignoreError);
    XSetInputFocus(display, DefaultRootWindow(display), RevertToParent, CurrentTime);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
}

bool resizeXWindow(unsigned long window, int width, int height)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}
