#include "project/TakeFile.h"

#include "project/FlacFrames.h"
#include "tests/support/FlacMetadata.h"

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
        const auto file =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sv-cut", type);
        files.push_back(file);
        {
            auto stream = file.createOutputStream();
            std::unique_ptr<juce::AudioFormat> format;
            if (juce::String(type) == ".wav")
                format = std::make_unique<juce::WavAudioFormat>();
            else
                format = std::make_unique<juce::AiffAudioFormat>();
            std::unique_ptr<juce::AudioFormatWriter> writer(
                format->createWriterFor(stream.get(), 8000.0, 1, 16, {}, 0));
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

namespace
{
/** A FLAC file of a synthetic take as JUCE's own FLAC writer makes one:
    `seconds` of a slow wave between 0.05 and 0.45 (never silent) in each
    channel, each channel its own. `id3` puts a 20-byte ID3v2 tag before the
    stream, as some taggers do (libFLAC passes over it). */
struct FlacFormat
{
    const char* name;
    int channels, bits;
    double rate;
    bool id3;
};

juce::MemoryBlock flacBytes(const FlacFormat& f, double seconds)
{
    juce::MemoryBlock bytes;
    if (f.id3)
    {
        const uint8_t tag[20] = { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10 };
        bytes.append(tag, sizeof tag);
    }
    auto* stream = new juce::MemoryOutputStream(bytes, true);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        flac.createWriterFor(stream, f.rate, static_cast<unsigned>(f.channels), f.bits, {}, 0));
    EXPECT_NE(writer, nullptr);
    const int n = static_cast<int>(f.rate * seconds);
    juce::AudioBuffer<float> buffer(f.channels, n);
    for (int c = 0; c < f.channels; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample(c, i, 0.25f + 0.2f * std::sin(0.002f * static_cast<float>((c + 1) * i)));
    writer->writeFromAudioSampleBuffer(buffer, 0, n);
    writer.reset(); // the stream header is written as the writer closes
    return bytes;
}

/** The mid signal as JUCE's reader gives the file's samples: what a FLAC
    take file read as before its frames were walked. */
std::vector<float> readerMid(const juce::File& file)
{
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader(flac.createReaderFor(new juce::FileInputStream(file), true));
    EXPECT_NE(reader, nullptr);
    if (reader == nullptr)
        return {};
    const int channels = static_cast<int>(reader->numChannels);
    const int n = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(channels, n);
    reader->read(buffer.getArrayOfWritePointers(), channels, 0, n);
    std::vector<float> mid(static_cast<size_t>(n), 0.0f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            mid[static_cast<size_t>(i)] += buffer.getSample(c, i) / static_cast<float>(channels);
    return mid;
}

const FlacFormat flacFormats[] = {
    { "mono, 16 bits, 44.1 kHz", 1, 16, 44100.0, false },
    { "stereo, 24 bits, 48 kHz", 2, 24, 48000.0, false },
    { "three channels, 16 bits, 48 kHz", 3, 16, 48000.0, false },
    { "stereo, 16 bits, behind an ID3v2 tag", 2, 16, 48000.0, true },
};

/** Two seconds of `format` written to a temporary FLAC file, its frames as
    walked and the take it reads as whole (empty mid when it did not read). */
struct WrittenFlac
{
    juce::MemoryBlock bytes;
    size_t skipped = 0; // the ID3v2 tag in front of the stream
    FlacLayout layout;
    juce::File file;
    TakeFile whole;
};

WrittenFlac writeFlac(const FlacFormat& format, std::vector<juce::File>& files)
{
    WrittenFlac w;
    w.bytes = flacBytes(format, 2.0);
    w.skipped = format.id3 ? 20 : 0;
    w.layout =
        scanFlacFrames(static_cast<const uint8_t*>(w.bytes.getData()) + w.skipped, w.bytes.getSize() - w.skipped);
    w.file = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sv-flac", ".flac");
    files.push_back(w.file);
    if (!w.file.replaceWithData(w.bytes.getData(), w.bytes.getSize()) || !readTakeFile(w.file, 0.0, w.whole))
        w.whole = TakeFile {};
    return w;
}
} // namespace

// JUCE's FLAC reader believes the stream header's length and gives silence
// past the last frame the decoder delivers: a FLAC file cut short (a copy or
// a download that stopped) opened at its header's length, its missing end
// silent and unsaid. It is read as far as its last whole frame goes (a frame
// cut through cannot be decoded, and its end is where the last whole one
// ends, exactly) and says so as a WAV file cut short does. A whole file
// reads as JUCE's reader reads it.
TEST_F(TakeFileTest, AFlacFileCutShortIsReadAsFarAsItsWholeFramesGo)
{
    for (const auto& format : flacFormats)
    {
        SCOPED_TRACE(format.name);
        const WrittenFlac written = writeFlac(format, files);
        const auto& [bytes, skipped, layout, file, whole] = written;
        ASSERT_TRUE(layout.intact());
        ASSERT_GT(layout.frames.size(), 12u);
        ASSERT_FALSE(whole.mid.empty());
        EXPECT_EQ(whole.mid, readerMid(file)) << "a whole file reads as it did";
        EXPECT_EQ(whole.side.size(), format.channels >= 2 ? whole.mid.size() : 0u);
        EXPECT_EQ(whole.presentSamples, -1);
        EXPECT_EQ(whole.lostSamples, 0);
        EXPECT_EQ(takeFileRemark(whole), "");
        const int64_t total = layout.totalSamples;
        ASSERT_EQ(static_cast<int64_t>(whole.mid.size()), total);

        // Where the bytes end, and the whole frames left before that.
        // (The set-up's members, not its bindings: clang's lambdas cannot
        // capture a structured binding.)
        const auto at = [&written](size_t frame) { return written.skipped + written.layout.frames[frame].offset; };
        const FlacFrame& tenth = layout.frames[10];
        struct Cut
        {
            const char* name;
            size_t bytes;
            int64_t held; // 0: no whole frame, nothing opens
        };
        const Cut cuts[] = {
            { "halfway through a frame", at(10) + tenth.bytes / 2, tenth.firstSample },
            { "just after a frame", at(10) + tenth.bytes, tenth.firstSample + tenth.blockSamples },
            { "a byte short of the end", bytes.getSize() - 1, layout.frames.back().firstSample },
            { "inside the first frame", at(0) + 8, 0 },
        };
        for (const auto& cut : cuts)
        {
            SCOPED_TRACE(cut.name);
            ASSERT_TRUE(file.replaceWithData(bytes.getData(), cut.bytes));
            TakeFile take;
            take.fingerprint = 42;
            if (cut.held == 0)
            {
                EXPECT_FALSE(readTakeFile(file, 0.0, take));
                EXPECT_EQ(take.fingerprint, 42u) << "nothing changed";
                continue;
            }
            ASSERT_TRUE(readTakeFile(file, 0.0, take));
            ASSERT_EQ(static_cast<int64_t>(take.mid.size()), cut.held);
            EXPECT_EQ(take.presentSamples, cut.held);
            EXPECT_EQ(take.headerSamples, total);
            EXPECT_EQ(take.lostSamples, 0);
            // Every sample is the whole file's: no silence that was not in it.
            EXPECT_TRUE(std::equal(take.mid.begin(), take.mid.end(), whole.mid.begin()));
            EXPECT_EQ(take.side.size(), whole.side.empty() ? 0u : take.mid.size());
            EXPECT_EQ(takeFileRemark(take),
                      juce::String::formatted("shorter than its header says: it holds %.1f s of %.1f s",
                                              static_cast<double>(cut.held) / format.rate,
                                              static_cast<double>(total) / format.rate));
        }
    }
}

// A FLAC file whose metadata runs 8,322 bytes (a tagger's picture, an
// encoder's padding), cut before its first frame, opened as the header's
// length of silence: the walk of its frames gave up on the metadata, and
// JUCE's reader alone read it. With no frame there, it does not open, as a
// cut inside the first frame did not.
TEST_F(TakeFileTest, AFlacFileCutBeforeItsFirstWholeFrameDoesNotOpen)
{
    constexpr size_t firstFrameAt = 8322;
    const auto bytes = withMetadataUpTo(flacBytes(flacFormats[0], 2.0), firstFrameAt);
    ASSERT_FALSE(bytes.isEmpty());
    const auto layout = scanFlacFrames(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize());
    ASSERT_TRUE(layout.intact());
    ASSERT_EQ(layout.firstFrameOffset, firstFrameAt);
    const auto file =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sv-flac-cut", ".flac");
    files.push_back(file);
    TakeFile whole;
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    ASSERT_TRUE(readTakeFile(file, 0.0, whole)) << "whole, it opens";

    const struct
    {
        const char* name;
        size_t bytes;
    } cuts[] = {
        { "at 100 bytes, inside the metadata", 100 },
        { "at 2,000 bytes", 2000 },
        { "just before the first frame", firstFrameAt - 1 },
        { "at the first frame", firstFrameAt },
        { "inside the first frame", firstFrameAt + layout.frames[0].bytes / 2 },
    };
    for (const auto& cut : cuts)
    {
        SCOPED_TRACE(cut.name);
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), cut.bytes));
        TakeFile take;
        take.fingerprint = 42;
        EXPECT_FALSE(readTakeFile(file, 0.0, take));
        EXPECT_EQ(take.fingerprint, 42u) << "nothing changed";
    }
}

