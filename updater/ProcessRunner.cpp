/*
 * Starts programs through posix_spawnp, either collecting what they print under a time limit or
 * leaving them to run alone. Both entry points build an Argv and pass it to the same spawn step;
 * they differ in where output goes and who waits. The collecting path drains a pipe until end of
 * file, then polls for the exit, and kills the child when the caller or the deadline says so. No
 * state is shared between calls.
 */
#include "updater/ProcessRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
/** The argument vector, without empty arguments after the program. */
struct Argv
{
    explicit Argv(const juce::StringArray& args)
    {
        // An empty optional argument vanishes: { "tar", "", "-t" } becomes tar -t.
        for (int i = 0; i < args.size(); ++i)
            if (i == 0 || args[i].isNotEmpty())
                texts.push_back(args[i].toStdString());
        // Runs only once texts is complete: a later push_back could move the strings and leave
        // these pointers dangling.
        for (auto& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

/** posix_spawnp with stdin from /dev/null and stdout and stderr on outFd
    (-1: /dev/null too). Returns the child's id, or -1. */
pid_t spawn(const Argv& argv, int outFd)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
    {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    }
    else
    {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = -1;
    const int failed = posix_spawnp(&child, argv.pointers[0], &actions, nullptr, argv.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? child : -1;
}

// Retries when a signal interrupts the wait. With WNOHANG it returns 0 while the child still runs.
pid_t waitFor(pid_t child, int* status, int flags)
{
    pid_t got;
    do
        got = ::waitpid(child, status, flags);
    while (got < 0 && errno == EINTR);
    return got;
}
} // namespace

int runProcess(const juce::StringArray& args, juce::String& output, const ProcessOptions& options)
{
    output.clear();
    if (args.isEmpty() || args[0].isEmpty())
        return -1;
    const Argv argv(args);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    // The child keeps only the copies on 1 and 2, since the pipe's own descriptors close on exec.
    // Our write end must be closed too, or the read below would never see end of file.
    const pid_t child = spawn(argv, pipeFds[1]);
    ::close(pipeFds[1]);
    if (child < 0)
    {
        ::close(pipeFds[0]);
        return -1;
    }

    std::string collected;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeLimitMs);
    bool pipeOpen = true, ended = false, gaveUp = false;
    int status = 0;
    char buffer[512];
    while (!ended)
    {
        if ((options.shouldStop && options.shouldStop()) || std::chrono::steady_clock::now() >= deadline)
        {
            gaveUp = true;
            break;
        }
        if (pipeOpen)
        {
            pollfd entry { pipeFds[0], POLLIN, 0 };
            const int ready = ::poll(&entry, 1, 100);
            if (ready > 0)
            {
                const ssize_t count = ::read(pipeFds[0], buffer, sizeof(buffer));
                if (count > 0)
                {
                    // With a limit of 1000, 900 bytes kept and 512 read, room is 100 and the other
                    // 412 are dropped; reading goes on so the tool never blocks.
                    const size_t room = options.maxOutputBytes - std::min(options.maxOutputBytes, collected.size());
                    collected.append(buffer, std::min(room, static_cast<size_t>(count)));
                }
                else if (count == 0 || errno != EINTR)
                    pipeOpen = false;
            }
            continue;
        }
        // The output is closed; the tool may still be on its way out.
        if (waitFor(child, &status, WNOHANG) == child)
            ended = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(pipeFds[0]);
    if (gaveUp)
    {
        ::kill(child, SIGKILL);
        // Blocks until the killed child is reaped, so no zombie stays.
        waitFor(child, &status, 0);
    }
    output = juce::String::fromUTF8(collected.data(), static_cast<int>(collected.size()));
    // gaveUp counts even if the child exited normally just before the kill.
    if (gaveUp || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool startDetached(const juce::StringArray& args)
{
    if (args.isEmpty() || args[0].isEmpty())
        return false;
    const Argv argv(args);
    const pid_t child = spawn(argv, -1);
    if (child < 0)
        return false;
    // Reaped when it ends, so it leaves no zombie behind in the host.
    std::thread([child] {
        int status = 0;
        waitFor(child, &status, 0);
    }).detach();
    return true;
}
