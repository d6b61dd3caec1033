#pragma once

// What the window tests ask of the X server of the display they run on, for
// one of their windows (its native handle). Xlib stays out of this header and
// of the tests' own files: its macros (None, KeyPress, Status...) clash with
// JUCE's and GoogleTest's names.

#include <cstdint>
#include <string>
#include <vector>

/** Sends a release of the left mouse button to `window`; false when the
    display cannot be opened or the event is not sent. */
bool sendLeftButtonRelease(unsigned long window);

/** A window manager's close of `window` (its close control, or a
    session's end), as twm and others send it: a WM_DELETE_WINDOW message of
    the WM_PROTOCOLS kind, sent to the window with no event mask, synced on
    the sender's connection (the server has queued it for the window's
    client when this returns). False when the display cannot be opened or
    the message is not sent. */
bool sendCloseRequest(unsigned long window);

/** Where `window`'s top-left corner is on the screen, as the X server has
    it; false when the display cannot be opened or the window is not on it. */
bool xWindowPlace(unsigned long window, int& x, int& y);

/** What a window manager owes a window whose frame it moved (a synthetic
    ConfigureNotify with the window's place on the screen and its size),
    sent to `window`, synced; twm sends none as it first places its frame.
    False when the display cannot be opened or the window is gone. */
bool sendPlaceNotice(unsigned long window);

/** Gives `window` the keyboard focus now. A window that cannot take it is
    no error here: the caller waits for the focus itself. */
void giveInputFocus(unsigned long window);

/** Leaves the keyboard focus to the pointer (PointerRoot), as twm does
    while the pointer is over no window: no window holds it. */
void leaveInputFocusToPointer();

/** Whether the keyboard focus of the display is on `window` or inside it,
    as the X server has it now (a focus left to the pointer, PointerRoot,
    is on no window); false when the display cannot be opened. */
bool xHasInputFocus(unsigned long window);

/** Asks for `window` to be `width` x `height` as a user's resize through the
    window manager does (xdotool's windowsize): under a window manager the
    request goes to it, and the window hears of its new size from the X
    server. False when the display cannot be opened. */
bool resizeXWindow(unsigned long window, int width, int height);

struct _XDisplay;

/** A host's side of the display, as a DAW's toolkit holds it: a connection
    of its own, a window of its own that can take the keyboard focus, and the
    process's X error handler, which (like GDK's, which ends the process)
    takes any error it receives as fatal; here it counts them, by the
    connection they came on. Made after the plug-in's window, as a host sets
    its handler again whenever it likes. One at a time. */
class HostSide
{
public:
    HostSide();
    /** Sets the handler that was there before back, closes the connection. */
    ~HostSide();

    HostSide(const HostSide&) = delete;
    HostSide& operator=(const HostSide&) = delete;

    /** The connection and the window are there. */
    bool open() const;

    /** The host's window (mapped, without the window manager's frame). */
    unsigned long window() const { return hostWindow; }

    /** Gives the host's window the keyboard focus now (synced). */
    void focusWindow();

    /** Destroys the host's window now (synced). */
    void destroyWindow();

    /** Asks the server for the host's window's place in the tree on the
        host's own connection (synced): after destroyWindow, an error of the
        host's own, which its handler must receive. */
    void askAboutWindow();

    /** Errors of its own connection that its handler received. */
    int ownErrors() const;

    /** Errors of any other connection (the plug-in's) that its handler
        received, and the last of them ("error 3 on request 15.0"). */
    int otherErrors() const;
    std::string lastOtherError() const;

private:
    _XDisplay* display = nullptr;
    unsigned long hostWindow = 0;
};

/** The display's pointer moved to (x, y) on the screen (XTest); false
    when the display cannot be opened or has no XTest. */
bool xPointerTo(int x, int y);

/** A user's drag on the display, as the X server delivers it (XTest): the
    pointer to (x, y) on the screen, the left button pressed, the pointer
    moved in `steps` even steps to (toX, toY), the button released there.
    False when the display cannot be opened or has no XTest. */
bool xPointerDrag(int x, int y, int toX, int toY, int steps);

/** A user's click on the display (XTest): the pointer to (x, y) on the
    screen, the button (1 left, 3 right) pressed and released there. False
    when the display cannot be opened or has no XTest. */
bool xClick(int x, int y, int button = 1);

/** A user's typing on the display (XTest): each character of `text`
    (ASCII letters, digits, space and punctuation a US keyboard has) pressed
    and released on the focused window, with Shift where the character
    needs it; then `finalKey` ("Return", "Escape", or empty for none), an X
    keysym name. False when the display cannot be opened, has no XTest or
    has no key for a character. */
bool xType(const std::string& text, const std::string& finalKey = {});

/** A user's key chord on the display (XTest): the keys named by their X
    keysym names ("Control_L", "a", "Up") pressed in that order and released
    the other way round, on the focused window; synced, so the server has
    handed the window its events when this returns. False when the display
    cannot be opened, has no XTest or has no key for a name. */
bool xKeyChord(const std::vector<std::string>& keys);

/** `window`'s size as the X server has it; false when the display cannot
    be opened or the window is gone. */
bool xWindowSize(unsigned long window, int& width, int& height);

/** The largest viewable window of the process `pid` (by the _NET_WM_PID
    its toolkit sets; JUCE's does) among the root's children and theirs
    (a window manager's frames); 0 when it shows none. */
unsigned long xWindowOfProcess(int pid);

/** The pixels the X server shows of the area (x, y, w, h) of `window`
    (window coordinates), row by row as 0xRRGGBB; false when the display
    cannot be opened or the area is not on it. */
bool xWindowPixels(unsigned long window, int x, int y, int w, int h, std::vector<uint32_t>& out);

/** `window`'s title as its toolkit set it (_NET_WM_NAME, in UTF-8, else
    WM_NAME); empty when the display cannot be opened, the window is gone
    or has none. */
std::string xWindowTitle(unsigned long window);

/** Whether the X server shows `window` now (mapped, and every ancestor
    too); false when the display cannot be opened or the window is gone. */
bool xWindowViewable(unsigned long window);

struct xcb_connection_t;

/** An X event watcher over the display's top-level windows, as a window
    manager sees them come: from its making it hears of every window made as
    a child of the root, and tells which of them a given client made.
    Windows that bypass the window manager (menus, tooltips, drag images:
    override-redirect) are left out. One at a time. */
class TopLevelWatch
{
public:
    TopLevelWatch();
    ~TopLevelWatch();

    TopLevelWatch(const TopLevelWatch&) = delete;
    TopLevelWatch& operator=(const TopLevelWatch&) = delete;

    /** The connection is there and hears of the root's children. */
    bool open() const;

    /** The top-level windows made since the watch began by the client that
        made `window`, in the order they were made, as far as the server has
        handled that client's requests (a round trip of the watch's own
        first). */
    std::vector<unsigned long> madeBySameClient(unsigned long window);

private:
    xcb_connection_t* connection = nullptr;
    uint32_t clientMask = 0; ///< the bits of an id that name its client
    std::vector<unsigned long> made;
};

/** The pixels the screen shows of (x, y, w, h) in screen coordinates,
    whatever window shows them, as xWindowPixels gives them. */
bool xScreenPixels(int x, int y, int w, int h, std::vector<uint32_t>& out);
