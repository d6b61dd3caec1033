#include "project/TakeFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace
{
/** A 32-bit float WAV of the given channels (non-finite values kept as they are). */
juce::File writeWav(const juce::String& name, const std::vector<std::vector<float>>& channels, double rate)
{
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile(name, ".wav");
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels.size()), 32, {}, 0));
    EXPECT_NE(writer, nullptr);
    stream.release();
    const auto length = static_cast<int>(channels.empty() ? 0 : channels[0].size());
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()), length);
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom(static_cast<int>(c), 0, channels[c].data(), length);
    writer->writeFromAudioSampleBuffer(buffer, 0, length);
    return file;
}

class TakeFileTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (auto& f : files)
            f.deleteFile();
    }
    juce::File wav(const juce::String& name, const std::vector<std::vector<float>>& channels, double rate)
    {
        files.push_back(writeWav(name, channels, rate));
        return files.back();
    }
    std::vector<juce::File> files;
};
} // namespace

TEST_F(TakeFileTest, StereoIsMidAndSideWithUnusableSamplesZeroed)
{
    const double rate = 48000.0;
    std::vector<float> left(48000), right(48000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
        right[i] = 0.25f * std::cos(0.003f * static_cast<float>(i));
    }
    left[100] = std::numeric_limits<float>::quiet_NaN();
    right[200] = std::numeric_limits<float>::infinity();
    left[300] = 1e6f; // finite, but far beyond what any recording holds
    right[301] = -65.0f;
    const auto file = wav("sv-take-stereo", { left, right }, rate);

    TakeFile take;
    ASSERT_TRUE(readTakeFile(file, 0.0, take));
    EXPECT_EQ(take.fileRate, rate);
    EXPECT_EQ(take.rate, rate);
    EXPECT_FALSE(take.cut);
    ASSERT_EQ(take.mid.size(), left.size());
    ASSERT_EQ(take.side.size(), left.size());
    for (size_t i : { size_t { 0 }, size_t { 1 }, size_t { 999 }, size_t { 47999 } })
    {
        EXPECT_FLOAT_EQ(take.mid[i], left[i] / 2 + right[i] / 2) << i;
        EXPECT_FLOAT_EQ(take.side[i], (left[i] - right[i]) * 0.5f) << i;
    }
    // The unusable sample of a channel is silence in it; the other channel's
    // sample at that place stays.
    for (size_t i : { size_t { 100 }, size_t { 300 } })
    {
        EXPECT_FLOAT_EQ(take.mid[i], right[i] / 2) << i;
        EXPECT_FLOAT_EQ(take.side[i], -right[i] / 2) << i;
    }
    for (size_t i : { size_t { 200 }, size_t { 301 } })
    {
        EXPECT_FLOAT_EQ(take.mid[i], left[i] / 2) << i;
        EXPECT_FLOAT_EQ(take.side[i], left[i] / 2) << i;
    }
    EXPECT_EQ(take.nonFinite, 4) << "counted for the log";

    // The fingerprint is the file's, whatever the project rate; the samples
    // come at the project rate.
    TakeFile again;
    ASSERT_TRUE(readTakeFile(file, 44100.0, again));
    EXPECT_EQ(again.fingerprint, take.fingerprint);
    EXPECT_EQ(again.rate, 44100.0);
    EXPECT_EQ(again.fileRate, rate);
    EXPECT_EQ(again.mid.size(), 44100u);
    EXPECT_EQ(again.side.size(), 44100u);
}

TEST_F(TakeFileTest, MonoHasNoSideAndAKnownFingerprint)
{
    std::vector<float> samples(200);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i % 7) * 0.125f - 0.375f;
    const auto file = wav("sv-take-mono", { samples }, 8000.0);

    TakeFile take;
    ASSERT_TRUE(readTakeFile(file, 8000.0, take));
    EXPECT_TRUE(take.side.empty());
    EXPECT_EQ(take.mid, samples);
    EXPECT_EQ(take.rate, 8000.0);
    // FNV-style over the length, the rate and every 61st sample.
    EXPECT_EQ(take.fingerprint, 0xf19d142415858ec1ull);
    EXPECT_EQ(takeFingerprint({ 0.5f, -0.25f, 1.0f }, 8000.0), 0x9a5a20be8037fd40ull);
}

