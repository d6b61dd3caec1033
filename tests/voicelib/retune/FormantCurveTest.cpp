/*
 * Checks how a singer's formant curve is learned from a take, from single steps up to the whole.
 * Harmonic levels become a band envelope in dB, the envelope becomes six shape numbers, and steady
 * frames are sorted into four classes in which level is fitted against note. The tests feed these
 * steps directly with small inputs, then run formantCurve on made-up tones and notes. With too few
 * steady frames the curve must hold its bands and default settings and nothing learned.
 */
#include "voicelib/retune/FormantCurve.h"

#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

// The state of a curve with nothing learned: the 48 bands are there and the settings keep their
// values, but the per-class lists are empty, not filled with zeros.
void expectOnlyBands(const voice::retune::FormantCurve& curve)
{
    EXPECT_EQ(curve.bandHz.size(), 48u);
    EXPECT_TRUE(curve.centroids.empty());
    EXPECT_TRUE(curve.slopes.empty());
    EXPECT_TRUE(curve.lowNote.empty());
    EXPECT_TRUE(curve.highNote.empty());
    EXPECT_EQ(curve.strength, 0.75);
    EXPECT_EQ(curve.minShift, 5.0);
}

} // namespace

TEST(HarmonicEnvelope, RelativeLevelsAndValidBands)
{
    voice::retune::FormantCurve curve;
    curve.bandHz = { 100.0, 300.0, 1500.0, 3000.0, 5000.0, 7000.0 };
    std::vector<double> envelope;
    std::vector<unsigned char> valid;

    // Equal amplitudes: 0 dB everywhere.
    voice::retune::harmonicEnvelope({ 200, 400, 600, 5500 }, { -2, -2, -2, -2 }, curve, envelope, valid, 200.0);
    EXPECT_EQ(envelope, std::vector<double>(6, 0.0));
    // With f0 at 200 Hz the valid range is 260 to 5500 Hz, so the bands at 100 and 7000 Hz fall
    // outside. They still get a level, just no mark.
    EXPECT_EQ(valid, (std::vector<unsigned char> { 0, 1, 1, 1, 1, 0 })); // 1.3 f0 .. last harmonic

    // A linear fall in log amplitude, referenced to the 1.5-5 kHz mean.
    voice::retune::harmonicEnvelope({ 1000, 6000 }, { 0, -1 }, curve, envelope, valid, 1000.0);
    // Amplitudes come in as natural logs; 20 / ln(10) turns them into dB.
    const double db = 8.685889638;
    // The log amplitude falls by 1 over 5000 Hz, so the bands at 1500, 3000 and 5000 Hz, the three
    // in the reference range, lie at -0.1, -0.4 and -0.8.
    const double mean = (-0.1 - 0.4 - 0.8) / 3.0 * db;
    EXPECT_NEAR(envelope[2], -0.1 * db - mean, 1e-9);
    // Bands below the first harmonic take its level and bands above the last take that one's; the
    // slope isn't carried on beyond them.
    EXPECT_NEAR(envelope[0], 0.0 - mean, 1e-9);
    EXPECT_NEAR(envelope[5], -1.0 * db - mean, 1e-9);

    // Without harmonics the outputs must be reset, since both vectors still hold the values of the
    // call before.
    voice::retune::harmonicEnvelope({}, {}, curve, envelope, valid, 200.0);
    EXPECT_EQ(envelope, std::vector<double>(6, 0.0));
    EXPECT_EQ(valid, std::vector<unsigned char>(6, 0));
}

TEST(EnvelopeShape, CosineCoefficientsOneToSix)
{
    const size_t n = 48;
    std::vector<double> x(n);
    // This is the cosine of coefficient 2 plus a constant. The constant belongs to coefficient 0,
    // which isn't returned, so just index 1 is left, with the value sqrt(48 / 2) = 4.9.
    for (size_t i = 0; i < n; ++i)
        x[i] = 3.0 + std::cos(std::numbers::pi * 2.0 * (i + 0.5) / n); // level drops out
    const auto shape = voice::retune::envelopeShape(x);
    ASSERT_EQ(shape.size(), 6u);
    for (size_t k = 0; k < 6; ++k)
        EXPECT_NEAR(shape[k], k == 1 ? std::sqrt(n / 2.0) : 0.0, 1e-9) << k;
    // An empty envelope still gives six numbers, so callers can compare shapes of one length.
    EXPECT_EQ(voice::retune::envelopeShape({}), std::vector<double>(6, 0.0));
}

