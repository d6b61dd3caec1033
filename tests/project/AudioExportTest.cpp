#include "project/AudioExport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

namespace audio_export_test
{

namespace
{
std::shared_ptr<Retuned::Piece> piece(int64_t start, std::vector<float> samples, std::vector<float> other = {})
{
    auto p = std::make_shared<Retuned::Piece>();
    p->start = start;
    p->samples = std::move(samples);
    p->other = std::move(other);
    return p;
}

std::vector<float> ramp(size_t n, float scale)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = scale * static_cast<float>(i + 1);
    return v;
}

/** A harmony voice's entry over a take of constant value: sounding
    everywhere, no delay, no wobble. */
HarmonyMix::Voice voiceEntry(float value, size_t n, double rate)
{
    auto render = std::make_shared<Retuned>();
    render->audio = std::make_shared<std::vector<float>>(n, value);
    render->sampleRate = rate;
    HarmonyMix::Voice v;
    v.render = render;
    v.spans = { { 0, static_cast<int64_t>(n) } };
    v.gain = v.gainIgnoringSolo = 0.0f; // muted in the plug-in: the file is the voice itself
    return v;
}

HarmonyVoice harmony(int interval, double levelDb, double pan)
{
    HarmonyVoice v;
    v.interval = interval;
    v.level = levelDb;
    v.pan = pan;
    v.mute = true;
    return v;
}
} // namespace

TEST(AudioExport, TheTakeIsPlacedOnTheTimeline)
{
    const std::vector<float> mid = ramp(10, 0.01f);
    const struct
    {
        double rate, offset;
        int64_t silence, dropped;
    } cases[] = {
        { 100.0, 0.0, 0, 0 },                           // file mode: no offset
        { 100.0, 0.03, 3, 0 },                          // starts later: leading silence
        { 100.0, -0.04, 0, 4 },                         // starts before zero: its first samples are lost
        { 10.0, 0.05, 1, 0 },                           // half a sample rounds away from zero
        { 10.0, -0.05, 0, 1 },                          // the same way back
        { 100.0, -0.5, 0, 50 },                         // starts before the whole take: nothing left
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.offset);
        const auto at = TimelinePlacement::of(c.rate, c.offset);
        EXPECT_EQ(at.silence, c.silence);
        EXPECT_EQ(at.dropped, c.dropped);

        const auto out = editedSinging({ &mid, nullptr, c.rate, nullptr, c.offset });
        ASSERT_EQ(out.getNumChannels(), 1);
        const auto kept = std::max<int64_t>(10 - c.dropped, 0);
        ASSERT_EQ(out.getNumSamples(), c.silence + kept);
        for (int64_t k = 0; k < out.getNumSamples(); ++k)
            EXPECT_FLOAT_EQ(out.getSample(0, static_cast<int>(k)),
                            k < c.silence ? 0.0f : mid[static_cast<size_t>(k - c.silence + c.dropped)]);
    }
}

// left = mid + side + d, right = mid - side + d2, where d2 is the piece's
// second channel where it has one and d otherwise.
TEST(AudioExport, TheSingingAddsTheRenderToEachChannel)
{
    const auto mid = ramp(12, 0.1f);
    const auto side = ramp(12, -0.01f);
    Retuned render;
    render.pieces = { piece(2, { 1.0f, 2.0f, 3.0f }, { -1.0f, -2.0f, -3.0f }), piece(8, { 5.0f, 6.0f }),
                      piece(11, { 7.0f, 8.0f, 9.0f }) }; // the last runs past the take's end

    const auto out = editedSinging({ &mid, &side, 1000.0, &render, -0.001 });
    ASSERT_EQ(out.getNumChannels(), 2);
    ASSERT_EQ(out.getNumSamples(), 11);
    for (int k = 0; k < 11; ++k)
    {
        const auto i = static_cast<size_t>(k + 1); // one sample dropped
        float d = 0.0f, d2 = 0.0f;
        if (i >= 2 && i < 5)
        {
            d = static_cast<float>(i - 1);
            d2 = -d;
        }
        else if (i >= 8 && i < 10)
            d = d2 = static_cast<float>(i - 3);
        else if (i == 11)
            d = d2 = 7.0f;
        EXPECT_FLOAT_EQ(out.getSample(0, k), mid[i] + side[i] + d) << k;
        EXPECT_FLOAT_EQ(out.getSample(1, k), mid[i] - side[i] + d2) << k;
    }

    // A side signal that is not as long as the take is not used: mono.
    const std::vector<float> shortSide(5, 0.5f);
    const auto mono = editedSinging({ &mid, &shortSide, 1000.0, &render, 0.0 });
    ASSERT_EQ(mono.getNumChannels(), 1);
    EXPECT_FLOAT_EQ(mono.getSample(0, 2), mid[2] + 1.0f);

    // Nothing to write without samples or a rate.
    const std::vector<float> none;
    EXPECT_EQ(editedSinging({ &none, nullptr, 1000.0, nullptr, 0.0 }).getNumSamples(), 0);
    EXPECT_EQ(editedSinging({ &mid, nullptr, 0.0, nullptr, 0.0 }).getNumSamples(), 0);
}

