// The link's take: the signature of a clip list, the clips' audio decoded and
// laid out (overlaps add), and the laying into the capture (the previous span
// erased, samples written, the heard map replaced).
#include "plugin/LinkTake.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

TEST(LinkSignature, TheTextAndItsHash)
{
    const std::vector<LinkClip> clips = { { "/takes/a.wav", 2.0, 4.0, 0.75 } };
    const auto stamp = [](const std::string&) { return LinkFileStamp { 1234, 1700000000123 }; };
    EXPECT_EQ(clipListSignatureText(120.0, clips, stamp),
              "120.000000|/takes/a.wav|1234|1700000000123|2.000000|4.000000|0.750000");
    EXPECT_EQ(clipListSignature(120.0, clips, stamp), "838511af8775298d1ec42630372b7597dfeb03c46c3ff9d891ff87e12ea9d0c1");

    // Anything of the clips, their files or the tempo changes it.
    const auto touched = [](const std::string&) { return LinkFileStamp { 1234, 1700000000124 }; };
    const auto grown = [](const std::string&) { return LinkFileStamp { 1235, 1700000000123 }; };
    const auto base = clipListSignature(120.0, clips, stamp);
    EXPECT_NE(clipListSignature(120.0, clips, touched), base);
    EXPECT_NE(clipListSignature(120.0, clips, grown), base);
    EXPECT_NE(clipListSignature(120.5, clips, stamp), base);
    EXPECT_NE(clipListSignature(120.0, { { "/takes/a.wav", 2.0, 4.0, 0.5 } }, stamp), base);
    EXPECT_EQ(clipListSignature(120.0, { { "/takes/a.wav", 2.0, 4.0, 0.75 } }, stamp), base);
}

TEST(LinkSignature, StampsOfRealFiles)
{
    const auto file = juce::File::createTempFile("stamp");
    ASSERT_TRUE(file.replaceWithText("12345"));
    const struct timespec times[2] = { { 1700000000, 456000000 }, { 1700000000, 456789000 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
    const auto stamp = linkFileStamp(file.getFullPathName().toStdString());
    EXPECT_EQ(stamp.size, 5);
    EXPECT_EQ(stamp.modifiedMs, 1700000000456);
    const auto missing = linkFileStamp("/nonexistent/file.wav");
    EXPECT_EQ(missing.size, 0);
    EXPECT_EQ(missing.modifiedMs, 0);
    file.deleteFile();
}

class LinkTakeRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sv-linktake-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    /** A float WAV of the given channels. */
    std::string wav(const std::string& name, const std::vector<std::vector<float>>& channels, double rate)
    {
        const juce::File file(juce::String((base / name).string()));
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        EXPECT_TRUE(stream->openedOk());
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels.size()), 32, {}, 0));
        EXPECT_NE(writer, nullptr);
        stream.release();
        std::vector<const float*> pointers;
        for (const auto& c : channels)
            pointers.push_back(c.data());
        writer->writeFromFloatArrays(pointers.data(), static_cast<int>(channels.size()),
                                     static_cast<int>(channels[0].size()));
        return file.getFullPathName().toStdString();
    }

    fs::path base;
};

TEST_F(LinkTakeRead, ClipsLaidOutOverlapsAdd)
{
    constexpr double R = 1000.0;
    std::vector<float> left(2000), right(2000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.001f * static_cast<float>(i);
        right[i] = -0.0005f * static_cast<float>(i);
    }
    const auto stereo = wav("stereo.wav", { left, right }, R);
    const auto mono = wav("mono.wav", { std::vector<float>(300, 0.25f) }, R);
    const auto unreadable = (base / "notes.wav").string();
    std::ofstream(unreadable) << "not audio";

    // A: 1.0..1.5 s from 0.1 s of the stereo file; B: 1.25..2.0 s of the mono
    // file (300 samples: silence after 1.55 s); C: 2.5..3.0 s of a file no
    // reader takes.
    const std::vector<LinkClip> clips = {
        { stereo, 1.0, 1.5, 0.1 },
        { mono, 1.25, 2.0, 0.0 },
        { unreadable, 2.5, 3.0, 0.0 },
    };
    const auto laying = readLinkClips(clips, R);
    EXPECT_EQ(laying.first, 1000);
    ASSERT_EQ(laying.count(), 2000);
    ASSERT_NE(laying.side, nullptr);
    const auto& mid = *laying.mid;
    const auto& side = *laying.side;
    for (int64_t k = 0; k < laying.count(); ++k)
    {
        SCOPED_TRACE(k);
        float m = 0.0f, s = 0.0f;
        if (k < 500)
        {
            const auto j = static_cast<size_t>(100 + k);
            m += left[j] * 0.5f + right[j] * 0.5f;
            s += (left[j] - right[j]) * 0.5f;
        }
        if (k >= 250 && k < 550)
            m += 0.25f;
        ASSERT_FLOAT_EQ(mid[static_cast<size_t>(k)], m);
        ASSERT_FLOAT_EQ(side[static_cast<size_t>(k)], s);
    }
    const std::vector<std::pair<int64_t, int64_t>> heard = { { 1000, 1500 }, { 1250, 2000 }, { 2500, 3000 } };
    EXPECT_EQ(laying.heard, heard) << "an unreadable file's clip still counts as heard";

    // Mono files only: no side signal.
    EXPECT_EQ(readLinkClips({ { mono, 0.0, 0.1, 0.0 } }, R).side, nullptr);
    EXPECT_EQ(readLinkClips({}, R).count(), 0);
}

