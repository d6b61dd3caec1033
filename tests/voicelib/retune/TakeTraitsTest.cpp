/*
 * Checks the per-frame voice measurements of a take on signals whose answers can be worked out by
 * hand: pure tones, summed harmonics, a synthetic sung note and bare pitch lines. A pitch line at
 * one value per 10 ms goes in beside the samples, with 0 Hz for an unvoiced frame, and NaN comes
 * out where nothing could be measured. The full measurement is compared with the single-pass
 * functions beneath it, and its stop callback is made to end the work early. Pitch deviation and
 * vibrato are tested from pitch lines alone, without audio.
 */
#include "voicelib/retune/TakeTraits.h"

#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace voice::retune;

namespace
{
constexpr double rate = 44100.0;

std::vector<double> steadyPitch(size_t frames, double hz)
{
    return std::vector<double>(frames, hz);
}

// Frames lie 441 samples apart, and the extra one is the frame at time 0: 44100 samples give 100 +
// 1 = 101 frames.
size_t frameCount(size_t samples)
{
    return static_cast<size_t>(static_cast<double>(samples) / (rate * 0.01)) + 1;
}

// The empty last argument means there is no stop callback, so the measurement must run to its end
// and return true. A failed expectation doesn't abort here; the curves are still returned.
TraitCurves measure(const std::vector<float>& x, const std::vector<double>& pitch)
{
    TraitCurves curves;
    EXPECT_TRUE(measureTraitCurves(x.data(), x.size(), rate, pitch, curves, {}));
    return curves;
}

// The pointers refer into `c`, so the curves must outlive the returned list. That is why callers
// keep them in a named variable instead of passing the result of measure() directly.
std::vector<const std::vector<float>*> all(const TraitCurves& c)
{
    return { &c.harmonicity, &c.cepstralPeak, &c.ring, &c.brightness, &c.harmonicTilt };
}
} // namespace

TEST(TakeTraits, SilenceAndUnvoicedFramesStayUnmeasured)
{
    const std::vector<float> silence(static_cast<size_t>(rate), 0.0f);
    const auto pitch = steadyPitch(frameCount(silence.size()), 220.0);
    const TraitCurves silentCurves = measure(silence, pitch);
    const auto silent = all(silentCurves);
    for (size_t c = 0; c < silent.size(); ++c)
        for (size_t i = 0; i < silent[c]->size(); ++i)
            ASSERT_TRUE(std::isnan((*silent[c])[i])) << c << " " << i;

    // Sound alone must not be enough: the tone is audible throughout, but a pitch of 0 marks the
    // frames unvoiced.
    const auto tone = svtest::makeTone(220.0, 0.3, rate, silence.size());
    const TraitCurves unvoiced = measure(tone, steadyPitch(pitch.size(), 0.0));
    for (const auto* curve : all(unvoiced))
        for (float v : *curve)
            ASSERT_TRUE(std::isnan(v));
}

TEST(TakeTraits, PureToneIsFullyHarmonicWithNoUpperHarmonics)
{
    const auto tone = svtest::makeTone(220.0, 0.3, rate, static_cast<size_t>(rate));
    const auto pitch = steadyPitch(frameCount(tone.size()), 220.0);
    const TraitCurves c = measure(tone, pitch);

    // A 40 ms window fits from the frame 20 ms in to the one 20 ms before the end.
    const size_t last = pitch.size() - 1;
    for (const auto* curve : all(c))
        for (size_t i : { size_t { 0 }, size_t { 1 }, last - 1, last })
            EXPECT_TRUE(std::isnan((*curve)[i])) << i;

    // With 101 frames this covers 2 to 98, where the window of 1764 samples fits: frame 2 is
    // centred on sample 882, exactly half a window in.
    for (size_t i = 2; i + 2 < pitch.size(); ++i)
    {
        SCOPED_TRACE(i);
        // 10 log10(0.9999 / 0.0001) is just under 40 dB.
        ASSERT_NEAR(c.harmonicity[i], 40.0, 1.0) << "r at its clamp, 0.9999";
        ASSERT_LT(c.harmonicTilt[i], -60.0f);
        ASSERT_LT(c.ring[i], -60.0f) << "nothing in 2.5..4 kHz";
        ASSERT_NEAR(c.brightness[i], 0.0, 0.05) << "the power sits at the pitch";
        ASSERT_GT(c.cepstralPeak[i], 0.0f);
    }
}