TEST_F(TakeFileTest, AFileOverThreeHoursKeepsThreeHours)
{
    // Four hours at 100 Hz, read a minute (6000 samples) at a time.
    const double rate = 100.0;
    std::vector<float> samples(4 * 3600 * 100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i % 1000) / 1000.0f;
    const auto file = wav("sv-take-long", { samples }, rate);

    TakeFile take;
    ASSERT_TRUE(readTakeFile(file, 0.0, take));
    EXPECT_TRUE(take.cut);
    ASSERT_EQ(take.mid.size(), 1080000u);
    EXPECT_EQ(take.mid[5999], samples[5999]);
    EXPECT_EQ(take.mid[6000], samples[6000]);
    EXPECT_EQ(take.mid.back(), samples[1079999]);
    EXPECT_EQ(takeFileRemark(take), "its first 3 hours only");
    // Said before the extension, where a window showing the name without its
    // extension still shows it.
    EXPECT_EQ(nameWithRemark("take.v2.wav", takeFileRemark(take)), "take.v2 (its first 3 hours only).wav");
    EXPECT_EQ(nameWithRemark("take", "cut short"), "take (cut short)");
    EXPECT_EQ(nameWithRemark("take.wav", ""), "take.wav");
}

namespace
{
/** Makes the WAV `file`'s header claim `frames` frames of `frameBytes`
    bytes, whatever it holds. */
void claimFrames(const juce::File& file, int64_t frames, int frameBytes)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    auto* data = static_cast<char*>(bytes.getData());
    const auto at = std::search(data, data + bytes.getSize(), "data", "data" + 4) - data;
    ASSERT_LE(at + 8, static_cast<std::ptrdiff_t>(bytes.getSize()));
    const int64_t size = frames * frameBytes;
    ASSERT_LT(size + at, 0xFFFFFFFFll) << "a size a WAV header can give";
    const auto dataSize = static_cast<uint32_t>(size);
    std::memcpy(data + at + 4, &dataSize, 4);
    const auto riff = static_cast<uint32_t>(size + at); // from after the RIFF size to the data's claimed end
    std::memcpy(data + 4, &riff, 4);
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
}
} // namespace

