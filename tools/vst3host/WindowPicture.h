#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** The pixels of an X window as the server shows them, its mapped children
    included (the plug-in's view is an embedded child window of the host's):
    width × height ARGB values, rows from the top. Kept apart from JUCE's
    headers, whose names Xlib's macros would clash with. False, with `error`
    set, when the display or the window cannot be read. */
bool grabXWindow(unsigned long window, int& width, int& height, std::vector<uint32_t>& argb, std::string& error);

/** Moves the display's pointer to the screen's far corner, off any window,
    so that no hover or tooltip shows in the pictures. False when there is
    no display. */
bool parkXPointer();