TEST(TakeTraits, TiltNeedsTheFifthHarmonicBelowNyquist)
{
    struct Case
    {
        double hz;
        bool measured;
    };
    // 5 x 1000 Hz lies far below 22050 - 100 Hz; 5 x 4500 Hz does not.
    const Case cases[] = { { 1000.0, true }, { 4500.0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hz);
        std::vector<float> x(static_cast<size_t>(rate / 2));
        // Harmonics at or above Nyquist are left out, since they would fold back: 5 x 4500 = 22500
        // Hz would sound at 21600 Hz.
        for (size_t n = 0; n < x.size(); ++n)
            for (int h = 1; h <= 5; ++h)
                if (h * c.hz < rate / 2)
                    x[n] +=
                        static_cast<float>(0.1 / h * std::sin(2.0 * M_PI * h * c.hz * static_cast<double>(n) / rate));
        const auto pitch = steadyPitch(frameCount(x.size()), c.hz);
        const auto block = traitBlock(x.data(), x.size(), pitch, rate);
        EXPECT_EQ(!std::isnan(block.harmonicTilt[20]), c.measured);
        if (c.measured)
        {
            // Harmonic h lies 20 log10(h) dB below the first, so the mean over harmonics 2 to 5 is
            // about -10.4 dB.
            EXPECT_NEAR(block.harmonicTilt[20], (-6.02 - 9.54 - 12.04 - 13.98) / 4.0, 1.0) << "harmonic h at 1/h";
        }
    }
}

TEST(TakeTraits, OddFramesAreFilledOnlyWhenVoiced)
{
    const auto tone = svtest::makeTone(300.0, 0.3, rate, static_cast<size_t>(rate / 2));
    auto pitch = steadyPitch(frameCount(tone.size()), 300.0);
    // Both neighbours, 20 and 22, stay voiced, so a fill that looked only at them would wrongly
    // give this frame a value.
    pitch[21] = 0.0;
    const auto block = traitBlock(tone.data(), tone.size(), pitch, rate);
    EXPECT_TRUE(std::isnan(block.ring[21])) << "unvoiced odd frame";
    ASSERT_FALSE(std::isnan(block.ring[23]));
    EXPECT_FLOAT_EQ(block.ring[23], 0.5f * (block.ring[22] + block.ring[24]));
}

// 25 s cut into blocks of 2000 frames gives what one pass over the whole take
// gives (at 44.1 kHz every frame centre is a whole sample either way).
TEST(TakeTraits, BlocksMatchAWholePass)
{
    // The note sounds from 0.5 s to 24.5 s, about frames 50 to 2450, so the frames compared below
    // are voiced and far from its ends.
    svtest::SynthNote a;
    a.start = 0.5;
    a.length = 24.0;
    a.midi = 57.0;
    a.vibratoRateHz = 5.0;
    a.vibratoCents = 40.0;
    svtest::SynthConfig config;
    config.lengthSeconds = 25.0;
    const auto take = svtest::makeSyntheticTake(config, { a });
    const auto& x = take.samples;
    std::vector<double> pitch = take.f0;
    pitch.resize(frameCount(x.size()), 0.0);

    const TraitCurves c = measure(x, pitch);
    const auto whole = periodicity(x.data(), x.size(), pitch, rate);
    const auto block = traitBlock(x.data(), x.size(), pitch, rate);
    // The frames sit around the seam at 2000. An odd frame filled from its neighbours, such as
    // 1999 from 1998 and 2000, needs a value from across the seam, so the comparison is exact.
    for (size_t i : { size_t { 1990 }, size_t { 1999 }, size_t { 2000 }, size_t { 2001 }, size_t { 2400 } })
    {
        SCOPED_TRACE(i);
        ASSERT_FALSE(std::isnan(c.harmonicity[i]));
        EXPECT_EQ(c.harmonicity[i], whole[i]);
        EXPECT_EQ(c.cepstralPeak[i], block.cepstralPeak[i]);
        EXPECT_EQ(c.harmonicTilt[i], block.harmonicTilt[i]);
        EXPECT_EQ(c.brightness[i], block.brightness[i]);
    }

    TraitCurves stopped;
    int asked = 0;
    // The callback says stop only on its second call. A count of exactly 2 therefore also shows
    // that it isn't asked again after saying so.
    EXPECT_FALSE(measureTraitCurves(x.data(), x.size(), rate, pitch, stopped, [&] { return ++asked == 2; }));
    EXPECT_EQ(asked, 2) << "asked before every block";
}

