#pragma once

// What the window tests ask of the X server of the display they run on, for
// one of their windows (its native handle). Xlib stays out of this header and
// of the tests' own files: its macros (None, KeyPress, Status...) clash with
// JUCE's and GoogleTest's names.

/** Sends a release of the left mouse button to `window`; false when the
    display cannot be opened or the event is not sent. */
bool sendLeftButtonRelease(unsigned long window);

/** Where `window`'s top-left corner is on the screen, as the X server has
    it; false when the display cannot be opened or the window is not on it. */
bool xWindowPlace(unsigned long window, int& x, int& y);

/** Gives `window` the keyboard focus now. A window that cannot take it is
    no error here: the caller waits for the focus itself. */
void giveInputFocus(unsigned long window);

/** Asks for `window` to be `width` x `height` as a user's resize through the
    window manager does (xdotool's windowsize): under a window manager the
    request goes to it, and the window hears of its new size from the X
    server. False when the display cannot be opened. */
bool resizeXWindow(unsigned long window, int width, int height);
