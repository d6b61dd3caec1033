// The app's start: from the moment a process is started to its window's
// first paint, as a user waits for it. Each run starts this program again as
// a fresh process (dynamic loading, JUCE's start, the X connection, the
// processor with its analysis and render threads, the window built, shown
// and painted by the display), which builds the app's window with the class
// the "Sorvane Voriz" executable runs (AppInstance, JUCE's own audio device
// types, as the app opens them: after the paint, on their own thread) and
// reports the monotonic clock at its first paint. The first run warms the
// system's file cache and is not counted.
// Prints min / mean / max over the runs and the machine.
// Run on a display: tests/support/with-xvfb app_start_bench [runs, default 20]
#include "app/AppInstance.h"

#include "bench/project/BenchFigures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
/** The child: the app's window, up to its first paint. */
int oneStart(int reportFd)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    AppInstance app(AppInstance::Options {});
    auto* messages = juce::MessageManager::getInstance();
    for (int turn = 0; turn < 30000 && !app.window().hasBeenPainted(); ++turn)
        messages->runDispatchLoopUntil(1);
    if (!app.window().hasBeenPainted())
        return 1;
    const std::string line = std::to_string(benchproject::monotonicMs()) + "\n";
    if (write(reportFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return 1;
    // What follows the paint (the devices probed, the app's quit) is not
    // what is measured.
    std::_Exit(0);
}

/** Starts this program as a child and returns the ms to its first paint;
    negative when it failed. */
double timeOneStart(const char* self)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1.0;
    const std::string fd = std::to_string(fds[1]);
    std::vector<char*> argv { const_cast<char*>(self), const_cast<char*>("--child"), const_cast<char*>(fd.c_str()),
                              nullptr };
    const double start = benchproject::monotonicMs();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) != 0)
        return -1.0;
    close(fds[1]);
    std::string got;
    char buffer[64];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return std::stod(got) - start;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--child")
        return oneStart(std::atoi(argv[2]));

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::printf("app start to first paint, %d runs; %s\n", runs, benchproject::machineLine().c_str());
    if (timeOneStart(argv[0]) < 0.0)
    {
        std::fprintf(stderr, "app_start_bench: the window was not painted (no display? run it under with-xvfb)\n");
        return 1;
    }
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run)
    {
        const double t = timeOneStart(argv[0]);
        if (t < 0.0)
        {
            std::fprintf(stderr, "app_start_bench: run %d failed\n", run + 1);
            return 1;
        }
        ms.push_back(t);
    }
    double sum = 0.0, lo = ms[0], hi = ms[0];
    for (const double t : ms)
    {
        sum += t;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    std::printf("first paint: min %.0f ms, mean %.0f ms, max %.0f ms (target: under 1000 ms)\n", lo,
                sum / static_cast<double>(ms.size()), hi);
    return 0;
}
