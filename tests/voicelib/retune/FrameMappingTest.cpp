/*
 * Checks the small helpers that prepare frame-by-frame data: filling gaps in a pitch line, finding
 * runs in a mask and smoothing a curve. They don't depend on one another and are tested with short
 * hand-worked arrays. The edges get most attention: gaps at either end, runs that touch the end,
 * empty input and smoothing near the borders.
 */
#include "voicelib/retune/FrameMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace voice::retune;

TEST(FillGaps, BridgesShortGapsAndDropsBlips)
{
    struct Case
    {
        const char* what;
        // A pitch of 0 marks an unvoiced frame. Voiced stretches are four frames long where they
        // should survive, as three or fewer between long gaps are dropped as blips.
        std::vector<float> pitch;
        // Gaps are filled in equal ratios, not equal steps: from 100 to 1600 is a factor of 16
        // over four steps, so the pitch doubles at each one, through 200, 400 and 800.
        std::vector<double> expected;
    };
    const Case cases[] = {
        { "3-frame gap filled geometrically",
          { 100, 100, 100, 100, 0, 0, 0, 1600, 1600, 1600, 1600 },
          { 100, 100, 100, 100, 200, 400, 800, 1600, 1600, 1600, 1600 } },
        { "4-frame gap stays",
          { 100, 100, 100, 100, 0, 0, 0, 0, 100, 100, 100, 100 },
          { 100, 100, 100, 100, 0, 0, 0, 0, 100, 100, 100, 100 } },
        { "one frame between 100 and 400 becomes 200",
          { 100, 100, 100, 100, 0, 400, 400, 400, 400 },
          { 100, 100, 100, 100, 200, 400, 400, 400, 400 } },
        { "leading and trailing gaps stay", { 0, 0, 150, 150, 150, 150, 0 }, { 0, 0, 150, 150, 150, 150, 0 } },
        { "3-frame blip between long gaps removed, 4 stays",
          { 0, 0, 0, 0, 0, 120, 120, 120, 0, 0, 0, 0, 0, 130, 130, 130, 130 },
          { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 130, 130, 130, 130 } },
        { "empty", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<float> confidence(c.pitch.size(), 1.0f);
        // The 3 is the longest gap still filled and also the longest blip removed; 0.5 is the
        // confidence floor, which the ones above clear.
        const std::vector<double> out = fillGaps(c.pitch.data(), confidence.data(), c.pitch.size(), 3, 0.5);
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-9) << i;
    }

    // Low or NaN confidence makes a frame unvoiced before the gaps are filled.
    const std::vector<float> pitch = { 100, 100, 100, 100, 300, 400, 400, 400, 400 };
    // Comparisons with NaN are false, so a plain "below the floor" test would let this frame
    // through. Its 300 has to be thrown away and replaced by sqrt(100 * 400) = 200.
    const std::vector<float> confidence = { 1, 1, 1, 1, std::nanf(""), 1, 1, 1, 1 };
    const std::vector<double> out = fillGaps(pitch.data(), confidence.data(), pitch.size(), 3, 0.5);
    EXPECT_NEAR(out[4], 200.0, 1e-9);
}

TEST(MaskRuns, Table)
{
    const struct
    {
        std::vector<unsigned char> mask;
        // Runs are pairs of first index and one past the last. Any value other than 0 counts as
        // set, as the 2 shows, and a run reaching the end of the mask is closed there.
        Runs runs;
    } cases[] = {
        { {}, {} },
        { { 0, 0, 0 }, {} },
        { { 1 }, { { 0, 1 } } },
        { { 1, 1, 0, 2, 0, 0, 1, 1, 1 }, { { 0, 2 }, { 3, 4 }, { 6, 9 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskRuns(c.mask), c.runs);
}

TEST(GaussianSmooth, KernelWidthNormalisationAndEdges)
{
    // An impulse shows the kernel: 9 taps for sigma 1, 73 for sigma 9.
    for (const auto& [sigma, taps] : { std::pair { 1.0, 9 }, std::pair { 9.0, 73 } })
    {
        std::vector<double> impulse(201, 0.0);
        // The impulse sits 100 samples from either end, farther than the widest kernel reaches
        // (36), so no edge handling mixes in.
        impulse[100] = 1.0;
        const std::vector<double> out = gaussianSmooth(impulse.data(), impulse.size(), sigma);
        int nonzero = 0;
        double sum = 0.0;
        for (double v : out)
        {
            nonzero += v != 0.0;
            sum += v;
        }
        // The kernel reaches 4 sigma to each side: 2 * 4 + 1 = 9 taps and 2 * 36 + 1 = 73.
        EXPECT_EQ(nonzero, taps) << sigma;
        EXPECT_NEAR(sum, 1.0, 1e-12);
        // Dividing by the centre cancels the normalisation and leaves the bare Gaussian one sample
        // out, about 0.607 for sigma 1.
        EXPECT_NEAR(out[101] / out[100], std::exp(-0.5 / (sigma * sigma)), 1e-12);
    }

    // Indexes outside repeat the edge values: a step keeps its plateaus.
    std::vector<double> step(40, 1.0);
    std::fill(step.begin() + 20, step.end(), 3.0);
    const std::vector<double> out = gaussianSmooth(step.data(), step.size(), 2.0);
    EXPECT_DOUBLE_EQ(out.front(), 1.0);
    EXPECT_DOUBLE_EQ(out.back(), 3.0);
    // The two samples next to the step mirror each other, so what one gains the other loses and
    // their sum stays 1 + 3.
    EXPECT_NEAR(out[19] + out[20], 4.0, 1e-12) << "symmetric about the step";

    EXPECT_TRUE(gaussianSmooth(nullptr, 0, 3.0).empty());
}
