#include "project/EmbeddedTake.h"
#include "project/FlacRuns.h"
#include "project/SpreadWork.h"

#include "tests/support/WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

namespace
{
/** A take of `seconds` at `rate`: a sung fixture take repeated at changing
    gains, with a noise floor in the low bits, and a quieter, different
    second channel when `stereo`. */
struct Take
{
    std::vector<float> channels[2];
    int channelCount = 1;
    double rate = 44100.0;
};

Take sungTake(double seconds, double rate, bool stereo)
{
    static const svtest::WavData wav = [] {
        svtest::WavData w;
        svtest::readWav(std::string(SV_SHARED_DIR) + "/fixtures/takes/vocadito_14.wav", w, nullptr);
        return w;
    }();
    Take t;
    t.rate = rate;
    t.channelCount = stereo ? 2 : 1;
    const auto n = static_cast<size_t>(seconds * rate);
    std::mt19937 random(5);
    std::normal_distribution<float> floor(0.0f, 1.0f / 65536.0f);
    for (int c = 0; c < t.channelCount; ++c)
    {
        t.channels[c].resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            const size_t k = (i + 977 * static_cast<size_t>(c)) % wav.samples.size();
            const float gain = (c == 0 ? 0.6f : 0.15f) + 0.1f * static_cast<float>((i / wav.samples.size()) % 4);
            t.channels[c][i] = gain * wav.samples[k] + floor(random);
        }
    }
    return t;
}

/** 24-bit values of the take, as the encoders take them. */
int32_t toValue(float x)
{
    return static_cast<int32_t>(std::lround(std::clamp(x * 8388608.0f, -8388607.0f, 8388607.0f)));
}

/** The stream JUCE's FLAC writer makes of the take on one thread, at the
    embedded take's quality option. */
juce::MemoryBlock oneEncoder(const Take& t)
{
    juce::MemoryBlock bytes;
    auto* stream = new juce::MemoryOutputStream(bytes, false);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        flac.createWriterFor(stream, t.rate, static_cast<unsigned int>(t.channelCount), 24, {}, 1));
    EXPECT_NE(writer, nullptr);
    const size_t n = t.channels[0].size();
    std::vector<int> values[2];
    for (int c = 0; c < t.channelCount; ++c)
        for (float x : t.channels[c])
            values[c].push_back(toValue(x) * 256);
    const int* pointers[] = { values[0].data(), t.channelCount == 2 ? values[1].data() : nullptr };
    EXPECT_TRUE(writer->write(pointers, static_cast<int>(n)));
    writer.reset();
    return bytes;
}

juce::MemoryBlock inRuns(const Take& t, size_t runSamples)
{
    juce::MemoryBlock out;
    const FlacSampleSource source = [&](int c, size_t start, size_t n, int32_t* dest) {
        for (size_t i = 0; i < n; ++i)
            dest[i] = toValue(t.channels[c][start + i]);
    };
    EXPECT_EQ(encodeFlacRuns(source, t.channelCount, t.channels[0].size(), static_cast<unsigned int>(t.rate), 1, out,
                             nullptr, runSamples),
              FlacRunsOutcome::made);
    return out;
}
} // namespace

// The take's stream made in runs of frames on several cores is the one
// encoder's to the byte: frames renumbered across the lengths a coded frame
// number takes (1, 2 and 3 bytes), a stereo stream's mid-side choices, a
// short last frame, and the stream header's sizes, length and MD5.
TEST(FlacRuns, EncodesTheOneEncodersBytes)
{
    const struct
    {
        const char* what;
        double seconds;
        double rate;
        bool stereo;
        size_t runSamples; // 0: as a save splits it
    } cases[] = {
        { "stereo, 44.1 kHz, 70 s, as a save splits it", 70.0, 44100.0, true, 0 },
        { "mono, 44.1 kHz, short runs", 12.0, 44100.0, false, 44100 },
        { "stereo, 48 kHz, odd length, short runs", 9.0 + 777.0 / 48000.0, 48000.0, true, 48000 },
        { "stereo, 8 kHz, runs of one mid-side period, past frame 2048", 300.0, 8000.0, true, 1 },
        { "shorter than a run", 3.0, 44100.0, true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Take take = sungTake(c.seconds, c.rate, c.stereo);
        const juce::MemoryBlock expected = oneEncoder(take);
        const juce::MemoryBlock got = inRuns(take, c.runSamples);
        ASSERT_GT(expected.getSize(), 1000u);
        EXPECT_EQ(got.getSize(), expected.getSize());
        EXPECT_TRUE(got == expected);
    }
}

/** The samples JUCE's reader gives from the whole stream on one thread,
    times `scale`. */
std::vector<std::vector<float>> oneReader(const juce::MemoryBlock& stream, int channels, size_t n, float scale)
{
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(stream, false), true));
    EXPECT_NE(reader, nullptr);
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(n));
    float* whole[] = { out[0].data(), channels == 2 ? out[1].data() : nullptr };
    EXPECT_TRUE(reader->read(whole, channels, 0, static_cast<int>(n)));
    for (auto& channel : out)
        for (float& x : channel)
            x *= scale;
    return out;
}

