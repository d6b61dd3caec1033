/*
 * Reads a window's pixels from the X server and plays pointer and keyboard input back to it
 * through XTest. The two free functions open and close a display connection of their own on each
 * call, while XHands opens one in its constructor and holds it until its destructor. If that
 * connection or the extension is missing, display stays null, problem keeps the reason for ready()
 * to hand out, and the input methods return without sending anything. Input methods that do send
 * end with XSync, so the server has processed the events before the caller goes on.
 */
#include "WindowPicture.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// The outputs are written once the image is in hand, so a failed call leaves width, height and
// argb as they were.
bool grabXWindow(unsigned long window, int& width, int& height, std::vector<uint32_t>& argb, std::string& error)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        error = "no X display to read the window from";
        return false;
    }
    XWindowAttributes attributes {};
    bool ok = XGetWindowAttributes(display, window, &attributes) != 0;
    // What the screen shows over the window's area, so that a window of the
    // plug-in's own over it (an open pop-up menu) is in the picture as the
    // user sees it; the window alone where it reaches off the screen.
    int rootX = 0, rootY = 0;
    Window child = 0;
    const Window root = DefaultRootWindow(display);
    ok = ok && XTranslateCoordinates(display, window, root, 0, 0, &rootX, &rootY, &child) != 0;
    // The rectangle read from the root has to lie wholly inside it. A window 800 wide at rootX
    // 1200 would end at 2000, past a 1920 px screen, so it is read through the window itself, from
    // 0, 0.
    const bool onScreen = ok && rootX >= 0 && rootY >= 0 &&
                          rootX + attributes.width <= DisplayWidth(display, DefaultScreen(display)) &&
                          rootY + attributes.height <= DisplayHeight(display, DefaultScreen(display));
    XImage* image = ok ? XGetImage(display, onScreen ? root : window, onScreen ? rootX : 0, onScreen ? rootY : 0,
                                   static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
                                   AllPlanes, ZPixmap)
                       : nullptr;
    if (image == nullptr)
    {
        error = "the window could not be read";
        XCloseDisplay(display);
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    argb.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Pixel (x, y) goes to y * width + x: in a picture 100 wide, (3, 2) lands at 203. The low 24
    // bits are kept as they come and the top byte is forced to opaque alpha.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                0xff000000u | (static_cast<uint32_t>(XGetPixel(image, x, y)) & 0x00ffffffu);
    XDestroyImage(image);
    XCloseDisplay(display);
    return true;
}

bool parkXPointer()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const int screen = DefaultScreen(display);
    // With None as the source window the move is unconditional, and the target counts from the
    // root's origin. The last pixel is size minus one: 1919, 1079 on a 1920 × 1080 screen.
    XWarpPointer(display, None, RootWindow(display, screen), 0, 0, 0, 0, DisplayWidth(display, screen) - 1,
                 DisplayHeight(display, screen) - 1);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

XHands::XHands()
{
    auto* d = XOpenDisplay(nullptr);
    if (d == nullptr)
    {
        problem = "no X display to send input to";
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor))
    {
        problem = "the X display has no XTest extension";
        XCloseDisplay(d);
        return;
    }
    // Stored last, after the XTest check, so a non-null display means that both the connection and
    // the extension are there.
    display = d;
}

XHands::~XHands()
{
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}

bool XHands::ready(std::string& error) const
{
    // Copied on success too: problem is then empty, which clears an old message in error.
    error = problem;
    return display != nullptr;
}

void XHands::moveTo(unsigned long window, int x, int y)
{
    auto* d = static_cast<Display*>(display);
    if (d == nullptr)
        return;
    int rootX = 0, rootY = 0;
    Window child = 0;
    const int screen = DefaultScreen(d);
    // XTest takes positions on the screen, so the window's own coordinates are translated to the
    // root's first. CurrentTime is 0, which XTest reads as no delay.
    XTranslateCoordinates(d, window, RootWindow(d, screen), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, screen, rootX, rootY, CurrentTime);
    XSync(d, False);
}

void XHands::button(bool down)
{
    auto* d = static_cast<Display*>(display);
    if (d == nullptr)
        return;
    // A press stays down until a second call with false releases it.
    XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
    XSync(d, False);
}

bool XHands::key(const std::string& name, bool down)
{
    auto* d = static_cast<Display*>(display);
    if (d == nullptr)
        return false;
    const KeySym sym = XStringToKeysym(name.c_str());
    // An unknown name gives NoSymbol and a keysym the keyboard lacks gives key code 0; both end in
    // the false below.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0)
        return false;
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XSync(d, False);
    return true;
}

bool XHands::typeCharacter(char c)
{
    auto* d = static_cast<Display*>(display);
    if (d == nullptr)
        return false;
    // Latin-1 characters are their own keysyms.
    const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0)
        return false;
    // Group 0, level 0 is what the key types without modifiers. On a US layout "a" matches it,
    // while "A" shares the key but differs, so Shift is pressed before the key and released after
    // it.
    const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XSync(d, False);
    return true;
}
