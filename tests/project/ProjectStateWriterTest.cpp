#include "project/ProjectStateWriter.h"
#include "project/StateIndex.h"

#include "project/ProjectStateReader.h"

#include "StateFixture.h"
#include "VersionedStateWriter.h"
#include "tests/support/ProjectStateChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace project_state_writer_test
{

namespace
{
std::vector<uint8_t> bytesOf(const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*>(block.getData());
    return { p, p + block.getSize() };
}

std::vector<uint8_t> write(const ProjectState& state)
{
    EmbeddedTakeCache cache;
    return bytesOf(writeProjectState(state, cache));
}

ProjectStateRead readBack(const std::vector<uint8_t>& bytes)
{
    return readProjectState(bytes.data(), bytes.size(), ProjectValues {});
}

std::string goldenPath()
{
    return std::string(SV_SOURCE_DIR) + "/tests/project/golden/full-v40.tvst";
}
} // namespace

// The 56 bytes of the format, then the index of their four parts.
TEST(ProjectStateWriter, AFreshInstanceWrites56BytesAndTheirIndex)
{
    TestBytes expected;
    expected.raw("TVST", 4);
    expected.i32(40);
    for (uint8_t b : { 1, 1, 0, 0, 0 }) // capture on; singing heard, guide not; spare 0; no spectrum
        expected.u8(b);
    expected.i32(200);               // strip height
    expected.f32(0.0f);              // mix
    for (uint8_t b : { 0, 0, 1, 1 }) // MIDI snap, bend, velocity; follow playhead
        expected.u8(b);
    expected.i32(0);     // tempo changes
    expected.i32(0);     // tempo source
    expected.f64(120.0); // fixed tempo
    expected.i32(0);     // beats a bar
    expected.u8(1);      // spare view flag
    expected.u8(1);      // spectrum strip
    expected.i32(-1);    // scale
    expected.i32(0);     // no pairing number yet
    expected.u8(0);      // no transcription
    ASSERT_EQ(expected.bytes.size(), 56u);

    const std::vector<uint8_t> state = expected.bytes;
    const uint32_t starts[] = { 8, 25, 29, 55 }; // the values, tempo changes, settings, transcription flag
    const size_t indexAt = expected.bytes.size();
    for (size_t i = 0; i < 4; ++i)
    {
        const uint32_t end = i + 1 < 4 ? starts[i + 1] : 56;
        expected.i32(static_cast<int32_t>(starts[i]));
        expected.i32(static_cast<int32_t>(stateindex::crc32(state.data() + starts[i], end - starts[i])));
    }
    expected.i32(4);
    expected.i32(static_cast<int32_t>(stateindex::crc32(expected.bytes.data() + indexAt, 36)));
    expected.raw("TVIX", 4);
    EXPECT_EQ(write(ProjectState {}), expected.bytes);
}

TEST(ProjectStateWriter, MixGivesTheTwoSwitches)
{
    const struct
    {
        float mix;
        uint8_t singing, guide;
    } cases[] = {
        { 0.25f, 1, 1 },
        { 1.0f, 0, 1 },
        { 0.0f, 1, 0 },
        { 0.5f, 1, 1 },
        { std::numeric_limits<float>::quiet_NaN(), 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mix);
        ProjectState s;
        s.values.mix = c.mix;
        const auto bytes = write(s);
        EXPECT_EQ(bytes[9], c.singing);
        EXPECT_EQ(bytes[10], c.guide);
    }
}

TEST(ProjectStateWriter, ANewerStateIsGivenBackExactly)
{
    ProjectState s = statefixture::fullState();
    const std::vector<uint8_t> newer = { 'T', 'V', 'S', 'T', 41, 0, 0, 0, 9, 8, 7 };
    s.newerState = std::make_shared<const juce::MemoryBlock>(newer.data(), newer.size());
    s.embedTake = statefixture::sineTake(1.5, 8000.0, false);
    EmbeddedTakeCache cache;
    juce::MemoryBlock out("previous", 8);
    writeProjectState(s, cache, out);
    EXPECT_EQ(bytesOf(out), newer);
    EXPECT_EQ(cache.encodings(), 0);
}

// The full state of the fixed transcription, byte for byte. The golden file
// was made by this writer and then checked by hand, item by item, against the
// format's table: an annotated dump (offset, item number, type, value) was
// walked from the header through item 74, comparing each value with the
// fixture (StateFixture.cpp) and each length with the table: the 52-byte
// header part with two 40-byte tempo records (and, from version 40, the
// pairing number 4711 before the transcription flag); 3 note records of 32 bytes; the
// two pitch runs as float lists; the overviews; a spectrum block of 400 bytes
// holding frames 0 and 2 of 3 (high nibbles 0x0_ and 0x2_); the harmonics
// block of 128 bytes; the syllables with the third flag 0; the noise phones;
// two edit records (the record of note 1 differs from the defaults only in
// its scale and is left out; note 2's pen line carries its NaN); the line
// frames with first time 0.005; the decoding parameters as 0.4 0.45 0.55 0.04
// 0.02 0.06 0.9 0.7 0.02 0.625 then the flag 1; 150 breath frames with runs
// 10 20 100 105; item 65 = 0; two voice records; the intended keys as floats;
// the phone line; the link signature; reshaped 1; the fingerprint in little
// endian. A change to the writer that moves one byte fails here; if the
// format itself is meant to change, this file is rewritten and checked again.
TEST(ProjectStateWriter, FullStateMatchesTheGoldenFile)
{
    const auto bytes = write(statefixture::fullState());
    if (std::getenv("SV_WRITE_GOLDEN") != nullptr)
    {
        std::ofstream(goldenPath(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        GTEST_SKIP() << "golden file written";
    }
    std::ifstream file(goldenPath(), std::ios::binary);
    ASSERT_TRUE(file.good()) << goldenPath();
    const std::vector<uint8_t> golden { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    // The format's bytes are the golden file's, then the index of its parts
    // (which a reader that does not know it leaves unread).
    const stateindex::Found index = stateindex::findIndex(bytes.data(), bytes.size());
    ASSERT_TRUE(index.present);
    EXPECT_EQ(index.stateEnd, golden.size());
    EXPECT_TRUE(std::equal(golden.begin(), golden.end(), bytes.begin(), bytes.begin() + static_cast<long>(index.stateEnd)));
    ASSERT_EQ(index.starts.size(), static_cast<size_t>(stateindex::partCount));
    EXPECT_EQ(std::count(index.sound.begin(), index.sound.end(), true), stateindex::partCount);
    // Parts at the places the annotated dump names: the header's 52 bytes and
    // two tempo records, the pairing number, the flag; three notes of 32 bytes.
    EXPECT_EQ(index.starts[stateindex::tempoChanges], 25u);
    EXPECT_EQ(index.starts[stateindex::settings], 29u + 80u);
    EXPECT_EQ(index.starts[stateindex::transcriptionFlag], 55u + 80u);
    EXPECT_EQ(index.starts[stateindex::takeTimes], 56u + 80u);
    EXPECT_EQ(index.starts[stateindex::pictures] - index.starts[stateindex::notes], 4u + 3u * 32u);

    // The golden file without its index reads as the whole state does.
    EmbeddedTakeCache cache;
    EXPECT_EQ(writeProjectState(svtest::restoredState(readBack(golden)), cache),
              writeProjectState(svtest::restoredState(readBack(bytes)), cache));
}

TEST(ProjectStateWriter, EditRecordsEqualToTheDefaultsAreLeftOut)
{
    ProjectState s = statefixture::fullState();
    NoteEdit onlyScale;
    onlyScale.scale = 5;
    onlyScale.penStart = 9;
    NoteEdit hardTune = onlyScale;
    hardTune.hardTune = true;
    NoteEdit nanCents;
    nanCents.cents = std::numeric_limits<double>::quiet_NaN(); // NaN never equals its default
    s.edits = { { 0, onlyScale }, { 1, hardTune }, { 2, nanCents } };
    const auto read = readBack(write(s));
    ASSERT_EQ(read.state.edits.size(), 2u);
    EXPECT_TRUE(read.state.edits.at(1).hardTune);
    EXPECT_EQ(read.state.edits.at(1).scale, 5);
    EXPECT_EQ(read.state.edits.at(2).cents, 0.0) << "read back through the clamp";
}

TEST(ProjectStateWriter, SpectrumKeepsEverySecondWholeFrame)
{
    const struct
    {
        size_t bytes;
        size_t written;
    } cases[] = { { 1000, 600 }, { 199, 0 }, { 0, 0 }, { 200, 200 }, { 450, 200 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        ProjectState s = statefixture::fullState();
        auto result = std::make_shared<AnalysisResult>(*s.result);
        auto spectrum = std::make_shared<std::vector<uint8_t>>(c.bytes);
        for (size_t i = 0; i < c.bytes; ++i)
            (*spectrum)[i] = static_cast<uint8_t>(i / 200);
        result->spectrum = spectrum;
        s.result = result;
        const auto read = readBack(write(s));
        const std::vector<uint8_t>& back = *read.state.result->spectrum;
        // Read back, each kept frame stands for itself and the one after it.
        ASSERT_EQ(back.size(), 2 * c.written);
        for (size_t f = 0; f < back.size() / 200; ++f)
        {
            EXPECT_EQ(back[f * 200], f / 2 * 2) << f;
        }
    }
}

TEST(ProjectStateWriter, PicturesAreLeftOutWhenTheAudioComesBack)
{
    ProjectState s = statefixture::fullState();
    const size_t withPictures = write(s).size();

    ProjectState elsewhere = s;
    elsewhere.takeAudioElsewhere = true;
    const auto read = readBack(write(elsewhere));
    EXPECT_EQ(write(elsewhere).size(), withPictures - (16 + 8 + 400 + 128));
    EXPECT_TRUE(read.state.result->overview64->empty());
    EXPECT_TRUE(read.state.result->spectrum->empty());
    EXPECT_TRUE(read.state.result->harmonics->empty());
    EXPECT_EQ(read.state.embedded, nullptr);
}

TEST(ProjectStateWriter, EmbedsTheTakeOrPassesARestoredOneOn)
{
    const ProjectState base = statefixture::fullState();

    ProjectState embeds = base;
    embeds.embedTake = statefixture::sineTake(1.5, 8000.0, true, 1.5f);
    EmbeddedTakeCache cache;
    const auto first = bytesOf(writeProjectState(embeds, cache));
    const auto second = bytesOf(writeProjectState(embeds, cache));
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache.encodings(), 1) << "a second save reuses the encoding";
    const auto read = readBack(first);
    ASSERT_NE(read.state.embedded, nullptr);
    EXPECT_FLOAT_EQ(read.state.embedded->scale, 1.5f / 0.999f);
    EXPECT_EQ(read.state.embedded->channel1.size(), embeds.embedTake.channel0->size());
    EXPECT_TRUE(read.state.result->spectrum->empty()) << "no pictures beside the take";

    // A take read from a project goes on as it came, while it fits the take.
    ProjectState passes = base;
    passes.embedded = read.state.embedded;
    const auto passed = readBack(write(passes));
    ASSERT_NE(passed.state.embedded, nullptr);
    EXPECT_EQ(*passed.state.embedded->flac, *read.state.embedded->flac);
    EXPECT_EQ(passed.state.embedded->scale, read.state.embedded->scale);

    ProjectState justFits = passes;
    auto halfLonger = std::make_shared<AnalysisResult>(*base.result);
    halfLonger->length = 2.0; // 0.5 s longer than the embedded take
    justFits.result = halfLonger;
    EXPECT_NE(readBack(write(justFits)).state.embedded, nullptr) << "0.5 s off still fits";

    ProjectState tooLong = passes;
    auto longer = std::make_shared<AnalysisResult>(*base.result);
    longer->length = 2.01; // 0.51 s longer than the embedded take
    tooLong.result = longer;
    const auto notPassed = readBack(write(tooLong));
    EXPECT_EQ(notPassed.state.embedded, nullptr);
    EXPECT_FALSE(notPassed.state.result->spectrum->empty()) << "pictures instead";

    // A take that cannot be encoded leaves the take and the pictures out.
    ProjectState unencodable = base;
    unencodable.embedTake = statefixture::sineTake(0.1, 8000.0, false);
    unencodable.embedTake.sampleRate = 2000000.0;
    const auto neither = readBack(write(unencodable));
    EXPECT_EQ(neither.state.embedded, nullptr);
    EXPECT_TRUE(neither.state.result->spectrum->empty());
}

TEST(ProjectStateWriter, SyllablesAndPhonesOnlyWithTheirTranscription)
{
    ProjectState s = statefixture::fullState();
    auto otherResult = std::make_shared<AnalysisResult>(*s.result);
    s.result = otherResult; // the syllables were made for the first one
    s.phones.resultId = 8;
    const auto read = readBack(write(s));
    EXPECT_EQ(read.state.syllables, nullptr);
    EXPECT_EQ(read.state.phones.noise, nullptr);
    EXPECT_EQ(read.state.phones.line, nullptr);
}

} // namespace project_state_writer_test