TEST(AudioExport, HarmoniesMixAtTheirLevelAndPanAndSkipAnotherRate)
{
    const double rate = 1000.0;
    HarmonyMix mix;
    mix.voices = { voiceEntry(0.5f, 20, rate), voiceEntry(0.25f, 30, rate), voiceEntry(0.125f, 20, rate),
                   voiceEntry(1.0f, 40, 2000.0) };
    mix.voices[1].delaySamples = 4; // reaches four samples further
    const std::vector<HarmonyVoice> voices = { harmony(2, 0.0, -1.0), harmony(-2, -6.0, 1.0), harmony(4, -100.0, 0.0),
                                               harmony(0, 0.0, 0.0) };

    double outRate = 0.0;
    const auto out = mixedHarmonies(mix, voices, 0.002, outRate);
    EXPECT_EQ(outRate, rate);
    ASSERT_EQ(out.getNumChannels(), 2);
    ASSERT_EQ(out.getNumSamples(), 2 + 34); // two of leading silence, then the longest voice with its delay

    const float g = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    const float root2 = std::sqrt(2.0f);
    for (int j = 0; j < out.getNumSamples(); ++j)
    {
        const int k = j - 2;
        const float first = k >= 0 && k < 20 ? 0.5f : 0.0f;
        const float second = k >= 4 && k < 34 ? 0.25f * g : 0.0f;
        EXPECT_NEAR(out.getSample(0, j), first * root2, 1e-6) << j;  // hard left
        EXPECT_NEAR(out.getSample(1, j), second * root2, 1e-6) << j; // hard right
    }

    // The voice at another rate alone gives its own rate.
    HarmonyMix other;
    other.voices = { HarmonyMix::Voice {}, voiceEntry(1.0f, 40, 2000.0) };
    const auto alone = mixedHarmonies(other, { harmony(2, 0.0, 0.0), harmony(0, -6.0, 0.0) }, 0.0, outRate);
    EXPECT_EQ(outRate, 2000.0);
    EXPECT_EQ(alone.getNumSamples(), 40);
    EXPECT_NEAR(alone.getSample(0, 0), std::pow(10.0, -6.0 / 20.0), 1e-6); // centred: unity each side

    // Nothing usable: nothing to write.
    EXPECT_EQ(mixedHarmonies(HarmonyMix {}, voices, 0.0, outRate).getNumSamples(), 0);
    EXPECT_EQ(outRate, 0.0);
}

TEST(AudioExport, EachHarmonyAloneIsOneChannelAtItsLevel)
{
    auto entry = voiceEntry(0.5f, 10, 500.0);
    entry.delaySamples = 3;
    double rate = 0.0;
    const auto out = harmonyAlone(entry, harmony(7, -6.0, 1.0), -0.004, rate);
    EXPECT_EQ(rate, 500.0);
    ASSERT_EQ(out.getNumChannels(), 1);
    ASSERT_EQ(out.getNumSamples(), 13 - 2);
    EXPECT_FLOAT_EQ(out.getSample(0, 0), 0.0f); // delayed: sample 2 of the voice is still silent
    EXPECT_NEAR(out.getSample(0, 1), 0.5 * std::pow(10.0, -6.0 / 20.0), 1e-6); // pan is not applied

    // At -100 dB and below: silence, but a file all the same.
    const auto silent = harmonyAlone(entry, harmony(7, -120.0, 0.0), 0.0, rate);
    ASSERT_EQ(silent.getNumSamples(), 13);
    EXPECT_EQ(silent.getMagnitude(0, 0, 13), 0.0f);

    EXPECT_EQ(harmonyAlone(HarmonyMix::Voice {}, harmony(2, 0.0, 0.0), 0.0, rate).getNumSamples(), 0);
}

TEST(AudioExport, HarmonyFileNamesCarryNumberAndInterval)
{
    EXPECT_EQ(harmonyFileName("Sorvane Voriz - verse", 0, 2), "Sorvane Voriz - verse (harmony 1, 3rd above)");
    EXPECT_EQ(harmonyFileName("verse", 3, -6), "verse (harmony 4, Below)");
    EXPECT_EQ(harmonyFileName("verse", 1, 6), "verse (harmony 2, Above)");
    EXPECT_EQ(harmonyFileName("verse", 2, -7), "verse (harmony 3, Octave below)");
}

