#include "project/EmbeddedTake.h"

#include "project/FlacFrames.h"

#include "StateFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <limits>
#include <thread>

using statefixture::sineTake;

namespace
{
/** Largest difference between a decoded channel and what was encoded. */
float largestError(const std::vector<float>& decoded, const std::vector<float>& original)
{
    float error = 0.0f;
    for (size_t i = 0; i < original.size(); ++i)
        error = std::max(error, std::abs(decoded[i] - original[i]));
    return error;
}

/** How many samples of `back` are silence where `original` was not; every
    other sample must be the original's (at 24 bits). A sample that is
    neither counts as all of them, failing any bound. */
int64_t silencedSamples(const Embedded& back, const std::vector<float>& original)
{
    int64_t silenced = 0;
    for (size_t i = 0; i < original.size(); ++i)
        if (std::abs(back.channel0[i] - original[i]) >= 2.0f / 8388608.0f)
        {
            if (back.channel0[i] != 0.0f)
                return static_cast<int64_t>(original.size()) + 1;
            ++silenced;
        }
    return silenced;
}

std::shared_ptr<const Embedded> decode(const EncodedTake& e, double takeLength)
{
    return decodeEmbeddedTake(e.flac->getData(), e.flac->getSize(), e.scale, takeLength);
}
} // namespace

TEST(EmbeddedTake, EncodesAndDecodesAt24Bits)
{
    const struct
    {
        const char* what;
        bool stereo;
        float peak;
        float scale;
    } cases[] = {
        { "mono, quiet: unscaled", false, 0.5f, 1.0f },
        { "stereo", true, 0.5f, 1.0f },
        { "peak 1.5: scaled down to 0.999", false, 1.5f, 1.5f / 0.999f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TakeAudio take = sineTake(0.5, 8000.0, c.stereo, c.peak);
        const EncodedTake encoded = encodeTake(take);
        ASSERT_NE(encoded.flac, nullptr);
        ASSERT_GT(encoded.flac->getSize(), 0u);
        EXPECT_FLOAT_EQ(encoded.scale, c.scale);

        const auto back = decode(encoded, 0.5);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->sampleRate, 8000.0);
        EXPECT_EQ(back->scale, encoded.scale);
        ASSERT_NE(back->flac, nullptr);
        EXPECT_EQ(*back->flac, *encoded.flac);
        ASSERT_EQ(back->channel0.size(), take.channel0->size());
        // 24-bit steps, times the scale.
        EXPECT_LT(largestError(back->channel0, *take.channel0), 2.0f * c.scale / 8388608.0f);
        EXPECT_EQ(back->channel1.empty(), !c.stereo);
        if (c.stereo)
        {
            EXPECT_LT(largestError(back->channel1, *take.channel1), 2.0f / 8388608.0f);
        }
    }
}

TEST(EmbeddedTake, ALoudTakeComesBackSampleForSampleAndEncodesTheSameAgain)
{
    // 16-bit and 24-bit steps up to 0.99 of full scale: decoded exactly, so
    // a reopened project saved again embeds the same stream.
    auto samples = std::make_shared<std::vector<float>>();
    for (int k = 0; k < 4000; ++k)
    {
        const double x = 0.99 * std::sin(0.01 * k);
        samples->push_back(k % 2 == 0 ? std::round(x * 32768.0) / 32768.0f : std::round(x * 8388608.0) / 8388608.0f);
    }
    const TakeAudio take { samples, nullptr, 8000.0 };
    const auto first = encodeTake(take);
    ASSERT_EQ(first.scale, 1.0f);
    const auto back = decode(first, 0.5);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->channel0, *samples);
    const auto again = encodeTake({ std::make_shared<std::vector<float>>(back->channel0), nullptr, 8000.0 });
    EXPECT_EQ(*again.flac, *first.flac);
}

TEST(EmbeddedTake, SecondChannelOfAnotherLengthGivesMono)
{
    TakeAudio take = sineTake(0.25, 8000.0, true);
    take.channel1 = std::make_shared<std::vector<float>>(take.channel0->size() - 1, 0.1f);
    const auto back = decode(encodeTake(take), 0.25);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->channel1.empty());
}

TEST(EmbeddedTake, NonFiniteSamplesAreEncodedAsSilence)
{
    TakeAudio take = sineTake(0.25, 8000.0, false, 0.5f);
    auto samples = std::make_shared<std::vector<float>>(*take.channel0);
    (*samples)[10] = std::numeric_limits<float>::quiet_NaN();
    (*samples)[11] = std::numeric_limits<float>::infinity();
    take.channel0 = samples;
    const EncodedTake encoded = encodeTake(take);
    EXPECT_EQ(encoded.scale, 1.0f); // the infinity is not the peak
    const auto back = decode(encoded, 0.25);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->channel0[10], 0.0f);
    EXPECT_EQ(back->channel0[11], 0.0f);
}

