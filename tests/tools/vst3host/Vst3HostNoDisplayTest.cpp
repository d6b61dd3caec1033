// The built bundle loaded with no X display named, as a DAW's plug-in
// scanner or a headless session run loads it: the plug-in opens no X
// connection, and its window, asked for, is refused plainly. JUCE's fallback
// display ":0" is observed by a stand-in listening at its address: the
// program runs in a network namespace of its own (tests/support/in-own-network),
// where that address is free whatever the machine runs.
#include "tests/support/DisplayTrap.h"
#include "tests/support/ProcessRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

class Vst3HostNoDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (trap.display != ":0" && std::getenv("SV_NO_OWN_NETWORK") != nullptr)
            GTEST_SKIP() << "display :0's address is taken and no network namespace of its own can be made here";
        ASSERT_EQ(trap.display, ":0") << "display :0's address is taken: run the program under in-own-network";
        home = fs::temp_directory_path() / ("sv-nodisplay-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(home);
    }

    void TearDown() override { fs::remove_all(home); }

    /** The host with `args`, DISPLAY unset, its home (and so the plug-in's
        log) in the test's folder. */
    svtest::ProcessRun host(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv { "env", "-u", "DISPLAY" };
        for (const char* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
            argv.insert(argv.end(), { "-u", variable });
        argv.insert(argv.end(), { "HOME=" + home.string(), SV_VST3HOST });
        argv.insert(argv.end(), args.begin(), args.end());
        return svtest::runProcess(argv);
    }

    std::string log() const
    {
        std::ifstream in(home / ".local" / "state" / "Sorvane Voriz" / "ara.log", std::ios::binary);
        return { std::istreambuf_iterator<char>(in), {} };
    }

    svtest::DisplayTrap trap { 0, 0 };
    fs::path home;
};

TEST_F(Vst3HostNoDisplay, AScanOpensNoXConnection)
{
    const auto scan = host({ "scan", SV_VST3_BUNDLE });
    EXPECT_EQ(scan.exitCode, 0) << scan.output;
    EXPECT_NE(scan.output.find("name: Sorvane Voriz\n"), std::string::npos) << scan.output;
    EXPECT_EQ(trap.connections.load(), 0) << "the plug-in connected to JUCE's fallback display \":0\"";
}

TEST_F(Vst3HostNoDisplay, AWindowAskedForIsRefusedPlainlyWithoutAConnection)
{
    const auto window = host({ "editor", SV_VST3_BUNDLE, "--png", (home / "window.png").string() });
    EXPECT_NE(window.exitCode, 0) << window.output;
    EXPECT_NE(window.output.find("vst3host: the plug-in has no window"), std::string::npos) << window.output;
    EXPECT_NE(log().find("No window: the host names no X display (DISPLAY is unset or empty)"), std::string::npos)
        << log();
    EXPECT_EQ(trap.connections.load(), 0);
}
} // namespace