TEST(AudioExport, WavFilesAreFloatAtTheRate)
{
    const auto file = juce::File::createTempFile(".wav");
    juce::AudioBuffer<float> buffer(2, 480);
    for (int k = 0; k < 480; ++k)
    {
        buffer.setSample(0, k, 0.001f * static_cast<float>(k) - 0.2f);
        buffer.setSample(1, k, 1.5f); // beyond full scale: kept, floats are not clipped
    }
    ASSERT_TRUE(file.replaceWithText("an older file"));
    const auto result = writeWav(file, buffer, 44100.0);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    EXPECT_TRUE(reader->usesFloatingPointData);
    ASSERT_EQ(reader->lengthInSamples, 480);
    juce::AudioBuffer<float> back(2, 480);
    reader->read(&back, 0, 480, 0, true, true);
    for (int k = 0; k < 480; k += 37)
    {
        EXPECT_EQ(back.getSample(0, k), buffer.getSample(0, k));
        EXPECT_EQ(back.getSample(1, k), 1.5f);
    }
    reader.reset();
    file.deleteFile();

    EXPECT_TRUE(writeWav(file, buffer, 0.0).failed());
    EXPECT_TRUE(writeWav(file, juce::AudioBuffer<float>(), 44100.0).failed());
    EXPECT_FALSE(file.exists());
}

// A render or a take may hold NaN or infinity (a take read from a damaged
// file, a render gone wrong): the exported file holds silence there instead,
// on both sides of the writer's block boundary, and the buffer is left as it
// was.
TEST(AudioExport, WavFilesNeverHoldASampleThatIsNotANumber)
{
    const auto file = juce::File::createTempFile(".wav");
    constexpr int length = 70000;
    juce::AudioBuffer<float> buffer(2, length);
    for (int k = 0; k < length; ++k)
        for (int c = 0; c < 2; ++c)
            buffer.setSample(c, k, 0.25f + 0.5f * static_cast<float>(c));
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<int, float> bad[] = {
        { 5, std::numeric_limits<float>::quiet_NaN() }, { 65535, inf }, { 65536, -inf }, { length - 1, inf }
    };
    for (const auto& [k, v] : bad)
        buffer.setSample(k == 65536 ? 1 : 0, k, v);
    const auto result = writeWav(file, buffer, 48000.0);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE(std::isnan(buffer.getSample(0, 5))) << "the buffer is left as it was";

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->lengthInSamples, length);
    juce::AudioBuffer<float> back(2, length);
    reader->read(&back, 0, length, 0, true, true);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < length; ++k)
        {
            const bool silenced = std::any_of(std::begin(bad), std::end(bad),
                                              [&](const auto& b) { return b.first == k && (k == 65536 ? 1 : 0) == c; });
            ASSERT_EQ(back.getSample(c, k), silenced ? 0.0f : 0.25f + 0.5f * static_cast<float>(c))
                << "channel " << c << ", sample " << k;
        }
    reader.reset();
    file.deleteFile();
}

// The export writes the singing a block at a time instead of building it
// whole first: the file must hold the same bytes as the whole buffer written
// at once, with pieces, offsets and bad samples astride the writer's block
// boundaries (65536 and 131072 samples).
TEST(AudioExport, SingingWrittenInBlocksIsTheWholeBufferWritten)
{
    constexpr size_t n = 150001;
    const auto mid = ramp(n, 1e-6f);
    std::vector<float> side(n);
    for (size_t k = 0; k < n; ++k)
        side[k] = 0.01f * static_cast<float>(k % 97) - 0.3f;
    Retuned render;
    auto astride = ramp(20000, -2e-6f);
    astride[5536] = std::numeric_limits<float>::quiet_NaN(); // take sample 65536
    render.pieces = { piece(-5, ramp(100, 0.5f)), piece(60000, std::move(astride), ramp(20000, 3e-6f)),
                      piece(131000, ramp(500, 0.25f)), piece(149990, ramp(40, 0.125f)) };
    const struct
    {
        const char* what;
        const std::vector<float>* side;
        double offset;
    } cases[] = {
        { "mono, file mode", nullptr, 0.0 },
        { "stereo, file mode", &side, 0.0 },
        { "mono, starting later", nullptr, 0.25 },
        { "stereo, starting before zero", &side, -0.5 },
        { "starting after a block of silence", &side, 1.5 },
    };
    const auto whole = juce::File::createTempFile(".wav"), blocks = juce::File::createTempFile(".wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const SingingSource source { &mid, c.side, 48000.0, &render, c.offset };
        ASSERT_TRUE(writeWav(whole, editedSinging(source), source.rate).wasOk());
        const auto written = writeEditedSinging(blocks, source);
        ASSERT_TRUE(written.wasOk()) << written.getErrorMessage();
        juce::MemoryBlock a, b;
        ASSERT_TRUE(whole.loadFileAsData(a));
        ASSERT_TRUE(blocks.loadFileAsData(b));
        EXPECT_GT(b.getSize(), 65536u * 4u);
        EXPECT_TRUE(a == b) << "the files differ";
    }
    whole.deleteFile();
    blocks.deleteFile();

    // Nothing to write without samples or a rate, and no file is left.
    const std::vector<float> none;
    EXPECT_TRUE(writeEditedSinging(blocks, { &none, nullptr, 48000.0, &render, 0.0 }).failed());
    EXPECT_TRUE(writeEditedSinging(blocks, { &mid, nullptr, 0.0, &render, 0.0 }).failed());
    EXPECT_FALSE(blocks.exists());
}

} // namespace audio_export_test
