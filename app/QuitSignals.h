#pragma once

// The signals a desktop session or a shell sends to end the app (SIGTERM at
// logout or shutdown, then SIGKILL a few seconds later; SIGINT from a
// terminal's Ctrl+C; SIGHUP when the terminal goes), turned into the app's
// own quit, which keeps every track: left to their default, they end the
// process on the spot and every edit since the last start is gone.
//
// The handler only writes a byte into a pipe (async-signal-safe); the
// message loop watches the pipe's other end and calls `onSignal` on the
// message thread at once, whatever the window is doing.
//
// While the app quits (from the signal or the close button) a further signal
// changes nothing: the quit goes on and writes the state whole. Once this
// object is gone the three signals are ignored for the little that is left
// of the process, so one arriving during the last of the exit cannot end it
// halfway (SIGKILL still does, and the state file is replaced only whole).
//
// One at a time in a process. Threads: [[ message_thread ]].

#include <functional>

class QuitSignals
{
public:
    explicit QuitSignals(std::function<void()> onSignal);
    ~QuitSignals();

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::function<void()> onSignal;
    int readEnd = -1;
};
