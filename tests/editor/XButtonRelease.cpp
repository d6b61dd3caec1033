// A release of the left mouse button, sent to one window of the display the
// test runs on (Xlib kept out of the test's own file: its macros clash with
// JUCE's and GoogleTest's names).
#include <X11/Xlib.h>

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
