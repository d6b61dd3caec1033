// The state of a project with its take embedded, as a long take meets it:
// the bytes a save writes are the ones this format has always had for that
// take (their length and digest are pinned), a restore gives every sample to
// the bit as JUCE's FLAC reader reads the whole stream, a state written by an
// earlier build restores, and a save after a restore gives the same bytes.
#include "project/ProjectStateReader.h"
#include "project/ProjectStateWriter.h"
#include "project/StateIndex.h"

#include "StateFixture.h"
#include "tests/support/WavFile.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
/** FNV-1a over the bytes: a digest that owes nothing to the code under test. */
uint64_t digestOf(const void* data, size_t size)
{
    uint64_t h = 14695981039346656037ull;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

/** Two minutes of stereo at 44.1 kHz: a gliding voice-like tone with a
    noise floor (from a fixed integer generator) and one spike above full
    scale, so the stream carries a scale. */
TakeAudio twoMinuteStereo()
{
    const size_t n = 120 * 44100;
    std::vector<float> mid(n), side(n);
    uint32_t seed = 12345u;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 2.0e-4f;
    };
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / 44100.0;
        phase += 2.0 * M_PI * (220.0 + 30.0 * std::sin(2.0 * M_PI * 0.2 * t) + 4.0 * std::sin(2.0 * M_PI * 5.5 * t)) /
                 44100.0;
        const double tone = 0.5 * std::sin(phase) + 0.2 * std::sin(2.0 * phase) + 0.1 * std::sin(3.0 * phase);
        mid[i] = static_cast<float>(tone * (0.6 + 0.3 * std::sin(2.0 * M_PI * 0.05 * t))) + noise();
        side[i] = 0.2f * static_cast<float>(std::sin(1.5 * phase)) + noise();
    }
    mid[n / 3] = 1.25f;
    TakeAudio take;
    take.channel0 = std::make_shared<const std::vector<float>>(std::move(mid));
    take.channel1 = std::make_shared<const std::vector<float>>(std::move(side));
    take.sampleRate = 44100.0;
    return take;
}

TakeAudio fixtureTake()
{
    svtest::WavData wav;
    std::string error;
    if (!svtest::readWav(SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav", wav, &error))
        return {};
    TakeAudio take;
    take.channel0 = std::make_shared<const std::vector<float>>(std::move(wav.samples));
    take.sampleRate = wav.sampleRate;
    return take;
}

/** The full fixture state, its transcription as long as `take`, which it embeds. */
ProjectState embedding(const TakeAudio& take)
{
    ProjectState state = statefixture::fullState();
    auto result = std::make_shared<AnalysisResult>(*state.result);
    result->length = static_cast<double>(take.channel0->size()) / take.sampleRate;
    state.result = result;
    state.syllables = nullptr;
    state.phones = {};
    state.embedTake = take;
    return state;
}

/** Every sample of the embedded stream as JUCE's FLAC reader gives the
    whole stream in one read, times the scale: the samples a restore has
    always given. */
std::vector<std::vector<float>> readWhole(const juce::MemoryBlock& flac, float scale)
{
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(flac, false), true));
    if (reader == nullptr)
        return {};
    const int channels = static_cast<int>(reader->numChannels);
    const int length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(channels, length);
    if (!reader->read(&buffer, 0, length, 0, true, true))
        return {};
    std::vector<std::vector<float>> out;
    for (int c = 0; c < channels; ++c)
    {
        if (scale != 1.0f)
            juce::FloatVectorOperations::multiply(buffer.getWritePointer(c), scale, length);
        out.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + length);
    }
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

/** A restore of `bytes` gives the take to the bit, and saving what it
    restored (no edit) gives `bytes` again. */
void expectRestoreAndResave(const juce::MemoryBlock& bytes, const char* what)
{
    SCOPED_TRACE(what);
    const auto read = readProjectState(bytes.getData(), bytes.getSize(), ProjectValues {});
    ASSERT_EQ(read.outcome, ProjectStateRead::Outcome::read);
    ASSERT_NE(read.state.embedded, nullptr);
    const Embedded& take = *read.state.embedded;
    EXPECT_EQ(take.damagedStretches, 0);
    ASSERT_NE(take.flac, nullptr);
    const auto whole = readWhole(*take.flac, take.scale);
    ASSERT_EQ(whole.size(), take.channel1.empty() ? 1u : 2u);
    EXPECT_TRUE(sameBits(take.channel0, whole[0])) << "the first channel, to the bit";
    if (whole.size() == 2)
        EXPECT_TRUE(sameBits(take.channel1, whole[1])) << "the second channel, to the bit";

    ProjectState again = read.state;
    again.result = read.result;
    EmbeddedTakeCache cache;
    const auto resaved = writeProjectState(again, cache);
    EXPECT_EQ(resaved.getSize(), bytes.getSize());
    EXPECT_TRUE(resaved == bytes) << "a save after a restore gives the same bytes";
    EXPECT_EQ(cache.encodings(), 0) << "the stream as read is passed on, never encoded again";
}

