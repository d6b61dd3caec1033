#include "voicelib/pitch/LineDecode.h"

#include "voicelib/pitch/PitchBins.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

double binHz(double bin)
{
    return 10.0 * std::pow(2.0, (20.0 * bin + 1997.3794084376191) / 1200.0);
}

voice::Line loudLine(size_t frames, double rms = 0.1)
{
    voice::Line line;
    line.frames.resize(frames);
    for (size_t k = 0; k < frames; ++k)
    {
        line.frames[k].time = k * 0.01;
        line.frames[k].rms = rms;
    }
    return line;
}

// A posterior with one peak a frame (bin < 0: an all-zero frame).
std::vector<float> peaks(const std::vector<int>& bins, float value = 0.9f)
{
    std::vector<float> p(bins.size() * 360, 0.0f);
    for (size_t k = 0; k < bins.size(); ++k)
        if (bins[k] >= 0)
            p[k * 360 + bins[k]] = value;
    return p;
}

} // namespace

TEST(DecodeLine, AOneHotPosteriorGivesItsBinFrequency)
{
    auto line = loudLine(3);
    voice::LineDecode free;
    free.jump = 400; // frames independent of each other
    free.penalty = 0.0;
    voice::decodeLine(peaks({ 180, 0, 359 }, 1.0f), line, free, 0.1);
    EXPECT_NEAR(line.frames[0].f0, 253.6, 0.05);
    EXPECT_NEAR(line.frames[0].f0, binHz(180), 1e-9);
    EXPECT_NEAR(line.frames[1].f0, binHz(0), 1e-9);
    EXPECT_NEAR(line.frames[2].f0, binHz(359), 1e-9);
    for (const auto& f : line.frames)
        EXPECT_EQ(f.confidence, 1.0);
    EXPECT_NEAR(binHz(0), 31.7, 0.05);
    EXPECT_NEAR(binHz(359), 2005.5, 0.1);
}

TEST(DecodeLine, VoicingThresholds)
{
    struct Case
    {
        const char* what;
        double rms;
        float peak;
        double threshold;
        bool voiced;
    } cases[] = {
        { "level and peak exactly at their floors", 0.005, 0.25f, 0.25, true },
        { "level just below its floor", 0.00499, 0.9f, 0.1, false },
        { "peak just below the threshold", 0.1, 0.0999f, 0.1, false },
        { "threshold 0 takes any loud frame", 0.1, 0.0f, 0.0, true },
        { "threshold 0 still needs the level", 0.001, 0.5f, 0.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto line = loudLine(1, c.rms);
        line.frames[0].f0 = -1.0; // marks "left as it was"
        std::vector<float> p(360, 0.0f);
        p[100] = c.peak;
        voice::decodeLine(p, line, {}, c.threshold);
        if (!c.voiced)
            EXPECT_EQ(line.frames[0].f0, -1.0);
        else if (c.peak > 0)
            EXPECT_NEAR(line.frames[0].f0, binHz(100), 1e-9);
        else
            EXPECT_EQ(line.frames[0].f0, 0.0); // voiced, but nothing in the window
    }
}

TEST(DecodeLine, CentroidOfNineBinsAroundThePathBin)
{
    auto line = loudLine(4);
    std::vector<float> p(4 * 360, 0.0f);
    // Frame 0: 0.6 at 100, 0.2 at 104 (inside the window), 0.5 at 105 (outside).
    p[100] = 0.6f;
    p[104] = 0.2f;
    p[105] = 0.15f;
    // Frame 1: at the lower edge the window is cut to bins 0..4.
    p[360 + 0] = 0.5f;
    p[360 + 4] = 0.5f;
    // Frame 2: at the upper edge, 355..359.
    p[720 + 359] = 0.3f;
    p[720 + 355] = 0.1f;
    p[720 + 354] = 0.1f;
    // Frame 3: a value above 1 is clamped in the confidence.
    p[1080 + 200] = 1.5f;
    voice::LineDecode d;
    d.jump = 400; // frames independent of each other
    d.penalty = 0.0;
    voice::decodeLine(p, line, d, 0.1);
    EXPECT_NEAR(line.frames[0].f0, binHz((0.6 * 100 + 0.2 * 104) / 0.8), 1e-6);
    EXPECT_NEAR(line.frames[0].confidence, 0.6, 1e-7);
    EXPECT_NEAR(line.frames[1].f0, binHz(2), 1e-6);
    EXPECT_NEAR(line.frames[1].confidence, 0.5, 1e-7);
    EXPECT_NEAR(line.frames[2].f0, binHz((0.3 * 359 + 0.1 * 355) / 0.4), 1e-6);
    EXPECT_EQ(line.frames[3].confidence, 1.0);
}

TEST(DecodeLine, RunsAreDecodedApart)
{
    // Frames 0-2 at bin 100, frame 3 quiet, frames 4-6 at bin 300: one path
    // could not jump 200 bins, two runs can.
    auto line = loudLine(7);
    line.frames[3].rms = 0.0;
    voice::decodeLine(peaks({ 100, 100, 100, 100, 300, 300, 300 }), line, {}, 0.1);
    for (int k : { 0, 1, 2 })
        EXPECT_NEAR(line.frames[k].f0, binHz(100), 1e-9) << k;
    EXPECT_EQ(line.frames[3].f0, 0.0);
    for (int k : { 4, 5, 6 })
        EXPECT_NEAR(line.frames[k].f0, binHz(300), 1e-9) << k;
}

TEST(DecodeLine, PathBinFarFromThePeakGivesNoPitch)
{
    // Within one run the path cannot reach frame 2's peak 100 bins away (far
    // beyond the jump), so it stays at 100: frame 2 passed the voicing test
    // but its window around the path holds only zeros.
    auto line = loudLine(3);
    voice::decodeLine(peaks({ 100, 100, 200 }), line, {}, 0.1);
    EXPECT_NEAR(line.frames[1].f0, binHz(100), 1e-9);
    EXPECT_EQ(line.frames[2].f0, 0.0);
    EXPECT_EQ(line.frames[2].confidence, 0.0);
}

TEST(DecodeLine, SizeMismatchAndEmptyLine)
{
    auto line = loudLine(3);
    try
    {
        voice::decodeLine(std::vector<float>(2 * 360), line, {}, 0.1);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "decodeLine: the posterior and the line differ in frames");
    }
    EXPECT_THROW(voice::decodeLine(std::vector<float>(3 * 360 + 1), line, {}, 0.1), std::runtime_error);
    voice::Line empty;
    EXPECT_NO_THROW(voice::decodeLine({}, empty, {}, 0.1));
}

