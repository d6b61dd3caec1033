#pragma once

/*
    The plug-in's window talks to the X server over a connection of its own
    (JUCE opens one Display per process), inside a host that has its own
    connection and the process's one X error handler. A host's handler may
    end the process on any error (GDK's does, and sets itself again on every
    error trap it closes), while JUCE installs its handler, which ignores
    errors, only in a standalone app. So in a host any error on the plug-in's
    connection reached the host's handler, and a request about a window the
    host or its window manager was destroying at that moment (JUCE's focus
    handling walks the tree up from the focus window, which may be the frame
    of a window being closed) ended the host.

    keepOwnXErrors() hooks Xlib one level below the process's handler, on the
    plug-in's connection only: Xlib hands every error of a connection first
    to that connection's wire-to-error procedures (XESetWireToError), and one
    that returns False drops the error there. Errors of the core protocol on
    the plug-in's connection are dropped, as JUCE's own handler drops them in
    the app; the host's handler, whichever it is and however often it is set
    again, never sees them. One kind still passes: the errors of an MIT-SHM
    attach, which JUCE's shared-memory probe catches with a handler of its own
    to learn whether the server can share memory with it. Errors of the
    host's own connection are untouched.

    Threads: [[ message_thread ]].
*/

/** Hooks the plug-in's X connection so that none of its core protocol
    errors but an MIT-SHM attach's reaches the process's X error handler (the
    host's); opens that connection if JUCE has not yet. Called before each
    window opens; a connection already hooked is left as it is, and without
    an X display it does nothing. */
void keepOwnXErrors();

/** True when the plug-in's X connection is open: JUCE reached the display
    the environment names (asking for the windowing system reaches for it,
    when nothing has yet). */
bool xDisplayOpen();
