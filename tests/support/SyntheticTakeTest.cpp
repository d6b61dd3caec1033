// The synthetic take generator is the ground truth of many pitch checks:
// its f0 list must describe the sound it renders.

#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Period by normalised autocorrelation over [from, from + span), refined by
// a parabola through the peak.
double measuredHz(const std::vector<float>& x, double rate, size_t from, size_t span, double guessHz)
{
    // Dividing by the energy of both windows keeps a swelling or fading note from pulling the peak
    // to one side. The second window reads up to span + lag samples past `from`, so the caller
    // must leave that much room.
    auto corr = [&](size_t lag) {
        double s = 0, a = 0, b = 0;
        for (size_t i = from; i < from + span; ++i)
        {
            s += double(x[i]) * x[i + lag];
            a += double(x[i]) * x[i];
            b += double(x[i + lag]) * x[i + lag];
        }
        return s / std::sqrt(a * b);
    };
    const auto centre = static_cast<size_t>(rate / guessHz);
    size_t best = centre;
    // Searching only 20 % either side of the guess keeps the peak at twice the period out of
    // reach. For 220 Hz at 44.1 kHz the lags run from 160 to 240.
    for (size_t lag = centre * 8 / 10; lag <= centre * 12 / 10; ++lag)
        if (corr(lag) > corr(best))
            best = lag;
    // Whole lags are too coarse: near lag 200 one sample is almost 9 cents, more than the 3
    // allowed below. The parabola's top lies towards the higher neighbour: l = 0.8, c = 1.0, r =
    // 0.9 moves the lag by +0.17.
    const double l = corr(best - 1), c = corr(best), r = corr(best + 1);
    return rate / (best + 0.5 * (l - r) / (l - 2 * c + r));
}

double cents(double a, double b)
{
    return 1200.0 * std::log2(a / b);
}

} // namespace

TEST(SyntheticTake, RenderedPitchMatchesTheF0List)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE(rate);
        svtest::SynthConfig config;
        config.sampleRate = rate;
        svtest::SynthNote steady;
        steady.start = 0.2;
        steady.length = 0.6;
        steady.midi = 57.0; // 220 Hz
        steady.vowel = svtest::Vowel::o;
        svtest::SynthNote drifting = steady;
        drifting.start = 1.0;
        drifting.midi = 64.3;
        drifting.driftCents = 40.0;
        drifting.scoopCents = -150.0;
        drifting.vowel = svtest::Vowel::i;
        // The later note is passed first, so the order checked below can only come from the sort.
        const auto take = svtest::makeSyntheticTake(config, { drifting, steady });

        ASSERT_EQ(take.sampleRate, rate);
        ASSERT_EQ(take.notes.size(), 2u);
        EXPECT_EQ(take.notes[0].start, 0.2); // sorted by start
        // The last note ends at 1.6 s and the default tail adds 0.3 s.
        EXPECT_EQ(take.f0.size(), static_cast<size_t>(std::floor(1.9 / 0.01)) + 1);
        EXPECT_EQ(take.f0[10], 0.0);
        EXPECT_NEAR(take.f0[50], 220.0, 1e-9);
        EXPECT_EQ(take.f0[85], 0.0); // between the notes

        // Measure over 30 ms at a few frame times, including the scoop and the drift.
        for (size_t k : { size_t { 40 }, size_t { 70 }, size_t { 103 }, size_t { 130 }, size_t { 155 } })
        {
            SCOPED_TRACE(k);
            // The window starts 15 ms early to centre it on the frame's time. Frames 40 and 70 lie
            // in the steady note, 103 in the 80 ms scoop, 130 and 155 in the drift after it.
            const auto from = static_cast<size_t>((k * 0.01 - 0.015) * rate);
            const double hz = measuredHz(take.samples, rate, from, static_cast<size_t>(0.03 * rate), take.f0[k]);
            EXPECT_NEAR(cents(hz, take.f0[k]), 0.0, k == 103 ? 15.0 : 3.0); // the scoop moves fast
        }
    }
}

TEST(SyntheticTake, VibratoLevelNoiseAndRepeatability)
{
    svtest::SynthConfig config;
    config.breaths = { { 1.2, 0.3, 0.01 } };
    svtest::SynthNote note;
    note.start = 0.1;
    note.length = 1.0;
    note.midi = 60;
    note.level = 0.2;
    note.vibratoRateHz = 5.0;
    note.vibratoCents = 50.0;
    note.consonantBefore = true;
    const auto take = svtest::makeSyntheticTake(config, { note });

    double lo = 1e9, hi = 0;
    // Frames 10 to 109 are the ones inside the note; a single unvoiced frame would drag lo to 0.
    // At 5 Hz a vibrato cycle spans 20 frames, so some frames fall on its peaks.
    for (size_t k = 10; k < 110; ++k)
    {
        lo = std::min(lo, take.f0[k]);
        hi = std::max(hi, take.f0[k]);
    }
    const double centre = 440.0 * std::pow(2.0, -9.0 / 12.0);
    EXPECT_NEAR(cents(hi, centre), 50.0, 1.0);
    EXPECT_NEAR(cents(lo, centre), -50.0, 1.0);

    auto rms = [&](double a, double b) {
        double s = 0;
        const auto i0 = static_cast<size_t>(a * 44100), i1 = static_cast<size_t>(b * 44100);
        for (size_t i = i0; i < i1; ++i)
            s += double(take.samples[i]) * take.samples[i];
        return std::sqrt(s / double(i1 - i0));
    };
    // The span keeps clear of the attack and release, where the envelope would lower the RMS.
    EXPECT_NEAR(rms(0.3, 0.9), 0.2, 0.01);
    // In the middle third of the breath its envelope is between 0.75 and 1, so the RMS falls
    // somewhat under the level; the tolerance leaves room for that and for the noise's own spread.
    EXPECT_NEAR(rms(1.3, 1.4), 0.01, 0.004);                // breath
    EXPECT_NEAR(rms(1.6, 1.7), std::pow(10.0, -3.5), 1e-4); // noise floor at -70 dB
    EXPECT_GT(rms(0.07, 0.095), 0.005);                     // consonant before the note

    EXPECT_EQ(svtest::makeSyntheticTake(config, { note }).samples, take.samples);
    config.seed = 2;
    // The notes are the same for both seeds, so the difference can come only from the noise.
    EXPECT_NE(svtest::makeSyntheticTake(config, { note }).samples, take.samples);
}
