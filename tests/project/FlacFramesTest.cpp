// The frame check of FLAC streams: the layout of a sound stream, a stream of
// some of its frames, and what a damaged sync code costs.
#include "project/FlacFrames.h"

#include "project/EmbeddedTake.h"

#include "StateFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
std::vector<uint8_t> encodedSine(double seconds)
{
    const EncodedTake e = encodeTake(statefixture::sineTake(seconds, 8000.0, false));
    const auto* p = static_cast<const uint8_t*>(e.flac->getData());
    return { p, p + e.flac->getSize() };
}

/** All samples of a stream as JUCE's reader gives them. */
std::vector<float> decodedWithJuce(const std::vector<uint8_t>& stream)
{
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(stream.data(), stream.size(), false), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer(1, static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return { buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples() };
}
} // namespace

TEST(FlacFrames, ASoundStreamIsItsFramesEndToEnd)
{
    const std::vector<uint8_t> bytes = encodedSine(0.6);
    const FlacLayout layout = scanFlacFrames(bytes.data(), bytes.size());
    ASSERT_TRUE(layout.intact());
    EXPECT_EQ(layout.info.sampleRate, 8000);
    EXPECT_EQ(layout.info.channels, 1);
    EXPECT_EQ(layout.info.bitsPerSample, 24);
    EXPECT_EQ(layout.totalSamples, 4800);
    ASSERT_GE(layout.frames.size(), 3u);
    size_t at = layout.firstFrameOffset;
    int64_t sample = 0;
    for (const FlacFrame& f : layout.frames)
    {
        EXPECT_EQ(f.offset, at);
        EXPECT_EQ(f.firstSample, sample);
        at += f.bytes;
        sample += f.blockSamples;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(sample, 4800);

    // The middle frames as a stream of their own decode to just their samples.
    const std::vector<float> whole = decodedWithJuce(bytes);
    const std::vector<uint8_t> middle = flacStreamOfFrames(bytes.data(), layout, 1, layout.frames.size() - 1);
    const std::vector<float> part = decodedWithJuce(middle);
    const FlacFrame& first = layout.frames[1];
    const FlacFrame& last = layout.frames[layout.frames.size() - 2];
    ASSERT_EQ(part.size(), static_cast<size_t>(last.firstSample + last.blockSamples - first.firstSample));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + first.firstSample));
}

// A damaged sync code hides where the frame before it ends: that frame is
// still found whole (the next header's checksum holds once the sync code is
// put back), and only the frame whose sync code it was is lost.
TEST(FlacFrames, ADamagedSyncCodeCostsOnlyItsOwnFrame)
{
    std::vector<uint8_t> bytes = encodedSine(0.6);
    const FlacLayout sound = scanFlacFrames(bytes.data(), bytes.size());
    ASSERT_GE(sound.frames.size(), 3u);
    bytes[sound.frames[2].offset + 1] ^= 0x02; // 0xF8 -> 0xFA: no sync code there
    const FlacLayout layout = scanFlacFrames(bytes.data(), bytes.size());
    EXPECT_FALSE(layout.intact());
    EXPECT_EQ(layout.damagedStretches, 1);
    EXPECT_EQ(layout.lostSamples, sound.frames[2].blockSamples);
    EXPECT_EQ(layout.firstLostSample, sound.frames[2].firstSample);
    EXPECT_EQ(layout.frames.size(), sound.frames.size() - 1);
    EXPECT_EQ(layout.frames[1].bytes, sound.frames[1].bytes) << "the frame before is whole";
    EXPECT_EQ(layout.totalSamples, 4800);
}
