#pragma once

// The built app started as its own process by the app's tests (app_gui_tests,
// which name it in SV_APP), on the test's virtual display.
#include "tests/support/HomeVariables.h"
#include "tests/support/XWindows.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace appprocess
{
/** Runs the message loop until `done` holds (at most ten seconds). */
template <typename Done>
bool runUntil(Done&& done)
{
    for (int turn = 0; turn < 1000 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

/** The built app run as its own process, as a desktop starts it, with a
    home of its own (its settings, its kept tracks and its log there, the
    build's models linked in unless asked not to) on the test's display,
    what it prints going to `outputName` in that home. Killed, if it still
    runs, when this goes. */
class AppProcess
{
public:
    AppProcess(const juce::File& home, const std::vector<std::string>& files,
               const juce::String& outputName = "app-output.txt", bool linkModels = true)
    {
        if (linkModels)
        {
            const auto models = home.getChildFile("xdg-data/Sorvane Voriz/Models");
            models.getParentDirectory().createDirectory();
            std::error_code ignored;
            std::filesystem::create_directory_symlink(SV_BINARY_DIR "/models", models.getFullPathName().toStdString(),
                                                      ignored);
        }
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry(*e);
            const auto name = entry.substr(0, entry.find('='));
            bool ours = name == "SORVANE_LINK_FOLDER" || name == "SORVANE_NO_WORDS";
            for (const auto& v : homeVariables)
                ours = ours || name == v.name;
            if (!ours)
                env.push_back(entry);
        }
        const auto path = home.getFullPathName().toStdString();
        for (const auto& v : homeVariables)
            env.push_back(std::string(v.name) + "=" + (*v.inHome == 0 ? path : path + "/" + v.inHome));
        env.push_back("SORVANE_LINK_FOLDER=" + path + "/link");
        // (The words would be drawn onto the notes at a time of their own.)
        env.push_back("SORVANE_NO_WORDS=1");

        std::vector<std::string> args { SV_APP };
        args.insert(args.end(), files.begin(), files.end());
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        output = home.getChildFile(outputName);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.getFullPathName().toRawUTF8(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid, SV_APP, &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~AppProcess()
    {
        if (pid > 0 && !ended)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }

    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    /** Still running (reaped once it ended). */
    bool running()
    {
        if (pid <= 0 || ended)
            return false;
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        return !ended;
    }

    /** Waits for the process to end; its wait status. */
    int waitForEnd()
    {
        if (pid > 0 && !ended)
            ended = ::waitpid(pid, &status, 0) == pid;
        return status;
    }

    /** Its wait status, once it has ended. */
    int endStatus() const { return status; }

    /** What it printed. */
    juce::String printed() const { return output.loadFileAsString(); }

    /** Its window on the display once it has one; 0 when it ended first
        (or none came). */
    unsigned long window()
    {
        unsigned long found = 0;
        appprocess::runUntil([&] {
            found = xWindowOfProcess(pid);
            return found != 0 || !running();
        });
        return found;
    }

    pid_t pid = -1;

private:
    juce::File output;
    bool ended = false;
    int status = 0;
};

} // namespace appprocess
