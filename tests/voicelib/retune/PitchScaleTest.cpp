#include "voicelib/retune/PitchScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

namespace
{

constexpr double kRate = 44100.0;

// A steady voice-like tone: 12 harmonics falling 6 dB each.
std::vector<float> tone(double hz, size_t count)
{
    std::vector<float> x(count);
    for (size_t n = 0; n < count; ++n)
    {
        double v = 0.0;
        for (int k = 1; k <= 12; ++k)
            v += std::pow(0.5, k - 1) *
                 std::sin(2.0 * std::numbers::pi * hz * k * static_cast<double>(n) / kRate + 0.3 * k);
        x[n] = static_cast<float>(0.3 * v);
    }
    return x;
}

double cents(double factor)
{
    return 1200.0 * std::log2(factor);
}

} // namespace

TEST(HarmonicFit, RecoversHarmonicsAndTheirEnergy)
{
    const int length = 301;
    std::vector<double> phase(length), segment(length), weight(length, 1.0);
    for (int m = 0; m < length; ++m)
    {
        phase[m] = 0.05 * (m - 150);
        segment[m] = 0.8 * std::cos(phase[m]) - 0.3 * std::sin(phase[m]) + 0.2 * std::sin(3 * phase[m]);
    }
    std::vector<double> coefficients;
    double energy = 0.0;
    ASSERT_TRUE(
        voice::retune::harmonicFit(segment.data(), phase.data(), weight.data(), length, 3, coefficients, &energy));
    const std::vector<double> expected = { 0.8, 0.0, 0.0, -0.3, 0.0, 0.2 };
    ASSERT_EQ(coefficients.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(coefficients[i], expected[i], 1e-6) << i;
    double total = 0.0;
    for (const double v : segment)
        total += v * v;
    EXPECT_NEAR(energy, total, 1e-6 * total); // an exact model explains all of it

    // Negative weights leave no positive pivot: the fit fails with zeros.
    std::vector<double> negative(length, -1.0);
    coefficients.assign(6, 1.0);
    EXPECT_FALSE(
        voice::retune::harmonicFit(segment.data(), phase.data(), negative.data(), length, 3, coefficients, nullptr));
    for (const double c : coefficients)
        EXPECT_EQ(c, 0.0);
}

TEST(PitchPerSample, InterpolatesLogPitchAndHoldsTheEnds)
{
    EXPECT_EQ(voice::retune::pitchPerSample({ 0.0, -1.0 }, 5, kRate), std::vector<double>(5, 200.0));
    for (const double v : voice::retune::pitchPerSample({ 0.0, 150.0, 0.0 }, 2000, kRate))
        ASSERT_NEAR(v, 150.0, 1e-9);

    // 100 Hz, a gap, 400 Hz: the gap frame lies halfway in log pitch.
    const auto p = voice::retune::pitchPerSample({ 100.0, 0.0, 400.0 }, 1500, kRate);
    EXPECT_NEAR(p[0], 100.0, 1e-9);
    EXPECT_NEAR(p[441], 200.0, 1e-9);  // frame 1
    EXPECT_NEAR(p[882], 400.0, 1e-9);  // frame 2
    EXPECT_NEAR(p[1499], 400.0, 1e-9); // beyond the last frame
    EXPECT_NEAR(p[220], 100.0 * std::pow(2.0, 220.0 / 441.0), 1e-6);
}

TEST(PrepareSegment, FindsTheTruePitchOfChangedRunsOnly)
{
    // Two voiced runs of a 220 Hz tone whose pitch line reads 10 cents low;
    // only the first run is changed.
    const size_t frames = 60;
    const auto samples = tone(220.0, static_cast<size_t>(frames * 441));
    std::vector<double> pitch(frames, 220.0 * std::pow(2.0, -10.0 / 1200.0));
    pitch[30] = 0.0;
    std::vector<unsigned char> mask(frames, 0);
    mask[10] = 1;
    mask[30] = 1; // unvoiced: activates nothing

    const auto factors = voice::retune::prepareSegment(samples.data(), samples.size(), pitch, mask, nullptr, kRate);
    ASSERT_EQ(factors.size(), frames);
    EXPECT_EQ(factors[0], 1.0); // window would start before the first sample
    for (size_t i = 3; i < 30; ++i)
        EXPECT_NEAR(cents(factors[i]), 10.0, 1e-9) << i;
    for (size_t i = 30; i < frames; ++i)
        EXPECT_EQ(factors[i], 1.0) << i; // gap and the unchanged run

    EXPECT_EQ(voice::retune::prepareSegment(samples.data(), samples.size(), pitch, {}, nullptr, kRate),
              std::vector<double>(frames, 1.0));

    // Through a threaded executor: the same factors.
    voice::retune::ParallelFor executor = [](size_t count, const std::function<void(size_t)>& body) {
        std::vector<std::thread> threads;
        for (size_t t = 0; t < 3; ++t)
            threads.emplace_back([&, t] {
                for (size_t i = t; i < count; i += 3)
                    body(i);
            });
        for (auto& thread : threads)
            thread.join();
    };
    EXPECT_EQ(voice::retune::prepareSegment(samples.data(), samples.size(), pitch, mask, &executor, kRate), factors);
}

// Every candidate is tried, in ascending order, and the strictly largest
// explained energy wins. Two tones of 60 Hz voices (harmonics 36 to 50, where
// the fit tells cents apart best) about 38 cents apart give an energy curve
// with two peaks: the stronger one at -20 cents falls between the 8-cent
// steps of a coarse pass, whose best sample lies on the weaker peak (+16
// cents, peak +18). In silence every candidate explains nothing: a tie, and
// the lowest candidate wins.
TEST(PrepareSegment, TriesEveryCandidateAndKeepsTheFirstOfMostEnergy)
{
    struct Case
    {
        const char* what;
        double weaker; // amplitude of the tone above, against 1 for the tone below
        double expectedCents;
    };
    const Case cases[] = { { "two peaks, the lower stronger", 0.98, -20.0 },
                           { "two peaks, the upper stronger", 1.1, 18.0 },
                           { "silence", 0.0, -24.0 } };
    const size_t frames = 12, frame = 6;
    const std::vector<double> pitch(frames, 60.0);
    const std::vector<unsigned char> mask(frames, 1);
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.what);
        const double lower = tc.weaker == 0.0 ? 0.0 : 1.0;
        const double lowHz = 60.0 * std::pow(2.0, -18.0 / 1200.0), highHz = 60.0 * std::pow(2.0, 14.0 / 1200.0);
        std::vector<float> samples(frames * 441);
        for (size_t n = 0; n < samples.size(); ++n)
        {
            const double w = 2.0 * std::numbers::pi * static_cast<double>(n) / kRate;
            double v = 0.0;
            for (int k = 36; k <= 50; ++k)
                v += lower * std::cos(w * k * lowHz + 0.7 * k) + tc.weaker * std::cos(w * k * highHz + 1.9 * k);
            samples[n] = static_cast<float>(0.02 * v);
        }
        const auto factors = voice::retune::prepareSegment(samples.data(), samples.size(), pitch, mask, nullptr, kRate);
        EXPECT_NEAR(cents(factors[frame]), tc.expectedCents, 1e-9);
    }
}

