#include "WindowPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
    XImage* image = ok ? XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                   static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)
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
    XWarpPointer(display, None, RootWindow(display, screen), 0, 0, 0, 0, DisplayWidth(display, screen) - 1,
                 DisplayHeight(display, screen) - 1);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}
