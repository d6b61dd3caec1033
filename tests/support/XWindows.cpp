/*
 * Acts on X windows and reads their state for tests, over connections opened here. The free
 * functions that tests call open a connection, do one job and close it; HostSide and TopLevelWatch
 * hold theirs for their lifetime. Xlib's error handler belongs to the whole process, so code that
 * swaps it puts the earlier one back, and only once the server has answered, or late errors would
 * reach the wrong handler. HostSide leaves its own in place until its destructor, with the counts
 * in a file-level struct.
 */
#include "tests/support/XWindows.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include <X11/keysym.h>

namespace
{
// Xlib's default handler ends the process on a protocol error such as a window that is gone.
// Returning lets the caller go on and judge by the failed call's result; Xlib ignores the value.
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
    // With propagation on, an event that no client selected on `window` climbs to its ancestors.
    // The status is zero only if the event cannot be put in wire format.
    const Status sent = XSendEvent(display, window, True, ButtonReleaseMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

bool sendCloseRequest(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // Format 32 data is passed in longs, even where a long has 64 bits: first the protocol, then
    // the time. Interning with False creates a missing atom.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}

bool xWindowPlace(unsigned long window, int& x, int& y)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    ::Window child = 0;
    // Translates the window's own (0, 0) to root coordinates. The position in its attributes would
    // be relative to its parent, which may be a frame.
    const Bool found = XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XCloseDisplay(display);
    return found != 0;
}

bool sendPlaceNotice(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const auto previous = XSetErrorHandler(ignoreError);
    XWindowAttributes attributes {};
    int x = 0, y = 0;
    ::Window child = 0;
    bool sent = XGetWindowAttributes(display, window, &attributes) != 0 &&
                XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0;
    if (sent)
    {
        XEvent event {};
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.display = display;
        event.xconfigure.event = window;
        event.xconfigure.window = window;
        // Root coordinates, as ICCCM asks of a synthetic ConfigureNotify: a 300 by 200 window
        // whose corner is at (50, 70) on the screen is told x 50, y 70, width 300, height 200.
        event.xconfigure.x = x;
        event.xconfigure.y = y;
        event.xconfigure.width = attributes.width;
        event.xconfigure.height = attributes.height;
        event.xconfigure.border_width = 0;
        event.xconfigure.above = 0;
        event.xconfigure.override_redirect = False;
        sent = XSendEvent(display, window, False, StructureNotifyMask, &event) != 0;
    }
    // XSendEvent has no reply, so its error can come late; the sync brings it in while ignoreError
    // is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return sent;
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

void leaveInputFocusToPointer()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

bool xHasInputFocus(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const auto previous = XSetErrorHandler(ignoreError);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Up from the focus window to the root: the focus may be on a window
    // inside `window` (a toolkit's own focus window).
    bool inside = false;
    // None (0) and PointerRoot (1) are not windows, so the walk skips them. With the focus on a
    // child of `window`, the first pass finds no match and moves to the parent; the second matches
    // and ends the loop.
    while (focus != 0 && focus != PointerRoot && !inside)
    {
        inside = focus == window;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // The focus window may vanish between two requests; the failed query then ends the walk
        // with what was found so far.
        if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0)
            break;
        if (children != nullptr)
            XFree(children);
        focus = focus == root ? 0 : parent;
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return inside;
}

bool resizeXWindow(unsigned long window, int width, int height)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // No reply carries the outcome, so true means that the request was made, not that the window
    // now has the size; xWindowSize reads that.
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

namespace
{
// What the host's handler received (one HostSide at a time).
struct HostErrors
{
    Display* hostDisplay = nullptr;
    XErrorHandler before = nullptr;
    int own = 0;
    int other = 0;
    std::string lastOther;
};
// File-level because an Xlib error handler gets no user pointer. A second HostSide would overwrite
// the first one's counts and saved handler.
HostErrors hostErrors;

// Sorts errors by the connection they came on. For instance, askAboutWindow after destroyWindow
// raises `own` by one and leaves `other` and `lastOther` as they were.
int hostHandler(Display* display, XErrorEvent* error)
{
    if (display == hostErrors.hostDisplay)
    {
        ++hostErrors.own;
        return 0;
    }
    ++hostErrors.other;
    hostErrors.lastOther = "error " + std::to_string(error->error_code) + " on request " +
                           std::to_string(error->request_code) + "." + std::to_string(error->minor_code);
    return 0;
}
} // namespace

// The sync comes before the handler swap, so errors from making the window go to the earlier
// handler. The counts are reset and hostDisplay set before hostHandler goes in, so it can tell the
// connections apart from its first error. Without a display nothing is swapped, and the destructor
// returns early to match.
HostSide::HostSide()
{
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    // A window outside the window manager's care, mapped at once, so that
    // it can take the focus as soon as it is asked to.
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    hostWindow = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 40, 40, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(display, hostWindow);
    XSync(display, False);
    hostErrors = HostErrors {};
    hostErrors.hostDisplay = display;
    hostErrors.before = XSetErrorHandler(hostHandler);
}

HostSide::~HostSide()
{
    if (display == nullptr)
        return;
    // XCloseDisplay syncs, so an error still pending on this connection goes to the restored
    // handler.
    XSetErrorHandler(hostErrors.before);
    hostErrors.hostDisplay = nullptr;
    XCloseDisplay(display);
}

bool HostSide::open() const
{
    // destroyWindow leaves hostWindow set, so this stays true afterwards and askAboutWindow can
    // still name the dead id.
    return display != nullptr && hostWindow != 0;
}

void HostSide::focusWindow()
{
    XSetInputFocus(display, hostWindow, RevertToParent, CurrentTime);
    XSync(display, False);
}

void HostSide::destroyWindow()
{
    XDestroyWindow(display, hostWindow);
    XSync(display, False);
}

void HostSide::askAboutWindow()
{
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // For a destroyed window the error reaches hostHandler while XQueryTree waits for its reply;
    // the call then returns 0 and there is no list to free.
    if (XQueryTree(display, hostWindow, &root, &parent, &children, &count) != 0 && children != nullptr)
        XFree(children);
    XSync(display, False);
}

int HostSide::ownErrors() const
{
    return hostErrors.own;
}

int HostSide::otherErrors() const
{
    return hostErrors.other;
}

std::string HostSide::lastOtherError() const
{
    return hostErrors.lastOther;
}

namespace
{
/** The display, when it has XTest; null (and closed) otherwise. */
Display* openWithXTest()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    // The caller owns the returned display and must close it.
    if (XTestQueryExtension(display, &event, &error, &major, &minor))
        return display;
    XCloseDisplay(display);
    return nullptr;
}
} // namespace

bool xPointerTo(int x, int y)
{
    Display* display = openWithXTest();
    if (display == nullptr)
        return false;
    // The last argument of the XTest calls is a delay in milliseconds, not a timestamp;
    // CurrentTime is 0, so there is none.
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

bool xPointerDrag(int x, int y, int toX, int toY, int steps)
{
    Display* display = openWithXTest();
    if (display == nullptr)
        return false;
    const int screen = DefaultScreen(display);
    XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    // Multiplying before dividing makes the last step land exactly on the target: from x 10 to toX
    // 25 in 4 steps, the pointer goes to 13, 17, 21 and 25. With steps at 0 or below, the button
    // goes down and up at the start.
    for (int k = 1; k <= steps; ++k)
        XTestFakeMotionEvent(display, screen, x + (toX - x) * k / steps, y + (toY - y) * k / steps, CurrentTime);
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

bool xClick(int x, int y, int button)
{
    Display* display = openWithXTest();
    if (display == nullptr)
        return false;
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

bool xType(const std::string& text, const std::string& finalKey)
{
    Display* display = openWithXTest();
    if (display == nullptr)
        return false;
    const auto press = [display](KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code == 0)
            return false;
        // Shift where the keysym is the key's second (shifted) symbol.
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
        // For 'A' the key's plain symbol is 'a', which differs, so Shift goes down before the key
        // and up after it; for 'a' they match and Shift stays out.
        const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
        if (shifted)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
        return true;
    };
    bool ok = true;
    // The first failure stops further presses, though the characters before it are already typed.
    // Going through unsigned char keeps bytes above 127 from turning into huge keysyms.
    for (const char c : text)
        ok = ok && press(static_cast<KeySym>(static_cast<unsigned char>(c))); // Latin-1 keysyms are the characters
    if (ok && !finalKey.empty())
    {
        const KeySym sym = XStringToKeysym(finalKey.c_str());
        ok = sym != NoSymbol && press(sym);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return ok;
}

bool xKeyChord(const std::vector<std::string>& keys)
{
    Display* display = openWithXTest();
    if (display == nullptr)
        return false;
    // All names are resolved before a key goes down, so an unknown one returns false without
    // leaving earlier keys held.
    std::vector<KeyCode> codes;
    for (const auto& name : keys)
    {
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym != NoSymbol ? XKeysymToKeycode(display, sym) : 0;
        if (code == 0)
        {
            XCloseDisplay(display);
            return false;
        }
        codes.push_back(code);
    }
    for (const auto code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    // Reverse order: "Control_L", "a" gives Control down, a down, a up, Control up, so the
    // modifier covers the whole stroke.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

namespace
{
/** The window's _NET_WM_PID; -1 without one. */
long processOfWindow(Display* display, ::Window window, Atom pidAtom)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    // Asks for one 32-bit unit. Xlib hands format 32 data over as longs whatever their width,
    // hence the read through unsigned long. A missing property gives type None and fails the test
    // below.
    const int got =
        XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    if (got == Success && data != nullptr && type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr)
        XFree(data);
    return pid;
}

// A window's attributes on a connection of its own; false when the window
// is gone (its error is not the test's).
bool readAttributes(unsigned long window, XWindowAttributes& attributes)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const auto previous = XSetErrorHandler(ignoreError);
    const Status got = XGetWindowAttributes(display, window, &attributes);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return got != 0;
}
} // namespace

bool xWindowSize(unsigned long window, int& width, int& height)
{
    XWindowAttributes attributes {};
    const bool got = readAttributes(window, attributes);
    width = attributes.width;
    height = attributes.height;
    return got;
}

unsigned long xWindowOfProcess(int pid)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    const auto previous = XSetErrorHandler(ignoreError);
    // With True the atom is only looked up; 0 means that no client has made it, so no window can
    // carry the property and the search is skipped.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    unsigned long best = 0;
    long bestArea = 0;
    // The root's children, and theirs: a window manager's frame holds the
    // client's window one level down.
    std::vector<::Window> look { DefaultRootWindow(display) };
    // Goes down one level a pass: the root's children, then theirs, then one level more.
    for (int depth = 0; depth < 3 && pidAtom != 0; ++depth)
    {
        std::vector<::Window> next;
        for (const auto parent : look)
        {
            ::Window root = 0, up = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, parent, &root, &up, &children, &count) == 0)
                continue;
            for (unsigned int i = 0; i < count; ++i)
            {
                // Kept whether or not it matches, since a frame can lack the pid while a window
                // inside it has it.
                next.push_back(children[i]);
                XWindowAttributes a {};
                // The largest area wins, and the first found on a tie: 200 by 100 (20000) gives
                // way to 400 by 300 (120000), and a later 300 by 400 changes nothing.
                if (processOfWindow(display, children[i], pidAtom) == pid &&
                    XGetWindowAttributes(display, children[i], &a) != 0 && a.map_state == IsViewable &&
                    static_cast<long>(a.width) * a.height > bestArea)
                {
                    best = children[i];
                    bestArea = static_cast<long>(a.width) * a.height;
                }
            }
            if (children != nullptr)
                XFree(children);
        }
        look = std::move(next);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return best;
}

bool xScreenPixels(int x, int y, int w, int h, std::vector<uint32_t>& out)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // Window ids belong to the server, not to a connection, so the root's id still works after
    // this one closes.
    const auto root = DefaultRootWindow(display);
    XCloseDisplay(display);
    return xWindowPixels(root, x, y, w, h, out);
}

bool xWindowPixels(unsigned long window, int x, int y, int w, int h, std::vector<uint32_t>& out)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const auto previous = XSetErrorHandler(ignoreError);
    // Null when the server refuses the area, for instance one reaching outside the window; `out`
    // is then left as it was.
    XImage* image =
        XGetImage(display, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    XSetErrorHandler(previous);
    if (image == nullptr)
    {
        XCloseDisplay(display);
        return false;
    }
    // With w 3, the pixel at column 2 of row 1 goes to index 5. The mask keeps the low 24 bits, so
    // 0xff102030 is stored as 0x102030.
    out.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column)
            out[static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(column)] =
                static_cast<uint32_t>(XGetPixel(image, column, row) & 0xffffff);
    XDestroyImage(image);
    XCloseDisplay(display);
    return true;
}

std::string xWindowTitle(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    const auto previous = XSetErrorHandler(ignoreError);
    std::string title;
    // The first property with text wins. XA_WM_NAME is predefined, while the lookup of
    // _NET_WM_NAME may give 0, which the loop skips.
    const Atom names[] = { XInternAtom(display, "_NET_WM_NAME", True), XA_WM_NAME };
    for (const Atom name : names)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so at most 4096 bytes are read; for format 8, count is in
        // bytes.
        if (name != 0 &&
            XGetWindowProperty(display, window, name, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && format == 8)
            title.assign(reinterpret_cast<const char*>(data), count);
        if (data != nullptr)
            XFree(data);
        if (!title.empty())
            break;
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return title;
}

bool xWindowViewable(unsigned long window)
{
    XWindowAttributes attributes {};
    return readAttributes(window, attributes) && attributes.map_state == IsViewable;
}

TopLevelWatch::TopLevelWatch()
{
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, and it still has to be disconnected. Null is
    // what the other methods test.
    if (xcb_connection_has_error(connection) != 0)
    {
        xcb_disconnect(connection);
        connection = nullptr;
        return;
    }
    const auto* setup = xcb_get_setup(connection);
    // Every client's ids share the bits outside the mask the server gave.
    clientMask = ~setup->resource_id_mask;
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    // On the root, this mask reports the creation of its direct children. Unlike a window
    // manager's redirect mask, several clients can select it at once.
    const uint32_t events[] = { XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY };
    // Checked: a failure here would leave a watch that hears nothing.
    const auto asked = xcb_change_window_attributes_checked(connection, screens.data->root, XCB_CW_EVENT_MASK, events);
    if (auto* error = xcb_request_check(connection, asked))
    {
        free(error);
        xcb_disconnect(connection);
        connection = nullptr;
    }
}

TopLevelWatch::~TopLevelWatch()
{
    if (connection != nullptr)
        xcb_disconnect(connection);
}

bool TopLevelWatch::open() const
{
    return connection != nullptr;
}

std::vector<unsigned long> TopLevelWatch::madeBySameClient(unsigned long window)
{
    if (connection == nullptr)
        return {};
    // A round trip: every event of what the server handled before it is here.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // Drains the queue into `made`, which keeps the windows of every client across calls, so a
    // later call for another client still finds them. Ids stay listed after their window is
    // destroyed.
    while (auto* event = xcb_poll_for_event(connection))
    {
        if ((event->response_type & 0x7f) == XCB_CREATE_NOTIFY)
        {
            const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
            if (created->override_redirect == 0)
                made.push_back(created->window);
        }
        free(event);
    }
    std::vector<unsigned long> same;
    for (const auto w : made)
        if ((w & clientMask) == (window & clientMask))
            same.push_back(w);
    return same;
}