TEST(EmbeddedTake, DecodingRefusesWhatDoesNotFit)
{
    const EncodedTake encoded = encodeTake(sineTake(1.0, 8000.0, false));
    EXPECT_NE(decode(encoded, 1.5), nullptr) << "0.5 s away still fits";
    EXPECT_EQ(decode(encoded, 1.6), nullptr) << "0.6 s away";
    EXPECT_EQ(decode(encoded, 0.4), nullptr);
    EXPECT_EQ(decode(encoded, std::numeric_limits<double>::quiet_NaN()), nullptr);

    const char garbage[] = "fLaC and then nothing a decoder can use";
    EXPECT_EQ(decodeEmbeddedTake(garbage, sizeof garbage, 1.0f, 0.0), nullptr);
    EXPECT_EQ(decodeEmbeddedTake(encoded.flac->getData(), 4, 1.0f, 1.0), nullptr);
    EXPECT_EQ(decodeEmbeddedTake(nullptr, 0, 1.0f, 1.0), nullptr);
}

// One damaged byte anywhere in the frames costs the frames it lies in, never
// the rest of the take: the damage is found by the frames' checksums and
// counted, the damaged frames are silence, and every other sample comes back
// in its place. (JUCE's reader alone accepted every such change; a damaged
// frame header shifted all later samples one frame early.)
TEST(EmbeddedTake, ADamagedByteCostsItsFrameAndNoMore)
{
    const TakeAudio take = sineTake(0.6, 8000.0, false, 0.5f);
    const EncodedTake encoded = encodeTake(take);
    const auto* clean = static_cast<const uint8_t*>(encoded.flac->getData());
    const size_t size = encoded.flac->getSize();
    const FlacLayout layout = scanFlacFrames(clean, size);
    ASSERT_TRUE(layout.intact());
    ASSERT_GT(layout.frames.size(), 4u) << "enough frames for damage to have a rest";
    const int64_t block = layout.info.maxBlockSamples;

    // Every byte of the frames, its lowest or its highest bit.
    for (size_t at = layout.firstFrameOffset; at < size; ++at)
    {
        std::vector<uint8_t> bytes(clean, clean + size);
        bytes[at] ^= at % 2 == 0 ? 0x01 : 0x80;
        const auto back = decodeEmbeddedTake(bytes.data(), bytes.size(), 1.0f, 0.6);
        ASSERT_NE(back, nullptr) << "byte " << at;
        ASSERT_EQ(back->channel0.size(), take.channel0->size()) << "byte " << at;
        EXPECT_GE(back->damagedStretches, 1) << "byte " << at << ": the damage is found";
        EXPECT_LE(back->lostSamples, 2 * block) << "byte " << at;
        EXPECT_LE(silencedSamples(*back, *take.channel0), back->lostSamples) << "byte " << at;
    }
}

// The metadata carries no checksum: a damaged byte there gives no take, or
// the take as its frames hold it (a frame the damage hid is silence, and
// counted), never other samples.
TEST(EmbeddedTake, ADamagedStreamHeaderGivesTheTakeOrNothing)
{
    const TakeAudio take = sineTake(0.6, 8000.0, false, 0.5f);
    const EncodedTake encoded = encodeTake(take);
    const auto* clean = static_cast<const uint8_t*>(encoded.flac->getData());
    const size_t size = encoded.flac->getSize();
    const size_t frames = scanFlacFrames(clean, size).firstFrameOffset;
    for (size_t at = 0; at < frames; ++at)
        for (const uint8_t flip : { uint8_t(0x01), uint8_t(0x10), uint8_t(0x80) })
        {
            std::vector<uint8_t> bytes(clean, clean + size);
            bytes[at] ^= flip;
            const auto back = decodeEmbeddedTake(bytes.data(), bytes.size(), 1.0f, 0.6);
            if (back == nullptr)
                continue;
            ASSERT_EQ(back->channel0.size(), take.channel0->size()) << "byte " << at << " ^ " << int(flip);
            EXPECT_LE(silencedSamples(*back, *take.channel0), back->lostSamples) << "byte " << at << " ^ " << int(flip);
        }
}

// A stream header claiming more than its frames hold reserves nothing for
// the claim: a header alone decodes to nothing, and a stream whose claimed
// length its frames do not bear out keeps the frames' own.
TEST(EmbeddedTake, ALengthTheFramesDoNotHoldIsNotBelieved)
{
    const EncodedTake encoded = encodeTake(sineTake(0.5, 8000.0, false));
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(encoded.flac->getData()),
                               static_cast<const uint8_t*>(encoded.flac->getData()) + encoded.flac->getSize());
    const auto claim = [](std::vector<uint8_t> b, int64_t samples) {
        // The 36-bit length ends the stream header's 18th byte (from byte 8).
        b[8 + 13] = static_cast<uint8_t>((b[8 + 13] & 0xF0) | ((samples >> 32) & 0x0F));
        for (int i = 0; i < 4; ++i)
            b[8 + 14 + static_cast<size_t>(i)] = static_cast<uint8_t>(samples >> (24 - 8 * i));
        return b;
    };
    const std::vector<uint8_t> longer = claim(bytes, 8000 * 2); // 2 s claimed, 0.5 s held
    EXPECT_EQ(decodeEmbeddedTake(longer.data(), longer.size(), 1.0f, 2.0), nullptr);
    const auto asHeld = decodeEmbeddedTake(longer.data(), longer.size(), 1.0f, 0.5);
    ASSERT_NE(asHeld, nullptr);
    EXPECT_EQ(asHeld->channel0.size(), 4000u);

    const std::vector<uint8_t> header(longer.begin(), longer.begin() + 42);
    EXPECT_EQ(decodeEmbeddedTake(header.data(), header.size(), 1.0f, 2.0), nullptr);
}