std::string goldenTakePath()
{
    return std::string(SV_SOURCE_DIR) + "/tests/project/golden/take-v40.tvst";
}

/** The golden file's state: the fixture state with a loud stereo sine
    embedded (scaled down as it is encoded). */
ProjectState goldenTakeState()
{
    return embedding(statefixture::sineTake(1.5, 8000.0, true, 1.2f));
}
} // namespace

// The bytes of a save of each take, pinned as written by the writer these
// were recorded with. A change to how the take is encoded, copied or indexed
// that moves one byte fails here.
TEST(LongTakeState, SaveGivesTheBytesTheFormatHasAlwaysGivenThisTake)
{
    const struct
    {
        const char* what;
        TakeAudio (*take)();
        size_t size;
        uint64_t digest;
    } cases[] = {
        { "the sung fixture take, mono", fixtureTake, 488944, 0x9ed4799b4ac3cc5aull },
        { "a synthetic two-minute stereo take, scaled", twoMinuteStereo, 17208009, 0xd116eea7535137d9ull },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TakeAudio take = c.take();
        ASSERT_NE(take.channel0, nullptr);
        EmbeddedTakeCache cache;
        const auto bytes = writeProjectState(embedding(take), cache);
        EXPECT_EQ(bytes.getSize(), c.size);
        EXPECT_EQ(digestOf(bytes.getData(), bytes.getSize()), c.digest)
            << std::hex << "0x" << digestOf(bytes.getData(), bytes.getSize());
        expectRestoreAndResave(bytes, c.what);
    }
}

// A state written by an earlier build (the golden file) restores to the
// samples its stream holds, and is saved again byte for byte.
TEST(LongTakeState, AStateOfAnEarlierBuildRestoresAndSavesUnchanged)
{
    if (std::getenv("SV_WRITE_GOLDEN") != nullptr)
    {
        EmbeddedTakeCache cache;
        const auto bytes = writeProjectState(goldenTakeState(), cache);
        std::ofstream(goldenTakePath(), std::ios::binary)
            .write(static_cast<const char*>(bytes.getData()), static_cast<std::streamsize>(bytes.getSize()));
        GTEST_SKIP() << "golden file written";
    }
    std::ifstream file(goldenTakePath(), std::ios::binary);
    ASSERT_TRUE(file.good()) << goldenTakePath();
    const std::vector<char> golden { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    const juce::MemoryBlock bytes(golden.data(), golden.size());
    expectRestoreAndResave(bytes, "the golden state");

    // And this build writes those same bytes for that state.
    EmbeddedTakeCache cache;
    EXPECT_TRUE(writeProjectState(goldenTakeState(), cache) == bytes);
}

// The index's checksum is the standard CRC-32 (reflected 0xEDB88320), on
// every length and alignment its eight-bytes-a-step loop and its tail meet.
TEST(LongTakeState, IndexChecksumIsTheStandardCrc32)
{
    const auto bytewise = [](const uint8_t* data, size_t size) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < size; ++i)
        {
            c ^= data[i];
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    EXPECT_EQ(stateindex::crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(stateindex::crc32(nullptr, 0), 0u);
    std::vector<uint8_t> bytes(300);
    uint32_t seed = 7u;
    for (auto& b : bytes)
        b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    for (size_t from = 0; from < 8; ++from)
        for (size_t size = 0; size + from <= 40; ++size)
            ASSERT_EQ(stateindex::crc32(bytes.data() + from, size), bytewise(bytes.data() + from, size))
                << "from " << from << ", " << size << " bytes";
    EXPECT_EQ(stateindex::crc32(bytes.data(), bytes.size()), bytewise(bytes.data(), bytes.size()));
}

// A long part is checksummed in pieces on several cores and the pieces'
// sums joined: the join on every split of a short input (an empty piece on
// either side included), and a part long enough to be split, against one
// byte-at-a-time pass.
TEST(LongTakeState, IndexChecksumInPiecesIsTheWholeOnesChecksum)
{
    std::array<uint32_t, 256> table {};
    for (uint32_t n = 0; n < 256; ++n)
    {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    const auto bytewise = [&table](const uint8_t* data, size_t size) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < size; ++i)
            c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
        return c ^ 0xFFFFFFFFu;
    };
    std::vector<uint8_t> bytes((size_t { 32 } << 20) + 13);
    uint32_t seed = 11u;
    for (auto& b : bytes)
        b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);

    for (size_t size : { 0, 1, 7, 64, 300 })
        for (size_t cut = 0; cut <= size; ++cut)
            ASSERT_EQ(stateindex::crc32Combine(stateindex::crc32(bytes.data(), cut),
                                               stateindex::crc32(bytes.data() + cut, size - cut), size - cut),
                      bytewise(bytes.data(), size))
                << size << " bytes cut at " << cut;
    EXPECT_EQ(stateindex::crc32(bytes.data(), bytes.size()), bytewise(bytes.data(), bytes.size()));
}
