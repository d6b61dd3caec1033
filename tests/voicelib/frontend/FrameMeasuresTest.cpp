/*
 * Checks two per-frame measures of a signal: the RMS over a window centred on the frame, and a
 * roughness that is positive where the change between samples rises above that of the frames
 * before. The RMS is held against known values and a direct sum, the roughness against a signal
 * that is silent and then alternates.
 */
#include "voicelib/frontend/FrameMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

// Sums the squares one by one. Samples outside the signal count as zero while the divisor stays
// the full window, so a frame with half its window outside a constant 1 gives sqrt(0.5), about
// 0.707.
std::vector<double> naiveRms(const std::vector<float>& x, size_t frames, size_t hop, size_t window)
{
    std::vector<double> out(frames);
    for (size_t t = 0; t < frames; ++t)
    {
        double s = 0;
        // Signed arithmetic is needed because early windows begin before sample 0: frame 0 with a
        // window of 1024 starts at -512. An odd window of 1023 runs from -511 to 511 around the
        // centre.
        const long first = static_cast<long>(t * hop) - static_cast<long>(window / 2);
        for (long i = first; i < first + static_cast<long>(window); ++i)
            if (i >= 0 && i < static_cast<long>(x.size()))
                s += double(x[i]) * x[i];
        out[t] = std::sqrt(s / window);
    }
    return out;
}

} // namespace

TEST(FrameRms, ConstantSignalIsFullInsideAndHalfPowerAtTheEdges)
{
    const std::vector<float> ones(16000, 1.0f);
    const auto rms = voice::frameRms(ones.data(), ones.size(), 101, 160, 1024);
    ASSERT_EQ(rms.size(), 101u);
    EXPECT_NEAR(rms[0], std::sqrt(512.0 / 1024.0), 1e-12);
    EXPECT_NEAR(rms[50], 1.0, 1e-12);
    // Frame 100 is centred on sample 16000, one past the end: 512 samples before it.
    EXPECT_NEAR(rms[100], std::sqrt(512.0 / 1024.0), 1e-12);
}

TEST(FrameRms, MatchesTheDirectSumForAwkwardHopsAndWindows)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> g(0.0f, 0.3f);
    std::vector<float> x(5003);
    for (auto& v : x)
        v = g(rng);
    struct Case
    {
        size_t hop, window, frames;
    } cases[] = { { 160, 1024, 40 }, { 7, 100, 800 }, { 160, 1023, 35 }, { 1, 1, 5003 }, { 400, 64, 20 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hop " << c.hop << " window " << c.window);
        const auto got = voice::frameRms(x.data(), x.size(), c.frames, c.hop, c.window);
        const auto want = naiveRms(x, c.frames, c.hop, c.window);
        for (size_t t = 0; t < c.frames; ++t)
            ASSERT_NEAR(got[t], want[t], 1e-12 * std::max(1.0, want[t])) << t;
    }
    // Frames past the end of the signal are silent.
    const auto past = voice::frameRms(x.data(), x.size(), 100, 160, 1024);
    // Frame 99 is centred on sample 15840, far past the 5003 samples, and must be exactly zero,
    // with no rounding residue.
    EXPECT_EQ(past[99], 0.0);
}

TEST(FrameRoughness, RisesWhereTheChangeRisesOnly)
{
    // Quiet until sample 1600, then a loud alternating signal.
    std::vector<float> x(3200, 0.0f);
    for (size_t i = 1600; i < x.size(); ++i)
        x[i] = (i % 2) ? 0.5f : -0.5f;
    std::vector<double> times;
    for (int k = 0; k < 20; ++k)
        times.push_back(k * 0.01);
    const auto r = voice::frameRoughness(x.data(), x.size(), times.data(), times.size(), 16000.0, 0.01);
    ASSERT_EQ(r.size(), 20u);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(r[1], 0.0f);
    // Frame 10 (samples 1520..1679) takes the first jump: d = 80 / 160 * 1.0
    // over a silent past.
    const double d10 = (0.5 + 79 * 1.0) / 160.0;
    // The mean change in frame 10 is 79.5 / 160, about 0.497, which gives a rise of about 10.8 in
    // the logarithm.
    EXPECT_NEAR(r[10], std::log(d10 + 1e-5) - std::log(1e-5), 1e-4);
    EXPECT_GT(r[11], 0.0f); // still above the mean of the two before
    // Frames 2, 5 and 9 are silent like their past; by frame 15 the change is a steady 1.0, so
    // nothing rises there either.
    for (int k : { 2, 5, 9, 15, 19 })
        EXPECT_EQ(r[k], 0.0f) << k;

    // Times past the end have no samples: d = 0.
    const double late[] = { 1.0, 2.0, 3.0 };
    for (float v : voice::frameRoughness(x.data(), x.size(), late, 3, 16000.0, 0.01))
        EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(voice::frameRoughness(x.data(), x.size(), nullptr, 0, 16000.0, 0.01).empty());
}
