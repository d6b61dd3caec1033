#pragma once

// A folder nobody may write into, for the tests of what a failed save leaves
// behind. Permission bits do not stop the super-user (tests may run as root
// in a container), so as root the attempt runs in a child process that has
// given up its rights first.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

/** A fresh folder under the system's temporary folder that every user can
    enter; removed with its contents at the end. */
class WriteProtectedFolder
{
public:
    WriteProtectedFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sv-protected-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        outer = juce::File(juce::String(pattern));
        ::chmod(pattern.c_str(), 0755);
        folder = outer.getChildFile("folder");
        EXPECT_TRUE(folder.createDirectory().wasOk());
        ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
    }

    ~WriteProtectedFolder()
    {
        ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
        outer.deleteRecursively();
    }

    /** Runs `attempt` while the folder may not be written (its files stay
        readable) and returns what it returned. */
    bool whileProtected(const std::function<bool()>& attempt)
    {
        ::chmod(folder.getFullPathName().toRawUTF8(), 0555);
        bool result = false;
        if (::geteuid() != 0)
            result = attempt();
        else
        {
            std::fflush(nullptr);
            const pid_t child = ::fork();
            if (child == 0)
            {
                const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
                ::_exit(dropped && attempt() ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            result = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
        return result;
    }

    juce::File outer;
    juce::File folder;
};
