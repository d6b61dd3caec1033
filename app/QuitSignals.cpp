#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };

// The pipe's end the handler writes to; -1 while none. A lock-free atomic,
// so the handler may read it.
std::atomic<int> handlerWriteEnd { -1 };
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void quitSignalHandler(int)
{
    const int savedErrno = errno;
    if (const int fd = handlerWriteEnd.load(); fd >= 0)
    {
        // A full pipe already holds a wake-up: a byte that does not fit is
        // not missed.
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void setDisposition(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int sig : quitSignals)
        sigaddset(&action.sa_mask, sig);
    // Calls the signal lands in go on as if it had not come.
    action.sa_flags = SA_RESTART;
    for (const int sig : quitSignals)
        ::sigaction(sig, &action, nullptr);
}
} // namespace

QuitSignals::QuitSignals(std::function<void()> onSignal_) : onSignal(std::move(onSignal_))
{
    int ends[2] = { -1, -1 };
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = ends[0];
    handlerWriteEnd = ends[1];
    juce::LinuxEventLoop::registerFdCallback(readEnd, [this](int fd) {
        char bytes[64];
        while (::read(fd, bytes, sizeof bytes) > 0)
        {}
        if (onSignal)
            onSignal();
    });
    // (In place of JUCE's own SIGINT handler, which quits past the close
    // button's path: a question still open would not be answered.)
    setDisposition(quitSignalHandler);
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;
    setDisposition(SIG_IGN);
    handlerWriteEnd = -1;
    juce::LinuxEventLoop::unregisterFdCallback(readEnd);
    // The pipe stays open for what is left of the process: a handler already
    // running on another thread may still write to it, and a closed number
    // could by then name another file.
}