// JUCE's FLAC reader gives a frame that fails its checksum as whatever it
// decodes to and skips one whose header is damaged, so every later frame
// came one frame early and the take ended in silence. Each sound frame is
// where its header says; a damaged one is silence in its place, said as
// lost; a damaged last frame ends the take where the sound ones do.
TEST_F(TakeFileTest, AFlacFrameThatIsDamagedIsSilenceInItsPlace)
{
    for (const auto& format : flacFormats)
    {
        SCOPED_TRACE(format.name);
        const WrittenFlac written = writeFlac(format, files);
        const auto& [bytes, skipped, layout, file, whole] = written;
        ASSERT_TRUE(layout.intact());
        ASSERT_FALSE(whole.mid.empty());

        const size_t last = layout.frames.size() - 1;
        struct Damage
        {
            const char* name;
            size_t frame;
            size_t byte; // in the frame
        };
        const Damage damages[] = {
            { "a frame's samples", 6, layout.frames[6].bytes / 2 },
            { "a frame's header (its number)", 6, 4 },
            { "the first frame's header", 0, 4 },
            { "the last frame's samples", last, layout.frames[last].bytes / 2 },
        };
        for (const auto& damage : damages)
        {
            SCOPED_TRACE(damage.name);
            juce::MemoryBlock damaged(bytes);
            const FlacFrame& hit = layout.frames[damage.frame];
            static_cast<uint8_t*>(damaged.getData())[skipped + hit.offset + damage.byte] ^= 0x5A;
            ASSERT_TRUE(file.replaceWithData(damaged.getData(), damaged.getSize()));
            TakeFile take;
            ASSERT_TRUE(readTakeFile(file, 0.0, take));
            const int64_t lostFrom = hit.firstSample, lostTo = hit.firstSample + hit.blockSamples;
            if (damage.frame == last)
            {
                ASSERT_EQ(static_cast<int64_t>(take.mid.size()), lostFrom) << "the take ends with its sound frames";
                EXPECT_EQ(take.presentSamples, lostFrom);
                EXPECT_EQ(take.lostSamples, 0);
                EXPECT_TRUE(std::equal(take.mid.begin(), take.mid.end(), whole.mid.begin()));
                continue;
            }
            ASSERT_EQ(take.mid.size(), whole.mid.size());
            EXPECT_EQ(take.presentSamples, -1);
            EXPECT_EQ(take.lostSamples, hit.blockSamples);
            EXPECT_EQ(take.firstLostSample, lostFrom);
            for (size_t i = 0; i < take.mid.size(); ++i)
            {
                const bool lost = static_cast<int64_t>(i) >= lostFrom && static_cast<int64_t>(i) < lostTo;
                ASSERT_EQ(take.mid[i], lost ? 0.0f : whole.mid[i]) << "sample " << i;
                if (!take.side.empty())
                {
                    ASSERT_EQ(take.side[i], lost ? 0.0f : whole.side[i]) << "sample " << i;
                }
            }
            EXPECT_EQ(takeFileRemark(take), juce::String::formatted("damaged: %.2f s of it silent from %.2f s",
                                                                    hit.blockSamples / format.rate,
                                                                    static_cast<double>(lostFrom) / format.rate));
        }
    }

    // Both said, cut short first.
    TakeFile both;
    both.fileRate = 1000.0;
    both.presentSamples = 3000;
    both.headerSamples = 5000;
    both.lostSamples = 90;
    both.firstLostSample = 1230;
    EXPECT_EQ(takeFileRemark(both),
              "shorter than its header says: it holds 3.0 s of 5.0 s; damaged: 0.09 s of it silent from 1.23 s");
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
