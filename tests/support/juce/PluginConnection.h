#pragma once

// What the window tests do on the plug-in's own X connection (JUCE's): its
// source reads JUCE's X classes, which are declared only with JUCE's X
// headers switched on, so it compiles alone (tests/CMakeLists.txt) and
// neither Xlib nor those classes reach the tests' own files.

#include <functional>

/** Stages the race of a host's closing window with the plug-in's focus
    handling, without timing it: while it lives, the first time JUCE asks
    the server which window has the focus and hears `window`, `destroy` runs
    (the host destroys that window, and its connection is synced) before
    JUCE's next request, which then asks about a window that is gone. JUCE
    calls Xlib through its own table of functions; the race sits in that
    table's entry for the focus query and gives it back at its end. */
class FocusRace
{
public:
    FocusRace(unsigned long window, std::function<void()> destroy);
    ~FocusRace();

    FocusRace(const FocusRace&) = delete;
    FocusRace& operator=(const FocusRace&) = delete;

    /** The focus query heard the window and it was destroyed. */
    bool staged() const;
};

/** Asks the server, on the plug-in's connection, to attach a shared memory
    segment that does not exist (as JUCE's probe of shared memory does on a
    server that cannot share memory with it), and waits for the answer;
    false when there is no such connection or no MIT-SHM on it. */
bool failSharedMemoryAttach();
