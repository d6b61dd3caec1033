/*
 * Checks the WAV reader and writer against each other and the reader against hand-made files. The
 * round-trip tests write with writeWav and read the result back in both sample formats. Layouts
 * the writer does not produce, such as 24-bit stereo, are assembled byte by byte with le and
 * wavBytes and put on disk by writeBytes. The last test uses a recorded take and is skipped where
 * that is absent.
 */
#include "tests/support/WavFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace
{

std::string tempPath(const char* name)
{
    // Each test passes its own file names, so the tests do not overwrite one another's files.
    return (std::filesystem::temp_directory_path() / (std::string("sv_wav_") + name)).string();
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a test reads it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives the lowest n bytes of v, lowest first: le(0xE00000, 3) is 00 00 E0.
std::string le(uint32_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// A WAV file from a format chunk body and raw sample bytes.
std::string wavBytes(const std::string& fmt, const std::string& data)
{
    // The string starts at WAVE because the RIFF size counts everything after the size field. With
    // a 16-byte format and 12 data bytes that is 4 + 24 + 12 + 20 = 60.
    std::string s = "WAVE";
    s += "fmt " + le(static_cast<uint32_t>(fmt.size()), 4) + fmt;
    s += "LIST" + le(4, 4) + "INFO"; // a chunk to skip
    s += "data" + le(static_cast<uint32_t>(data.size()), 4) + data;
    return "RIFF" + le(static_cast<uint32_t>(s.size()), 4) + s;
}

} // namespace

TEST(WavFile, WritesAndReadsBack)
{
    // Positive full scale is left out on purpose of the tolerance below: in 16 bits, 1.0 comes
    // back as 32767 / 32768, a whole step off.
    const std::vector<float> x = { 0.0f, 0.5f, -0.5f, 0.999f, -1.0f, 0.25f };
    for (auto format : { svtest::WavFormat::float32, svtest::WavFormat::pcm16 })
    {
        const auto path = tempPath("roundtrip.wav");
        ASSERT_TRUE(svtest::writeWav(path, x, 48000.0, format));
        svtest::WavData in;
        std::string error;
        ASSERT_TRUE(svtest::readWav(path, in, &error)) << error;
        EXPECT_EQ(in.sampleRate, 48000.0);
        EXPECT_EQ(in.channels, 1);
        ASSERT_EQ(in.samples.size(), x.size());
        // Float samples must come back exactly. 16-bit ones may be off by half a step from
        // rounding: 0.999 scales to 32735.232 and is stored as 32735.
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(in.samples[i], x[i], format == svtest::WavFormat::pcm16 ? 0.5 / 32768 : 0.0) << i;
        std::remove(path.c_str());
    }
}

// voicetool writes its renders through this writer: a NaN or infinity in a
// render reaches no file (and never an integer cast of a NaN).
TEST(WavFile, WritesSamplesThatAreNotNumbersAsSilence)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> x = { 0.5f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.5f };
    // 0.5 and -0.5 are exact in 16 bits (16384 / 32768), so one expected list and an exact
    // comparison serve both formats.
    const std::vector<float> expected = { 0.5f, 0.0f, 0.0f, 0.0f, -0.5f };
    for (auto format : { svtest::WavFormat::float32, svtest::WavFormat::pcm16 })
    {
        const auto path = tempPath("nonfinite.wav");
        ASSERT_TRUE(svtest::writeWav(path, x, 8000.0, format));
        svtest::WavData in;
        ASSERT_TRUE(svtest::readWav(path, in));
        EXPECT_EQ(in.samples, expected);
        std::remove(path.c_str());
    }
}

TEST(WavFile, MixesStereo24BitAndExtensibleFloat)
{
    // 24-bit stereo: frames (0.5, -0.25) and (-1.0, 0.0) mix to 0.125 and -0.5.
    const std::string fmt24 = le(1, 2) + le(2, 2) + le(44100, 4) + le(44100 * 6, 4) + le(6, 2) + le(24, 2);
    // Samples are interleaved, left then right. 0xE00000 is negative in 24 bits: -0x200000 /
    // 0x800000 = -0.25, and 0x800000 is -1.
    const std::string data24 = le(0x400000, 3) + le(0xE00000, 3) + le(0x800000, 3) + le(0, 3);
    const auto path = tempPath("stereo24.wav");
    writeBytes(path, wavBytes(fmt24, data24));
    svtest::WavData in;
    ASSERT_TRUE(svtest::readWav(path, in));
    EXPECT_EQ(in.channels, 2);
    EXPECT_EQ(in.bitsPerSample, 24);
    ASSERT_EQ(in.samples.size(), 2u);
    EXPECT_FLOAT_EQ(in.samples[0], 0.125f);
    EXPECT_FLOAT_EQ(in.samples[1], -0.5f);

    // WAVE_FORMAT_EXTENSIBLE with the float sub-format, and a data chunk cut short.
    const std::string ext = le(0xFFFE, 2) + le(1, 2) + le(16000, 4) + le(64000, 4) + le(4, 2) + le(32, 2) + le(22, 2) +
                            le(32, 2) + le(4, 4) + le(3, 2) + std::string(14, '\0');
    float v = 0.75f;
    std::string sample(4, '\0');
    std::memcpy(sample.data(), &v, 4);
    std::string bytes = wavBytes(ext, sample + sample);
    // The data header still declares 8 bytes but only 4 remain, so one of the two samples must be
    // returned and the call must still succeed.
    bytes.resize(bytes.size() - 4);
    writeBytes(path, bytes);
    ASSERT_TRUE(svtest::readWav(path, in));
    EXPECT_EQ(in.sampleRate, 16000.0);
    ASSERT_EQ(in.samples.size(), 1u);
    EXPECT_EQ(in.samples[0], 0.75f);
    std::remove(path.c_str());
}

TEST(WavFile, RefusesWhatItCannotRead)
{
    svtest::WavData in;
    std::string error;
    EXPECT_FALSE(svtest::readWav(tempPath("missing.wav"), in, &error));
    EXPECT_FALSE(error.empty());

    const auto path = tempPath("bad.wav");
    writeBytes(path, "not a wav file at all");
    // The text is longer than 12 bytes, so it passes the length check and is refused for its
    // missing RIFF tag.
    EXPECT_FALSE(svtest::readWav(path, in, &error));
    // 8-bit PCM is not supported.
    writeBytes(path, wavBytes(le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2), "abcd"));
    // The chunks here are well formed, so the refusal comes from the sample format check alone.
    EXPECT_FALSE(svtest::readWav(path, in, &error));
    std::remove(path.c_str());
}

TEST(WavFile, ReadsTheSharedTakes)
{
    svtest::WavData in;
    const std::string path = SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav";
    // The path is joined at compile time, so SV_SHARED_DIR must be defined as a string literal.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no shared takes";
    ASSERT_TRUE(svtest::readWav(path, in));
    EXPECT_EQ(in.sampleRate, 44100.0);
    EXPECT_EQ(in.bitsPerSample, 16);
    // More than 44100 frames at this rate means over one second of audio.
    EXPECT_GT(in.samples.size(), 44100u);
}
