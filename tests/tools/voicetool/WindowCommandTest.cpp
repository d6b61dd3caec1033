// voicetool's window command run as a user runs it, with no display: what
// the window would say in a dialog box comes out as a line of the tool's
// output, and the script goes on.
#include "project/SessionFile.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/WavFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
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

// A session file whose first bytes were damaged (as in a copy the app set
// aside) opened by hand said "Nothing opened ... (moved, from a newer
// Sorvane Voriz, or not a session)"; a version 3 without its check ending
// opened as version 2 and Ctrl+S wrote it over as version 2, no copy of it
// kept. Each opens as far as it reads, its repairs said, and the first save
// over it keeps the file as it came beside it and says so.
TEST(VoicetoolWindow, ADamagedSessionOpenedByHandOpensAndItsFirstSaveKeepsItAsItCame)
{
    const auto dir = fs::temp_directory_path() / ("sv-window-repaired-" + std::to_string(::getpid()));
    fs::create_directories(dir / "models");
    const auto take = (dir / "take.wav").string();
    ASSERT_TRUE(svtest::writeWav(take, svtest::makeTone(220.0, 0.3, 44100.0, 88200), 44100.0));
    std::vector<SessionTrack> tracks(2);
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const auto wav = dir / ("track" + std::to_string(t + 1) + ".wav");
        ASSERT_TRUE(svtest::writeWav(wav.string(), svtest::makeTone(330.0, 0.3, 44100.0, 44100), 44100.0));
        tracks[t].path = juce::String(wav.string());
        tracks[t].name = "Track " + juce::String(static_cast<int>(t + 1));
    }
    juce::MemoryOutputStream out;
    writeSessionContents(out, tracks, {});
    const juce::MemoryBlock sound(out.getData(), out.getDataSize());
    auto zeroed = sound;
    std::memset(zeroed.getData(), 0, 12);
    auto version3 = sound;
    version3[4] = 3;
    version3.setSize(version3.getSize() - 8);
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        std::string said;
    };
    const Case cases[] = {
        { "its first twelve bytes zeros (a copy set aside)", zeroed,
          "Its first bytes were damaged: it did not read as a session. Its 2 tracks were read all the same" },
        { "version 3 without its check ending", version3,
          "Its version field was damaged (it read 3); its tracks were read as version 2's" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto session = dir / "song.sorvane";
        const auto copy = dir / "song (as it came).sorvane";
        fs::remove(copy);
        ASSERT_TRUE(juce::File(session.string()).replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        // A window without a take opens the chooser at once.
        const auto run = svtest::runProcess({ SV_VOICETOOL, "window", take, "--models", (dir / "models").string(),
                                              "--out", (dir / "out").string(), "--script",
                                              "open; empty app; choose " + session.string() +
                                                  "; key ctrl+shift+o; key ctrl+s" });
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("told: The session was damaged: every track that could be read is open: The "
                                  "session file " +
                                  session.string() + " was damaged: "),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Nothing opened"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("told: Saved: the session as it came is kept beside it: song.sorvane was read with "
                                  "repairs"),
                  std::string::npos)
            << run.output;
        juce::MemoryBlock kept;
        ASSERT_TRUE(juce::File(copy.string()).loadFileAsData(kept));
        EXPECT_TRUE(kept == c.bytes) << "the file as it came";
        juce::MemoryBlock now;
        ASSERT_TRUE(juce::File(session.string()).loadFileAsData(now));
        const auto read = readSessionContents(now.getData(), now.getSize());
        EXPECT_TRUE(read.valid && read.problems.isEmpty() && read.records.size() == 2)
            << read.problems.joinIntoString("\n");
    }
    fs::remove_all(dir);
}
} // namespace