// A voice above 750 Hz has fewer than four harmonics below 3 kHz; the fit
// still takes three. Here only the third sounds, so that the two below it
// alone could not find the pitch: with three the true pitch explains all of
// it, 10 cents above the line.
TEST(PrepareSegment, FitsAtLeastThreeHarmonics)
{
    const struct
    {
        const char* what;
        double hz;
    } cases[] = { { "1100 Hz: 3000 / 1100 gives 2", 1100.0 }, { "1600 Hz: 3000 / 1600 gives 1", 1600.0 } };
    const size_t frames = 20;
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.what);
        std::vector<float> samples(frames * 441);
        for (size_t n = 0; n < samples.size(); ++n)
            samples[n] = static_cast<float>(
                0.3 * std::sin(2.0 * std::numbers::pi * 3.0 * tc.hz * static_cast<double>(n) / kRate + 0.5));
        const std::vector<double> pitch(frames, tc.hz * std::pow(2.0, -10.0 / 1200.0));
        const std::vector<unsigned char> mask(frames, 1);
        const auto factors = voice::retune::prepareSegment(samples.data(), samples.size(), pitch, mask, nullptr, kRate);
        for (size_t i = 1; i + 1 < frames; ++i)
            EXPECT_NEAR(cents(factors[i]), 10.0, 1e-9) << i;
    }
}