TEST(DecodeLine, ActivationsThatAreNotNumbersGiveNoPitch)
{
    auto line = loudLine(2);
    auto p = peaks({ 100, 100 });
    p[360 + 101] = NAN;
    voice::decodeLine(p, line, {}, 0.1);
    EXPECT_NEAR(line.frames[0].f0, binHz(100), 1e-9);
    EXPECT_EQ(line.frames[1].f0, 0.0);
    EXPECT_EQ(line.frames[1].confidence, 0.0);
}

TEST(ViterbiLine, SingleFramesTakeTheirLargestBinLowestOnTies)
{
    auto p = peaks({ 42 });
    EXPECT_EQ(voice::viterbiLine(p.data(), 1, 12, 0.28), std::vector<int> { 42 });
    p[300] = 0.9f;
    EXPECT_EQ(voice::viterbiLine(p.data(), 1, 12, 0.28), std::vector<int> { 42 });
    const std::vector<float> flat(360, 0.3f);
    EXPECT_EQ(voice::viterbiLine(flat.data(), 1, 12, 0.28), std::vector<int> { 0 });
    EXPECT_TRUE(voice::viterbiLine(nullptr, 0, 12, 0.28).empty());
}

TEST(ViterbiLine, StepsAreLimitedAndPenalised)
{
    // The peak moves 8 bins a frame: within the jump, followed exactly.
    EXPECT_EQ(voice::viterbiLine(peaks({ 100, 108, 116 }).data(), 3, 12, 0.28), (std::vector<int> { 100, 108, 116 }));

    // An octave blip (60 bins) for one frame lies beyond the jump: the path
    // holds its bin through it.
    EXPECT_EQ(voice::viterbiLine(peaks({ 100, 100, 160, 100, 100 }).data(), 5, 12, 0.28),
              (std::vector<int> { 100, 100, 100, 100, 100 }));

    // A one-frame wobble of 2 bins that gains less than the two steps cost is
    // smoothed away: background 0.5, peak 0.6 -> gain ln(1.2) = 0.18 < 2 x 0.56.
    std::vector<float> p(3 * 360, 0.5f);
    p[100] = 0.9f;
    p[360 + 102] = 0.6f;
    p[720 + 100] = 0.9f;
    EXPECT_EQ(voice::viterbiLine(p.data(), 3, 12, 0.28), (std::vector<int> { 100, 100, 100 }));

    // A negative jump leaves no predecessor: every later score is -inf and
    // each frame keeps the bin of the walk-back's start (bin 0).
    EXPECT_EQ(voice::viterbiLine(peaks({ 100, 100 }).data(), 2, -1, 0.28), (std::vector<int> { 0, 0 }));
}