// A long take decoded in runs on every core gives, to the bit, the samples
// JUCE's reader gives from the whole stream on one thread, scaled as asked,
// and keeps the stream's bytes: stereo, and mono of a length that is no
// whole number of frames.
TEST(FlacRuns, DecodesTheOneReadersSamples)
{
    const struct
    {
        const char* what;
        double seconds;
        bool stereo;
        float scale;
    } cases[] = {
        { "stereo, 70 s", 70.0, true, 1.0f },
        { "stereo, 70 s, scaled", 70.0, true, 1.7f },
        { "mono, 40 s and 777 samples", 40.0 + 777.0 / 44100.0, false, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Take take = sungTake(c.seconds, 44100.0, c.stereo);
        const juce::MemoryBlock stream = oneEncoder(take);
        const size_t n = take.channels[0].size();
        if (!c.stereo)
            ASSERT_NE(n % 1152, 0u) << "no whole number of frames";
        const auto expected = oneReader(stream, take.channelCount, n, c.scale);

        const auto back = decodeEmbeddedTake(stream.getData(), stream.getSize(), c.scale, c.seconds);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->channel0 == expected[0]);
        if (c.stereo)
            EXPECT_TRUE(back->channel1 == expected[1]);
        else
            EXPECT_TRUE(back->channel1.empty());
        EXPECT_TRUE(*back->flac == stream);
        EXPECT_EQ(back->damagedStretches, 0);
    }
}

// A damaged frame in the middle of a long take costs that frame alone: its
// samples are silence and every other sample, in its run and the others, is
// the one reader's.
TEST(FlacRuns, ADamagedFrameInOneRunCostsThatFrameAlone)
{
    const Take take = sungTake(50.0, 44100.0, true);
    const juce::MemoryBlock stream = oneEncoder(take);
    const size_t n = take.channels[0].size();
    const auto expected = oneReader(stream, 2, n, 1.0f);
    const auto* clean = static_cast<const uint8_t*>(stream.getData());
    const FlacLayout layout = scanFlacFrames(clean, stream.getSize());
    ASSERT_TRUE(layout.intact());

    const FlacFrame& hit = layout.frames[layout.frames.size() * 3 / 5];
    std::vector<uint8_t> bytes(clean, clean + stream.getSize());
    bytes[hit.offset + hit.bytes / 2] ^= 0x20;
    const auto back = decodeEmbeddedTake(bytes.data(), bytes.size(), 1.0f, 50.0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->damagedStretches, 1);
    EXPECT_EQ(back->firstLostSample, hit.firstSample);
    EXPECT_EQ(back->lostSamples, hit.blockSamples);
    const auto lost = [&](size_t i) {
        return static_cast<int64_t>(i) >= hit.firstSample && static_cast<int64_t>(i) < hit.firstSample + hit.blockSamples;
    };
    size_t wrong = 0;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const float got = (c == 0 ? back->channel0 : back->channel1)[i];
            wrong += lost(i) ? got != 0.0f : got != expected[static_cast<size_t>(c)][i];
        }
    EXPECT_EQ(wrong, 0u);
}

// A task that throws stops no other: every other task runs to its end, each
// helper is joined, and the exception comes back to the caller after that.
TEST(SpreadWork, AThrowingTaskIsReportedAfterEveryOtherTaskEnded)
{
    for (const size_t throwing : { size_t { 0 }, size_t { 5 }, size_t { 39 } })
    {
        SCOPED_TRACE(throwing);
        std::atomic<int> ended { 0 };
        std::vector<std::atomic<int>> runs(40);
        bool thrown = false;
        try
        {
            spreadWork(runs.size(), [&](size_t k) {
                runs[k].fetch_add(1);
                if (k == throwing)
                    throw std::runtime_error("no room");
                ended.fetch_add(1);
            });
        }
        catch (const std::runtime_error& e)
        {
            thrown = std::string(e.what()) == "no room";
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(ended.load(), 39);
        for (const auto& r : runs)
            EXPECT_EQ(r.load(), 1);
    }
}