// A pitch whose period the 40 ms window cannot hold (none sung, but a
// damaged one: a tiny value where a 0 was) has no lag to measure and gives
// the clamp's floor, at a window's cost; and a stop is heard within a block,
// not only before the next one, so a Retuner being destroyed never waits.
TEST(TakeTraits, PeriodsBeyondTheWindowAndStopsWithinABlock)
{
    const auto tone = svtest::makeTone(220.0, 0.3, rate, static_cast<size_t>(rate));
    auto pitch = steadyPitch(frameCount(tone.size()), 220.0);
    const double floorDb = 10.0 * std::log10(0.0001 / 0.9999);
    // At 44.1 kHz these periods are 4410000 and 4410 samples, against a window of 1764.
    const double damaged[] = { 0.01, 10.0 };
    for (size_t k = 0; k < std::size(damaged); ++k)
        pitch[40 + k] = damaged[k];
    const auto harmonicity = periodicity(tone.data(), tone.size(), pitch, rate);
    for (size_t k = 0; k < std::size(damaged); ++k)
        EXPECT_NEAR(harmonicity[40 + k], floorDb, 1e-4) << damaged[k] << " Hz";
    // The frame beside the damage keeps its own value; as a mean of frames 38 and 40 it would come
    // out near 0 dB.
    EXPECT_NEAR(harmonicity[39], 40.0, 1.0);

    // One block of 101 frames: the second question comes inside it.
    TraitCurves stopped;
    int asked = 0;
    EXPECT_FALSE(measureTraitCurves(tone.data(), tone.size(), rate, pitch, stopped, [&] { return ++asked == 2; }));
    EXPECT_EQ(asked, 2);
}

TEST(PitchDeviation, ShortRunsStayZero)
{
    struct Case
    {
        size_t run;
        bool measured;
    };
    // 15 frames, 0.15 s, is the shortest run that gets measured.
    const Case cases[] = { { 14, false }, { 15, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.run);
        std::vector<double> pitch(40, 0.0);
        for (size_t k = 10; k < 10 + c.run; ++k)
            pitch[k] = 220.0 * std::pow(2.0, (k % 2 == 0 ? 20.0 : -20.0) / 1200.0);
        const auto d = pitchDeviation(pitch, 0.0, 0.4);
        ASSERT_EQ(d.size(), 40u);
        EXPECT_EQ(d[9], 0.0);
        // The pitch alternates 20 cents above and below 220 Hz, so a measured even frame such as
        // 12 lies well over 5 from the centre, while an unmeasured one stays 0.
        EXPECT_EQ(std::abs(d[12]) > 5.0, c.measured);
    }
    EXPECT_TRUE(pitchDeviation(std::vector<double>(40, 220.0), 0.3, 0.2).empty());
    EXPECT_EQ(pitchDeviation(std::vector<double>(40, 220.0), -1.0, 9.0).size(), 40u) << "clipped to the frames";
}

TEST(MeasureVibrato, RateAndDepthOfASineVibrato)
{
    std::vector<double> pitch(200, 0.0);
    for (size_t k = 50; k < 150; ++k)
        pitch[k] =
            220.0 * std::pow(2.0, 50.0 * std::sin(2.0 * M_PI * 5.5 * (static_cast<double>(k) - 50.0) * 0.01) / 1200.0);
    const auto [rateHz, depth] = measureVibrato(pitch, 0.5, 1.5);
    EXPECT_NEAR(rateHz, 5.5, 0.3);
    // Depth is the swing to one side of the centre, 50 cents here, not the 100 from peak to peak.
    EXPECT_NEAR(depth, 50.0, 3.0);

    const auto shortSpan = measureVibrato(pitch, 0.5, 0.79);
    EXPECT_EQ(shortSpan.first, 0.0);
    EXPECT_EQ(shortSpan.second, 0.0) << "fewer than 30 frames";

    std::vector<double> flat(200, 220.0);
    EXPECT_EQ(measureVibrato(flat, 0.5, 1.5).first, 0.0) << "no crossings, no rate";
}
