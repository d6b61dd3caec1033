#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** The pixels of an X window as the screen shows them, its mapped children
    and any window over it (a pop-up menu) included (the plug-in's view is an embedded child window of the host's):
    width × height ARGB values, rows from the top. Kept apart from JUCE's
    headers, whose names Xlib's macros would clash with. False, with `error`
    set, when the display or the window cannot be read. */
bool grabXWindow(unsigned long window, int& width, int& height, std::vector<uint32_t>& argb, std::string& error);

/** Moves the display's pointer to the screen's far corner, off any window,
    so that no hover or tooltip shows in the pictures. False when there is
    no display. */
bool parkXPointer();

/** A user's hands as the display gives them: pointer moves, button presses
    and keys synthesised on the X server (the XTest extension), so that they
    reach the window exactly as a real mouse and keyboard do. Positions are
    in a window's own coordinates. */
class XHands
{
public:
    XHands();
    ~XHands();
    XHands(const XHands&) = delete;
    XHands& operator=(const XHands&) = delete;

    /** False, with `error` set, when there is no display or it lacks XTest. */
    bool ready(std::string& error) const;

    void moveTo(unsigned long window, int x, int y);
    void button(bool down);
    /** A key by its X name ("a", "z", "Control_L", "Return", "Escape");
        false when the keyboard has no such key. */
    bool key(const std::string& name, bool down);
    /** The key that types `c` (with Shift where the keyboard needs it);
        false when none does. */
    bool typeCharacter(char c);

private:
    void* display = nullptr; // Display*, kept out of this header
    std::string problem;
};