// A WAV or AIFF file that ends before its header says is read as far as it
// goes and says where it ends: it once opened with a silent second half,
// unsaid, and then padded with silence up to the header's claim (a file of a
// few kilobytes claiming an hour took gigabytes). A whole file gives -1; a
// file holding none of its sound opens nothing.
TEST_F(TakeFileTest, AFileShorterThanItsHeaderSaysIsReadAsFarAsItGoes)
{
    const std::vector<float> samples(8000, 0.25f);
    for (const char* type : { ".wav", ".aiff" })
    {
        SCOPED_TRACE(type);
        const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sv-cut", type);
        files.push_back(file);
        {
            auto stream = file.createOutputStream();
            std::unique_ptr<juce::AudioFormat> format;
            if (juce::String(type) == ".wav")
                format = std::make_unique<juce::WavAudioFormat>();
            else
                format = std::make_unique<juce::AiffAudioFormat>();
            std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(stream.get(), 8000.0, 1, 16, {}, 0));
            ASSERT_NE(writer, nullptr);
            stream.release();
            juce::AudioBuffer<float> buffer(1, 8000);
            buffer.copyFrom(0, 0, samples.data(), 8000);
            writer->writeFromAudioSampleBuffer(buffer, 0, 8000);
        }
        TakeFile whole;
        ASSERT_TRUE(readTakeFile(file, 0.0, whole));
        EXPECT_EQ(whole.presentSamples, -1);
        EXPECT_EQ(takeFileRemark(whole), "");

        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        // The file ends 3,000 samples (6,000 bytes) into its sound.
        const size_t soundStart = bytes.getSize() - 8000 * 2;
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), soundStart + 6000));
        TakeFile cut;
        ASSERT_TRUE(readTakeFile(file, 0.0, cut));
        EXPECT_EQ(cut.mid.size(), 3000u);
        EXPECT_EQ(cut.presentSamples, 3000);
        EXPECT_EQ(cut.headerSamples, 8000);
        EXPECT_NEAR(cut.mid.back(), 0.25f, 1e-4f);
        EXPECT_EQ(takeFileRemark(cut), "shorter than its header says: it holds 0.4 s of 1.0 s");
    }

    // A few kilobytes whose header claims an hour or three.
    struct Case
    {
        const char* name;
        int channels, bits;
        double rate;
        int held;
        double claimedSeconds;
        const char* remark; // empty: nothing opens
    };
    const Case cases[] = {
        { "mono, 16 bits, an hour claimed", 1, 16, 8000.0, 1600, 3600.0,
          "shorter than its header says: it holds 0.2 s of 3600.0 s" },
        { "stereo, 24 bits, three hours claimed", 2, 24, 48000.0, 4800, 10800.0,
          "shorter than its header says: it holds 0.1 s of 10800.0 s" },
        { "eight channels of floats, twenty minutes claimed", 8, 32, 48000.0, 4800, 1200.0,
          "shorter than its header says: it holds 0.1 s of 1200.0 s" },
        { "its header alone, claiming three hours", 1, 16, 48000.0, 0, 10800.0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sv-claim", ".wav");
        files.push_back(file);
        {
            auto stream = file.createOutputStream();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer(
                wav.createWriterFor(stream.get(), c.rate, static_cast<unsigned>(c.channels), c.bits, {}, 0));
            ASSERT_NE(writer, nullptr);
            stream.release();
            juce::AudioBuffer<float> buffer(c.channels, std::max(c.held, 1));
            for (int ch = 0; ch < c.channels; ++ch)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), ch == 0 ? 0.5f : 0.25f,
                                                  buffer.getNumSamples());
            writer->writeFromAudioSampleBuffer(buffer, 0, c.held);
        }
        const int frameBytes = c.channels * c.bits / 8;
        claimFrames(file, static_cast<int64_t>(c.rate * c.claimedSeconds), frameBytes);
        ASSERT_LT(file.getSize(), 200 * 1024);

        TakeFile take;
        take.fingerprint = 42;
        if (juce::String(c.remark).isEmpty())
        {
            EXPECT_FALSE(readTakeFile(file, 0.0, take));
            EXPECT_EQ(take.fingerprint, 42u) << "nothing changed";
            continue;
        }
        ASSERT_TRUE(readTakeFile(file, 0.0, take));
        EXPECT_EQ(take.mid.size(), static_cast<size_t>(c.held));
        EXPECT_LT(take.mid.capacity(), static_cast<size_t>(c.held) + 1024) << "no room kept for the claim";
        EXPECT_EQ(take.side.size(), c.channels >= 2 ? static_cast<size_t>(c.held) : 0u);
        EXPECT_EQ(take.presentSamples, c.held);
        EXPECT_FALSE(take.cut) << "no more than three hours held";
        EXPECT_NEAR(take.mid.back(),
                    (0.5f + 0.25f * static_cast<float>(c.channels - 1)) / static_cast<float>(c.channels), 1e-3f);
        EXPECT_EQ(takeFileRemark(take), c.remark);
    }
}

TEST_F(TakeFileTest, WhatCannotBeReadChangesNothing)
{
    TakeFile take;
    take.fingerprint = 42;
    const auto text =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sv-take-text", ".wav");
    files.push_back(text);
    ASSERT_TRUE(text.replaceWithText("not audio"));
    EXPECT_FALSE(readTakeFile(text, 48000.0, take));
    EXPECT_FALSE(readTakeFile(wav("sv-take-empty", { {} }, 48000.0), 48000.0, take));
    EXPECT_FALSE(readTakeFile(juce::File("/nonexistent/take.wav"), 48000.0, take));
    // A named pipe would block the reader's open until something wrote into it.
    const auto pipe =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sv-take-pipe", ".wav");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    files.push_back(pipe);
    EXPECT_FALSE(readTakeFile(pipe, 48000.0, take));
    EXPECT_EQ(take.fingerprint, 42u);
}
