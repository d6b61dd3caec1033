#pragma once

/*
    JUCE's message loop on Linux hands the display's events to the windows
    when the display's connection has bytes to read: it sleeps in poll() on
    that connection among its other files. But Xlib reads the connection
    itself whenever the process waits for an answer from the display (JUCE
    asks where the pointer is eight times a second for the tooltips, and
    asks for a window's place or a shared-memory paint's end as it paints):
    the events that came before the answer are moved into Xlib's own queue,
    and the connection is left with nothing to read. The loop then sleeps
    past them until some later event arrives, which an idle window may never
    get. A window manager's close that came in such a moment left the app
    running with its window drawn (once in about a hundred starts on a
    loaded machine); a key or a click can wait the same way.

    While a StrandedXEvents lives, every event Xlib puts into its queue,
    whoever's call read it, also makes a file of the loop's own readable (an
    eventfd): the loop wakes, and that file's reader hands what waits in
    Xlib's queue to JUCE's own reader of the connection, which delivers it
    as it delivers every event. (Xlib converts each event from the wire
    through a procedure per event type before it queues it; ours calls the
    one that was there, then writes to the eventfd.)

    One at a time in a process; made once JUCE has its display (the app's
    window exists). Threads: [[ message_thread ]]; the conversion runs on
    whichever thread reads the connection, under the display's lock, and
    only writes to the eventfd.
*/

class StrandedXEvents
{
public:
    StrandedXEvents();
    /** Puts back the procedures that were there before; closes the eventfd. */
    ~StrandedXEvents();

    StrandedXEvents(const StrandedXEvents&) = delete;
    StrandedXEvents& operator=(const StrandedXEvents&) = delete;

    /** Xlib's queue is watched (there is a display, and the eventfd). */
    bool watching() const noexcept { return wakeFd >= 0; }

private:
    int wakeFd = -1;
};