TEST(EmbeddedTake, CacheReusesTheEncodingOfTheSameBuffers)
{
    EmbeddedTakeCache cache;
    const TakeAudio take = sineTake(0.5, 8000.0, true);
    const EncodedTake first = cache.encode(take);
    const EncodedTake again = cache.encode(take);
    EXPECT_EQ(cache.encodings(), 1);
    EXPECT_EQ(again.flac, first.flac);

    // Equal samples in another buffer are another take.
    TakeAudio copy = take;
    copy.channel0 = std::make_shared<std::vector<float>>(*take.channel0);
    cache.encode(copy);
    EXPECT_EQ(cache.encodings(), 2);
    // So are another second channel, none, and another rate.
    TakeAudio mono = copy;
    mono.channel1 = nullptr;
    cache.encode(mono);
    EXPECT_EQ(cache.encodings(), 3);
    TakeAudio otherRate = mono;
    otherRate.sampleRate = 16000.0;
    cache.encode(otherRate);
    cache.encode(otherRate);
    EXPECT_EQ(cache.encodings(), 4);
}

TEST(EmbeddedTake, ARateFlacCannotCarryIsNotEmbeddedAndNotRetried)
{
    EmbeddedTakeCache cache;
    TakeAudio take = sineTake(0.1, 8000.0, false);
    take.sampleRate = 2000000.0; // beyond what a FLAC stream can state
    EXPECT_EQ(cache.encode(take).flac->getSize(), 0u);
    EXPECT_EQ(cache.encode(take).flac->getSize(), 0u);
    EXPECT_EQ(cache.encodings(), 1);
}

// Two saves racing (a host saving on its own thread while another save runs):
// the take is encoded once and both get the same bytes.
TEST(EmbeddedTake, TwoSavesRacingEncodeOnce)
{
    EmbeddedTakeCache cache;
    const TakeAudio take = sineTake(0.5, 8000.0, false);
    std::latch start(2);
    EncodedTake got[2];
    std::thread other([&] {
        start.arrive_and_wait();
        got[1] = cache.encode(take);
    });
    start.arrive_and_wait();
    got[0] = cache.encode(take);
    other.join();
    EXPECT_EQ(cache.encodings(), 1);
    ASSERT_NE(got[0].flac, nullptr);
    EXPECT_EQ(got[0].flac, got[1].flac);
}

// A take handed over as it completes is encoded on the cache's worker; a save
// of it, at whatever point of that encoding it comes, gets the worker's whole
// stream (the same bytes as an encoding of its own) without a second
// encoding, and a save of another take is not held up by the worker's.
TEST(EmbeddedTake, ATakePreparedAheadIsEncodedOnceAndSavedWhole)
{
    const TakeAudio take = sineTake(20.0, 44100.0, true);
    const EncodedTake direct = encodeTake(take);
    ASSERT_GT(direct.flac->getSize(), 0u);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        EmbeddedTakeCache cache;
        cache.prepare(take);
        cache.prepare(take); // the same take again: nothing more to do
        const EncodedTake saved = cache.encode(take);
        ASSERT_NE(saved.flac, nullptr);
        EXPECT_EQ(*saved.flac, *direct.flac);
        EXPECT_EQ(saved.scale, direct.scale);
        EXPECT_EQ(cache.encodings(), 1);
        EXPECT_EQ(cache.encode(take).flac, saved.flac);
    }

    EmbeddedTakeCache cache;
    cache.prepare(take);
    const TakeAudio other = sineTake(0.5, 8000.0, false);
    const EncodedTake otherSaved = cache.encode(other);
    EXPECT_EQ(*otherSaved.flac, *encodeTake(other).flac);
    EXPECT_EQ(*cache.encode(take).flac, *direct.flac);
}

// A processor closed while its take is being encoded does not wait for the
// rest of the encoding: the worker stops between two chunks.
TEST(EmbeddedTake, ACacheDestroyedMidEncodingStopsItsWorker)
{
    const TakeAudio take = sineTake(60.0, 48000.0, true);
    std::atomic<bool> stop { true };
    EXPECT_EQ(encodeTake(take, &stop).flac, nullptr);
    for (int round = 0; round < 3; ++round)
    {
        EmbeddedTakeCache cache;
        cache.prepare(take);
    }
}
