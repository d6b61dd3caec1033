#pragma once

/*
    The plug-in reaches only the X display its host names.

    A host that runs without a display (a DAW's plug-in scanner, a session
    rendered headless) names none: DISPLAY is unset or empty. JUCE then takes
    ":0.0", and its VST3 wrapper opens that connection as the bundle loads
    (the wrapper's own message thread asks for the windowing system as it
    starts). Where a server on ":0" belongs to another session or user, the
    host then lives on that server's connection, and when the server ends,
    Xlib ends the host ("XIO: fatal IO error ... on X server ":0.0"").

    So the bundle's own JUCE reads DISPLAY through a gate
    (plugin/BundleDisplayGate.cpp, linked into the bundle alone): with no
    display named it reads "none", a name that is no display address, which
    Xlib refuses without opening a socket, and JUCE goes on without a
    display, as it does where a named display cannot be reached. And the
    processor refuses its window in a host that names no display, or one
    that cannot be reached (hasEditor() is false, so the VST3 wrapper tells
    the host there is no editor view), with a line in the log.

    Threads: [[ any_thread ]] (reads the environment).
*/

#include <string>

/** The X display the process's environment names (DISPLAY), empty when it
    names none. Reads the environment itself, not through getenv(), whose
    answer for DISPLAY the bundle's gate changes. */
std::string namedXDisplay();
