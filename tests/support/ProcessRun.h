#pragma once

// A program run as a user runs it from a shell, for the tests of the tools
// and scripts: its words are quoted for the shell, and what it printed on
// either stream is read back with its exit status.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace svtest
{

struct ProcessRun
{
    int exitCode = -1;  ///< -1 when it could not be started or ended on a signal
    std::string output; ///< stdout and stderr
};

/** `s` as one word for /bin/sh, whatever it holds. */
inline std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/** Runs `argv` (the program first) and waits for it to end. */
inline ProcessRun runProcess(const std::vector<std::string>& argv)
{
    std::string command;
    for (const auto& a : argv)
        command += shellQuoted(a) + " ";
    command += "2>&1";
    ProcessRun result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer {};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace svtest
