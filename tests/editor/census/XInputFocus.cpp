// Gives one window of the display the test runs on the keyboard focus (Xlib
// kept out of the test's own files: its macros clash with JUCE's and
// GoogleTest's names).
#include <X11/Xlib.h>

namespace
{
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void giveInputFocus(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    // Away and back, at the current time: the window may hold the focus
    // already (and a request for it then changes nothing and says nothing
    // to the window), and a request stamped with the window's own last user
    // time, as JUCE stamps its own, is older than the closed dialog's focus
    // change and ignored. (A window that cannot take the focus now is an
    // error the caller sees as no focus: it waits for the focus, not for an
    // answer from here.)
    const auto previous = XSetErrorHandler(ignoreError);
    XSetInputFocus(display, DefaultRootWindow(display), RevertToParent, CurrentTime);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
}
