// voicetool and scripts/run on takes and folders they cannot use, run as
// separate processes as a user runs them: one clear message and a non-zero
// status before any long work, and samples that are not numbers read as
// silence.
#include "tests/support/ProcessRun.h"
#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using svtest::ProcessRun;

ProcessRun run(const std::vector<std::string>& argv)
{
    return svtest::runProcess(argv);
}

std::string le(uint32_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

/** A mono WAV file of `bits`-bit samples in `format` (1 PCM, 3 float) with
    these raw data bytes, written as they are. */
std::string wavBytes(int format, int bits, uint32_t rate, const std::string& data)
{
    const int bytes = bits / 8;
    const std::string fmt = le(static_cast<uint32_t>(format), 2) + le(1, 2) + le(rate, 4) + le(rate * bytes, 4) +
                            le(static_cast<uint32_t>(bytes), 2) + le(static_cast<uint32_t>(bits), 2);
    const std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(static_cast<uint32_t>(data.size()), 4) + data;
    return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

/** Float samples as they are, NaN and infinity included (the project's
    writers would silence them). */
std::string floatWav(const std::vector<float>& samples, uint32_t rate)
{
    std::string data(samples.size() * 4, '\0');
    std::memcpy(data.data(), samples.data(), data.size());
    return wavBytes(3, 32, rate, data);
}

class BadTakesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("sv-badtakes-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }

    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& name, const std::string& bytes) const
    {
        const auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir;
};
} // namespace

// Every command reads its take through one reader: a take it cannot use is
// refused with the reason, before any model is loaded. An empty take is one
// of them: transcribing it used to "succeed" with no notes.
TEST_F(BadTakesTest, VoicetoolRefusesATakeItCannotUseWithTheReason)
{
    const struct
    {
        const char* what;
        std::string path;
        const char* says;
    } cases[] = {
        { "missing", (dir / "missing.wav").string(), "cannot open" },
        { "not a WAV file", file("text.wav", "just some text, not audio"), "not a WAV file" },
        { "8-bit PCM", file("eight.wav", wavBytes(1, 8, 8000, std::string(800, '\x80'))), "unsupported sample format" },
        { "no samples", file("empty.wav", wavBytes(3, 32, 44100, "")), "holds no samples" },
    };
    for (const auto& c : cases)
        for (const char* command : { "check", "transcribe", "render" })
        {
            SCOPED_TRACE(std::string(c.what) + ", " + command);
            std::vector<std::string> argv = { SV_VOICETOOL, command, c.path };
            if (std::strcmp(command, "render") == 0)
                argv.push_back("--correct-all");
            const ProcessRun r = run(argv);
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_NE(r.output.find(std::string("voicetool ") + command + ": "), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        }

    const ProcessRun good =
        run({ SV_VOICETOOL, "check", file("good.wav", floatWav(std::vector<float>(8000, 0.1f), 16000)) });
    EXPECT_EQ(good.exitCode, 0) << good.output;
    EXPECT_NE(good.output.find("rate: 16000\n"), std::string::npos) << good.output;
    EXPECT_NE(good.output.find("seconds: 0.500\n"), std::string::npos) << good.output;
}

// One +inf sample made the transcription lose notes around it, scattered
// NaNs left none, and one spike of 1e6 most, with exit status 0. Put where the take is silent, they must
// change nothing once read as silence, and their count is told.
TEST_F(BadTakesTest, SamplesThatAreNotNumbersAreReadAsSilenceAndCounted)
{
    svtest::SynthConfig config;
    config.sampleRate = 16000.0;
    config.noiseFloorDb = -300.0; // exact zeros between the notes
    std::vector<svtest::SynthNote> notes;
    for (int i = 0; i < 6; ++i)
    {
        svtest::SynthNote n;
        n.start = 0.3 + 0.7 * i;
        n.length = 0.5;
        n.midi = 57 + 2 * i;
        n.vowel = svtest::Vowel::a;
        notes.push_back(n);
    }
    const svtest::SynthTake take = svtest::makeSyntheticTake(config, notes);
    std::vector<float> damaged = take.samples;
    const float inf = std::numeric_limits<float>::infinity();
    // A finite spike far beyond full scale once cost most notes, unsaid.
    const std::pair<double, float> bad[] = { { 1.62, inf },
                                             { 2.32, std::numeric_limits<float>::quiet_NaN() },
                                             { 3.02, -inf },
                                             { 3.72, 1e6f } };
    for (const auto& [seconds, value] : bad)
    {
        const auto at = static_cast<size_t>(seconds * config.sampleRate);
        ASSERT_EQ(damaged.at(at), 0.0f) << "a silent sample between notes";
        damaged[at] = value;
    }

    const auto clean = file("clean.wav", floatWav(take.samples, 16000));
    const auto hurt = file("damaged.wav", floatWav(damaged, 16000));
    const auto cleanCsv = (dir / "clean.csv").string(), hurtCsv = (dir / "damaged.csv").string();
    const ProcessRun a = run({ SV_VOICETOOL, "transcribe", clean, "--ctx", "--csv", cleanCsv });
    const ProcessRun b = run({ SV_VOICETOOL, "transcribe", hurt, "--ctx", "--csv", hurtCsv });
    ASSERT_EQ(a.exitCode, 0) << a.output;
    ASSERT_EQ(b.exitCode, 0) << b.output;
    EXPECT_EQ(a.output.find("made silent"), std::string::npos) << a.output;
    EXPECT_NE(b.output.find("voicetool transcribe: " + hurt + ": 4 samples that were not numbers (or far beyond full scale) made silent"),
              std::string::npos)
        << b.output;
    const std::string notesClean = read(cleanCsv);
    EXPECT_GE(std::count(notesClean.begin(), notesClean.end(), '\n'), 5) << notesClean;
    EXPECT_EQ(read(hurtCsv), notesClean);
}

// A file cut short (its header promising more than it holds) and a take
// longer than three hours are read as far as they can be, and said: the
// long one once ran voicetool out of memory after minutes ("std::bad_alloc"),
// and now gets the plug-in's limit of three hours.
TEST_F(BadTakesTest, ACutOrOverlongTakeIsReadAsFarAsItCanBeAndSaid)
{
    std::string cut = floatWav(std::vector<float>(16000, 0.1f), 16000);
    cut.resize(cut.size() - 8000 * 4); // the second half gone, the header unchanged
    const ProcessRun a = run({ SV_VOICETOOL, "check", file("cut.wav", cut) });
    EXPECT_EQ(a.exitCode, 0) << a.output;
    EXPECT_NE(a.output.find("cut.wav is cut short: it holds 0.5 s of the 1.0 s its header gives"), std::string::npos)
        << a.output;
    EXPECT_NE(a.output.find("seconds: 0.500\n"), std::string::npos) << a.output;

    // Six hours at 10 Hz: the first three are read.
    const ProcessRun b =
        run({ SV_VOICETOOL, "check", file("long.wav", floatWav(std::vector<float>(6 * 3600 * 10, 0.1f), 10)) });
    EXPECT_EQ(b.exitCode, 0) << b.output;
    EXPECT_NE(b.output.find("long.wav lasts 6.0 h: only its first 3 hours are read"), std::string::npos) << b.output;
    EXPECT_NE(b.output.find("seconds: 10800.000\n"), std::string::npos) << b.output;
}

// The output folder is checked before the setup, the build and the take's
// real-time playback: it used to be found unwritable only at the end.
TEST_F(BadTakesTest, TheRunScriptStopsAtOnceOnAnOutputFolderOrTakeItCannotUse)
{
    const auto take = file("take.wav", floatWav(std::vector<float>(8000, 0.1f), 16000));
    const auto notAFolder = file("plain-file", "x");
    const ProcessRun folder = run({ "bash", SV_RUN_SCRIPT, take, notAFolder + "/out" });
    EXPECT_EQ(folder.exitCode, 1) << folder.output;
    EXPECT_EQ(folder.output, "scripts/run: cannot make the output folder " + notAFolder + "/out\n");

    const ProcessRun missing = run({ "bash", SV_RUN_SCRIPT, (dir / "missing.wav").string(), (dir / "out").string() });
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_EQ(missing.output, "scripts/run: cannot read the take " + (dir / "missing.wav").string() + "\n");
}
