#include "updater/ProcessRunner.h"

#include <gtest/gtest.h>

TEST(ProcessRunner, ExitStatusAndOutputOfBothStreams)
{
    struct Case
    {
        const char* script;
        int status;
        const char* output;
    };
    const Case cases[] = {
        { "echo out; echo err >&2", 0, "out\nerr\n" },
        { "echo partial; exit 3", 3, "partial\n" },
        // Killed by a signal: never a success, whatever it printed first.
        { "echo Verified OK; kill -9 $$", -1, "Verified OK\n" },
        // Closes its output and goes on a little before exiting.
        { "exec >/dev/null 2>&1; sleep 0.2; exit 0", 0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        juce::String output;
        EXPECT_EQ(runProcess({ "/bin/sh", "-c", c.script }, output), c.status);
        EXPECT_EQ(output, c.output);
    }
}

TEST(ProcessRunner, AChattyToolCannotHangItAndItsOutputIsCapped)
{
    // Far more than a pipe holds: a runner that waited before reading would
    // never see this end.
    juce::String output;
    ProcessOptions options;
    options.maxOutputBytes = 4096;
    EXPECT_EQ(runProcess({ "/bin/sh", "-c", "head -c 8000000 /dev/zero | tr '\\0' x" }, output, options), 0);
    EXPECT_EQ(output.length(), 4096);
}

TEST(ProcessRunner, RefusalsAndStopping)
{
    juce::String output = "stale";
    EXPECT_EQ(runProcess({}, output), -1);
    EXPECT_EQ(runProcess({ "/nonexistent/tool" }, output), -1);
    EXPECT_TRUE(output.isEmpty());

    // Empty arguments are left out rather than passed as "".
    EXPECT_EQ(runProcess({ "/bin/sh", "", "-c", "", "exit $#", "" }, output), 0);

    ProcessOptions stopping;
    stopping.shouldStop = [] { return true; };
    EXPECT_EQ(runProcess({ "/bin/sh", "-c", "exec sleep 30" }, output, stopping), -1);
}