TEST_F(LinkTakeRead, AFileAtAnotherRateIsResampled)
{
    const auto low = wav("low.wav", { std::vector<float>(2400, 0.5f) }, 24000.0);
    const auto laying = readLinkClips({ { low, 0.0, 0.1, 0.0 } }, 48000.0);
    ASSERT_EQ(laying.count(), 4800);
    // The converter fades within its kernel at the file's ends; the middle
    // holds the level.
    EXPECT_NEAR((*laying.mid)[2400], 0.5f, 1e-3f);
}

class LinkTakeLay : public ::testing::Test
{
protected:
    static constexpr double rate = 1000.0; // chunks of 1 s, so spans cross chunks
    void SetUp() override { chunks.chunkLength = 1000; }

    bool make(int slot)
    {
        ++made;
        chunks.make(slot, true);
        return true;
    }

    static LinkLaying laying(int64_t first, int64_t count, float value, bool withSide)
    {
        LinkLaying l;
        l.first = first;
        l.rate = rate;
        l.mid = std::make_shared<std::vector<float>>(static_cast<size_t>(count), value);
        if (withSide)
            l.side = std::make_shared<std::vector<float>>(static_cast<size_t>(count), -value);
        l.heard = { { first, first + count } };
        return l;
    }

    CaptureChunks chunks;
    HeardMap heard;
    LinkLaidSpan laid;
    int made = 0;
};

TEST_F(LinkTakeLay, WritesThenErasesThePreviousSpan)
{
    // Something the DAW played before, inside and outside the coming span.
    make(0);
    make(1);
    chunks.chunk(0, 0)[100] = 0.7f;
    chunks.chunk(0, 1)[600] = 0.9f;
    made = 0;

    layLinkTake(laying(1500, 1000, 0.25f, true), chunks, heard, laid, [this](int s) { return make(s); });
    EXPECT_EQ(made, 1) << "the chunk at 2 s was missing";
    EXPECT_EQ(laid.laidFirst, 1500);
    EXPECT_EQ(laid.laidEnd, 2500);
    EXPECT_EQ(chunks.sampleAt(0, 100), 0.7f) << "outside the span: kept";
    EXPECT_EQ(chunks.sampleAt(0, 1499), 0.0f);
    EXPECT_EQ(chunks.sampleAt(0, 1600), 0.25f) << "written, not added to what was there";
    EXPECT_EQ(chunks.sampleAt(1, 1600), -0.25f);
    EXPECT_EQ(chunks.sampleAt(0, 2499), 0.25f);
    EXPECT_EQ(chunks.sampleAt(0, 2500), 0.0f);
    EXPECT_EQ(heard.heardStart.load(), 1500);
    EXPECT_EQ(heard.heardEnd.load(), 2500);
    EXPECT_FALSE(heard.secondHeard(0));
    EXPECT_TRUE(heard.secondHeard(1));
    EXPECT_TRUE(heard.secondHeard(2));
    EXPECT_TRUE(heard.heardCompletely(1.5, 2.5, rate));

    // The next laying (the clips moved): the old span is silent, the heard
    // map holds only the new clips, a mono laying clears the side.
    layLinkTake(laying(3200, 300, 0.5f, false), chunks, heard, laid, [this](int s) { return make(s); });
    for (int64_t s : { 1500, 2000, 2499 })
    {
        EXPECT_EQ(chunks.sampleAt(0, s), 0.0f) << s;
        EXPECT_EQ(chunks.sampleAt(1, s), 0.0f) << s;
    }
    EXPECT_EQ(chunks.sampleAt(0, 100), 0.7f);
    EXPECT_EQ(chunks.sampleAt(0, 3200), 0.5f);
    EXPECT_EQ(chunks.sampleAt(1, 3200), 0.0f);
    EXPECT_FALSE(heard.secondHeard(1));
    EXPECT_FALSE(heard.secondHeard(2));
    EXPECT_TRUE(heard.secondHeard(3));
    EXPECT_EQ(heard.lastHeardSecond.load(), -1);
    EXPECT_EQ(heard.heardStart.load(), 3200);
    EXPECT_EQ(laid.laidFirst, 3200);
}

TEST_F(LinkTakeLay, ChunksThatCannotBeMadeAndTheEndOfTheCapture)
{
    // No memory for the chunk: its samples are skipped, the rest is laid.
    layLinkTake(laying(900, 200, 0.25f, true), chunks, heard, laid, [this](int s) { return s == 1 && make(s); });
    EXPECT_EQ(chunks.chunk(0, 0), nullptr);
    EXPECT_EQ(chunks.sampleAt(0, 1000), 0.25f);

    // A span running past three hours stops at the last chunk.
    const int64_t capacity = chunks.capacity();
    layLinkTake(laying(capacity - 10, 20, 0.5f, false), chunks, heard, laid, [this](int s) { return make(s); });
    EXPECT_EQ(chunks.sampleAt(0, capacity - 1), 0.5f);
    EXPECT_EQ(laid.laidEnd, capacity + 10);
}

} // namespace
