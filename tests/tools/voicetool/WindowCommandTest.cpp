// voicetool's window command run as a user runs it, with no display: what
// the window would say in a dialog box comes out as a line of the tool's
// output, and the script goes on.
#include "project/SessionFile.h"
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

// A session opened by hand, Ctrl+Shift+O with its file picked in the
// chooser, opens as its reader repaired it and the window says what was
// repaired.
TEST(VoicetoolWindow, ASessionOpenedByHandSaysWhatItsReaderRepaired)
{
    const auto dir = fs::temp_directory_path() / ("sv-window-session-" + std::to_string(::getpid()));
    fs::create_directories(dir / "models");
    const auto take = (dir / "take.wav").string();
    ASSERT_TRUE(svtest::writeWav(take, svtest::makeTone(220.0, 0.3, 44100.0, 88200), 44100.0));
    // Two tracks, the second at +32 dB, whose count says 1: changed after
    // the save, so the check at its end no longer fits either.
    std::vector<SessionTrack> tracks(2);
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const auto wav = dir / ("track" + std::to_string(t + 1) + ".wav");
        ASSERT_TRUE(svtest::writeWav(wav.string(), svtest::makeTone(330.0, 0.3, 44100.0, 44100), 44100.0));
        tracks[t].path = juce::String(wav.string());
        tracks[t].name = "Track " + juce::String(static_cast<int>(t + 1));
    }
    tracks[1].levelDb = 32.0f;
    juce::MemoryOutputStream out;
    writeSessionContents(out, tracks, {});
    juce::MemoryBlock bytes(out.getData(), out.getDataSize());
    bytes[8] = 1;
    const auto session = dir / "damaged.sorvane";
    ASSERT_TRUE(juce::File(session.string()).replaceWithData(bytes.getData(), bytes.getSize()));

    // A window without a take opens the chooser at once.
    const auto run = svtest::runProcess({ SV_VOICETOOL, "window", take, "--models", (dir / "models").string(), "--out",
                                          (dir / "out").string(), "--script",
                                          "open; empty app; choose " + session.string() + "; key ctrl+shift+o" });
    fs::remove_all(dir);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("chooser: Open a session: " + session.string()), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("told: The session was damaged: every track that could be read is open: The session "
                              "file " +
                              session.string() + " was damaged: "),
              std::string::npos)
        << run.output;
}
} // namespace