TEST(FormantCurve, TooLittleVoiceGivesOnlyTheBands)
{
    const std::vector<float> samples(44100, 0.0f);
    const auto curve =
        voice::retune::formantCurve(samples.data(), samples.size(), std::vector<double>(6, 200.0), 44100.0, -1);
    expectOnlyBands(curve);
    EXPECT_NEAR(curve.bandHz.front(), 146.4, 0.05);
    EXPECT_NEAR(curve.bandHz.back(), 11303.3, 0.05);
    // Here there are frames enough, but a pitch of 0 marks them all unvoiced.
    expectOnlyBands(
        voice::retune::formantCurve(samples.data(), samples.size(), std::vector<double>(100, 0.0), 44100.0, -1));

    // A steady 200 Hz tone rich in harmonics; the pitch line says how much of
    // it is voiced. Every second frame whose seven-frame neighbourhood is
    // voiced and spans at most 0.35 semitone is measured, and 50 measured
    // frames are needed: V voiced frames from 0 give (V - 5) / 2 of them.
    std::vector<float> tone(2 * 44100);
    for (size_t j = 0; j < tone.size(); ++j)
        for (int k = 1; k <= 20; ++k)
            tone[j] += static_cast<float>(0.05 / k * std::sin(2.0 * std::numbers::pi * 200.0 * k * j / 44100.0));
    const auto line = [](size_t voiced, double spanSemitones) {
        std::vector<double> hz(150, 0.0);
        // Even and odd frames alternate between two pitches, so any seven voiced frames in a row
        // span exactly spanSemitones.
        for (size_t i = 0; i < voiced; ++i)
            hz[i] = 200.0 * std::pow(2.0, (i % 2 == 0 ? 0.0 : spanSemitones) / 12.0);
        return hz;
    };
    const struct
    {
        const char* name;
        // With 105 voiced frames, frames 3 to 101 have three voiced neighbours on both sides;
        // every second one of these 99 makes 50. With 104 there are 98, which make 49. The span of
        // 0.35 is reduced by 1e-9 so that rounding can't push it over the limit.
        std::vector<double> pitchHz;
        bool classes;
    } cases[] = {
        { "49 frames measured", line(104, 0.0), false },
        { "50 frames measured", line(105, 0.0), true },
        { "neighbourhoods spanning 0.35 semitone", line(105, 0.35 - 1e-9), true },
        { "neighbourhoods spanning more than 0.35 semitone", line(105, 0.351), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto measured = voice::retune::formantCurve(tone.data(), tone.size(), c.pitchHz, 44100.0, -1);
        if (c.classes)
            EXPECT_EQ(measured.centroids.size(), 4u);
        else
            expectOnlyBands(measured);
    }
}

TEST(FormantCurve, LearnsClassesAndSlopesFromSteadyNotes)
{
    svtest::SynthConfig config;
    std::vector<svtest::SynthNote> notes;
    const double midi[] = { 55, 57, 59, 60, 62, 64, 65, 67 };
    for (size_t n = 0; n < 8; ++n)
        notes.push_back({ 0.1 + 0.7 * static_cast<double>(n), 0.6, midi[n], 0.1,
                          n % 2 == 0 ? svtest::Vowel::a : svtest::Vowel::o });
    const auto take = svtest::makeSyntheticTake(config, notes);

    const auto curve =
        voice::retune::formantCurve(take.samples.data(), take.samples.size(), take.f0, take.sampleRate, -1);
    ASSERT_EQ(curve.centroids.size(), 4u);
    ASSERT_EQ(curve.slopes.size(), 4u);
    bool anySlope = false;
    for (size_t c = 0; c < 4; ++c)
    {
        EXPECT_EQ(curve.centroids[c].size(), 6u);
        EXPECT_EQ(curve.slopes[c].size(), 48u);
        for (const double s : curve.slopes[c])
            anySlope = anySlope || s != 0.0;
        // A low note of 0 means that the class got no range, which may happen with four classes
        // shared between two vowels. For the same reason a slope is asked of the classes together,
        // not of each one.
        if (curve.lowNote[c] != 0.0)
        {
            EXPECT_GE(curve.lowNote[c], 55.0);
            EXPECT_LE(curve.highNote[c], 67.0);
            EXPECT_LT(curve.lowNote[c], curve.highNote[c]);
        }
    }
    EXPECT_TRUE(anySlope);

    // Leaving out the top note leaves it out of every class's range.
    const auto without =
        voice::retune::formantCurve(take.samples.data(), take.samples.size(), take.f0, take.sampleRate, 67.0);
    ASSERT_EQ(without.highNote.size(), 4u);
    for (const double hi : without.highNote)
        EXPECT_LE(hi, 65.0);
}

// A class's band gets a slope from notes with 10 frames each there whose band
// is valid: three notes two semitones apart, 1 dB a step, rise 6 dB an octave.
TEST(FormantCurve, ASlopeNeedsTenFramesOfEachNote)
{
    struct Frames
    {
        // Stands for count equal frames of one note in one class; valid says whether the tested
        // band can be used in them.
        int64_t note;
        int count, cls;
        bool valid;
    };
    const struct
    {
        const char* what;
        std::vector<Frames> frames;
        double slope, lowNote, highNote;
    } cases[] = {
        { "10 frames of each note",
          { { 60, 10, 1, true }, { 62, 10, 1, true }, { 64, 10, 1, true } },
          6.0,
          60.0,
          64.0 },
        { "9 frames of the top note: two notes, no slope",
          { { 60, 10, 1, true }, { 62, 10, 1, true }, { 64, 9, 1, true } },
          0.0,
          0.0,
          0.0 },
        { "the tenth frame of the top note without the band",
          { { 60, 10, 1, true }, { 62, 10, 1, true }, { 64, 9, 1, true }, { 64, 1, 1, false } },
          0.0,
          0.0,
          0.0 },
        { "the tenth frame of the top note in another class",
          { { 60, 10, 1, true }, { 62, 10, 1, true }, { 64, 9, 1, true }, { 64, 1, 0, true } },
          0.0,
          0.0,
          0.0 },
    };
    // The one band that carries data; the other 47 stay invalid and take no part.
    constexpr size_t kBand = 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<double>> envelope;
        std::vector<std::vector<unsigned char>> valid;
        std::vector<int64_t> notes;
        std::vector<int> labels;
        for (const auto& f : c.frames)
            for (int n = 0; n < f.count; ++n)
            {
                envelope.emplace_back(48, 0.0);
                // Notes 60, 62 and 64 get 0, 1 and 2 dB: 2 dB over 4 semitones, which is 6 dB over
                // 12.
                envelope.back()[kBand] = static_cast<double>(f.note - 60) / 2.0;
                valid.emplace_back(48, 0);
                valid.back()[kBand] = f.valid ? 1 : 0;
                notes.push_back(f.note);
                labels.push_back(f.cls);
            }
        voice::retune::FormantCurve curve;
        voice::retune::fitSlopes(envelope, valid, notes, labels, curve);
        ASSERT_EQ(curve.slopes.size(), 4u);
        EXPECT_NEAR(curve.slopes[1][kBand], c.slope, 1e-9);
        // In the last two cases note 64 has ten frames in all, but the tenth doesn't count for
        // this band and class. Two notes are then left, and the range stays 0 along with the
        // slope.
        EXPECT_EQ(curve.lowNote[1], c.lowNote);
        EXPECT_EQ(curve.highNote[1], c.highNote);
    }
}
