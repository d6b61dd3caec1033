// voicetool's window command run as a user runs it, with no display: what
// the window would say in a dialog box comes out as a line of the tool's
// output, and the script goes on.
#include "tests/support/ProcessRun.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/WavFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

TEST(VoicetoolWindow, AFileItCannotReadIsToldInTheOutputAndTheScriptGoesOn)
{
    const auto dir = fs::temp_directory_path() / ("sv-window-drop-" + std::to_string(::getpid()));
    fs::create_directories(dir / "models"); // no models: the take is shown untranscribed, at once
    const auto take = (dir / "take.wav").string();
    ASSERT_TRUE(svtest::writeWav(take, svtest::makeTone(220.0, 0.3, 44100.0, 88200), 44100.0));
    // Text under an audio file's name, as a user may drop one.
    std::ofstream(dir / "broken.wav") << "not audio, whatever its name says\n";

    const auto run = svtest::runProcess({ SV_VOICETOOL, "window", take, "--models", (dir / "models").string(), "--out",
                                          (dir / "out").string(), "--script",
                                          "open; drop " + (dir / "broken.wav").string() + "; size 900 500" });
    const bool wentOn = fs::exists(dir / "out" / "editor-3-900x500.png");
    fs::remove_all(dir);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("told: Can't open broken.wav: It has no audio in it"), std::string::npos) << run.output;
    EXPECT_TRUE(wentOn) << "the step after the drop was pictured\n" << run.output;
}
} // namespace
