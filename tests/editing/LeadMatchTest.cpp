#include "editing/LeadMatch.h"

#include "model/AnalysisResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace leadmatchtest
{
using namespace leadmatch;

/** A spectrogram whose bands change from frame to frame in a pattern that
    never repeats within the band: frame f of the result is pattern frame
    `first + f`. */
AnalysisResult patterned(int first, int frames, double offset)
{
    AnalysisResult r;
    r.offset = offset;
    r.length = frames * kFrame;
    r.spectrum->resize(static_cast<size_t>(frames) * 400);
    for (int f = 0; f < frames; ++f)
    {
        const int p = first + f;
        for (int column = 0; column < 2; ++column)
            for (int bin = 0; bin < 200; ++bin)
            {
                const double v = 128.0 + 60.0 * std::sin(0.05 * bin * (1.0 + 0.3 * std::sin(0.071 * p)) + 0.37 * p) +
                                 40.0 * std::cos(0.013 * p * (bin % 17));
                (*r.spectrum)[static_cast<size_t>(f) * 400 + column * 200 + bin] = static_cast<uint8_t>(v);
            }
    }
    return r;
}

TEST(LeadMatch, FeaturesAreStandardisedPerCoefficient)
{
    const auto features = matchFeatures(patterned(0, 300, 0.0));
    ASSERT_EQ(features.size(), 300u);
    for (int j = 0; j < 13; ++j)
    {
        double mean = 0.0, square = 0.0;
        for (const auto& f : features)
        {
            ASSERT_EQ(f.size(), 13u);
            mean += f[j];
            square += f[j] * f[j];
        }
        EXPECT_NEAR(mean / 300.0, 0.0, 1e-4) << j;
        EXPECT_NEAR(square / 300.0, 1.0, 1e-3) << j;
    }

    AnalysisResult tiny;
    tiny.spectrum->resize(399);
    EXPECT_TRUE(matchFeatures(tiny).empty()) << "less than one frame";
}

TEST(LeadMatch, IdenticalTakesMapFrameToFrame)
{
    const auto take = patterned(0, 500, 2.5);
    const auto map = matchTimeMap(take, take);
    ASSERT_EQ(map.size(), 500u);
    for (size_t t = 0; t < map.size(); ++t)
        ASSERT_NEAR(map[t], 2.5 + 0.01 * static_cast<double>(t), 1e-9) << t;
}

/** Hand-made features: frame m of the lead is (0, 10 m, 0, ...), ten apart
    from its neighbours, so a frame matches only itself. */
std::vector<std::vector<float>> ramp(int frames)
{
    std::vector<std::vector<float>> f(static_cast<size_t>(frames), std::vector<float>(13, 0.0f));
    for (int m = 0; m < frames; ++m)
        f[static_cast<size_t>(m)][1] = 10.0f * static_cast<float>(m);
    return f;
}

// A double that sings the lead's material 70 ms late (content and timeline)
// or early; one placed later on the timeline with the same content, up to
// 34 frames followed and from 35 frames (past the alignment's validity
// limit) kept at its own time; and a double whose last frame repeats the
// one before while the lead moves on by less or more than the cost of a
// step, so that the alignment stays on the diagonal or takes the step.
TEST(LeadMatch, ShiftedDoubleMapsOntoTheLeadsMoments)
{
    struct Case
    {
        std::string name;
        std::vector<double> map;
        int from, to;                          ///< the frames checked
        std::function<double(int t)> expected; ///< the lead's time at frame t
        double within = 0.011;                 ///< s; about a frame where the takes are sung
    };
    std::vector<Case> cases;
    for (const int contentShift : { 7, -7 }) // double frame t sings lead frame t - shift
        cases.push_back({ "content " + std::to_string(contentShift) + " frames late",
                          matchTimeMap(patterned(-contentShift, 600, 1.0), patterned(0, 600, 1.0)), 60, 540,
                          [=](int t) { return 1.0 + 0.01 * (t - contentShift); } });
    for (const int frames : { 30, 34 })
        cases.push_back({ "placed " + std::to_string(frames) + " frames later, followed",
                          matchTimeMap(patterned(0, 600, 1.0 + 0.01 * frames), patterned(0, 600, 1.0)), 60, 540,
                          [](int t) { return 1.0 + 0.01 * t; } });
    cases.push_back({ "placed 35 frames later: past the limit, its own time",
                      matchTimeMap(patterned(0, 600, 1.35), patterned(0, 600, 1.0)), 60, 540,
                      [](int t) { return 1.35 + 0.01 * t; } });
    for (const int hundredths : { 29, 31 })
    {
        const float apart = 0.01f * static_cast<float>(hundredths);
        auto lead = ramp(100);
        auto dbl = lead;
        dbl[99] = dbl[98];
        lead[99][1] = lead[98][1] + apart;
        // On the diagonal every offset is 0; the step leaves the last frame
        // one behind, a third of a frame over the last three.
        const double last = apart < 0.3f ? 0.0 : -1.0 / 3.0;
        cases.push_back({ "the last frame repeated, the lead 0." + std::to_string(hundredths) + " apart",
                          matchTimeMap(dbl, 2.0, lead, 2.0), 99, 100, [=](int t) { return 2.0 + 0.01 * (t + last); },
                          0.001 });
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.map.size(), static_cast<size_t>(c.to));
        for (int t = c.from; t < c.to; ++t)
            ASSERT_NEAR(c.map[static_cast<size_t>(t)], c.expected(t), c.within) << "frame " << t;
    }
}

TEST(LeadMatch, NoMapWithoutEnoughOverlap)
{
    const auto lead = patterned(0, 100, 0.0);
    EXPECT_TRUE(matchTimeMap(patterned(0, 100, 1.4), lead).empty()) << "ten rows needed within the band";
    EXPECT_TRUE(matchTimeMap(AnalysisResult {}, lead).empty());
    EXPECT_EQ(matchTimeMap(patterned(0, 100, 1.3), lead).size(), 100u);
}

TEST(LeadMatch, MapTimeContinuesWithSlopeOneBeyondItsEnds)
{
    const std::vector<double> map { 5.0, 5.02, 5.03 };
    EXPECT_DOUBLE_EQ(mapTime(map, -0.5), 4.5);
    EXPECT_NEAR(mapTime(map, 0.005), 5.01, 1e-12);
    EXPECT_NEAR(mapTime(map, 0.015), 5.025, 1e-12);
    EXPECT_NEAR(mapTime(map, 0.05), 5.03 + 0.03, 1e-12);
}

TEST(LeadMatch, MedianFilterTakesTheUpperMedianOfVoicedValues)
{
    EXPECT_TRUE(medianFilter({}).empty());
    std::vector<double> x(30, 0.0);
    x[10] = 60.0;
    x[11] = 62.0;
    x[12] = 61.0;
    x[13] = 63.0;
    const auto m = medianFilter(x);
    EXPECT_EQ(m[0], 0.0) << "nothing voiced within 8";
    EXPECT_EQ(m[5], 62.0) << "upper median of 60 61 62 63";
    EXPECT_EQ(m[20], 63.0) << "only 63 lies within 8 of index 20";
    EXPECT_EQ(m[29], 0.0);
}

// A map that puts every moment 50 ms earlier on the lead.
std::vector<double> earlierMap(double offset, size_t frames)
{
    std::vector<double> map(frames);
    for (size_t t = 0; t < frames; ++t)
        map[t] = offset + 0.01 * static_cast<double>(t) - 0.05;
    return map;
}

TEST(LeadMatch, TightenMovesNotesByTheAmount)
{
    const std::vector<TimedNote> notes { { 1.0, 1.5, 1.02, 0.5 }, { 2.0, 2.4, 2.0, 0.4 } };
    const auto map = earlierMap(3.0, 400);
    for (double amount : { 0.0, 0.5, 1.0 })
    {
        const auto out = tighten(notes, map, 3.0, amount);
        ASSERT_EQ(out.notes.size(), 2u);
        EXPECT_NEAR(out.notes[0].start, 1.0 - 0.05 * amount, 1e-9) << amount;
        EXPECT_NEAR(out.notes[0].length, 0.5, 1e-9) << amount;
        EXPECT_NEAR(out.notes[1].start, 2.0 - 0.05 * amount, 1e-9) << amount;
        EXPECT_TRUE(out.changed) << "the first note leaves where it stood";
    }

    const auto same = tighten(notes, {}, 3.0, 1.0);
    EXPECT_FALSE(same.changed) << "no map: the notes stay as they stand";
    EXPECT_DOUBLE_EQ(same.notes[0].start, 1.02);
}

TEST(LeadMatch, TightenKeepsShortNotesAndResolvesOverlaps)
{
    // The map squeezes 1.0..1.1 towards one moment: the 40 ms note there would
    // become 20 ms long and keeps its times.
    std::vector<double> map(300);
    for (size_t t = 0; t < map.size(); ++t)
    {
        const double x = 0.01 * static_cast<double>(t);
        map[t] = x < 1.0 ? x : (x < 1.1 ? 1.0 + 0.5 * (x - 1.0) : x - 0.05);
    }
    const std::vector<TimedNote> notes {
        { 0.5, 1.02, 0.5, 0.52 },   // its end is pulled from 1.02 to 1.01
        { 1.04, 1.08, 1.04, 0.04 }, // would shrink to 20 ms: kept as it was
        { 1.1, 1.6, 1.1, 0.5 },
    };
    auto out = tighten(notes, map, 0.0, 1.0);
    ASSERT_TRUE(out.changed);
    ASSERT_EQ(out.notes.size(), 2u) << "the kept note, cut where the next now starts, is too short to stay";
    EXPECT_EQ(out.from, (std::vector<size_t> { 0, 2 }));
    EXPECT_NEAR(out.notes[0].start + out.notes[0].length, 1.01, 1e-9);
    EXPECT_NEAR(out.notes[1].start, 1.05, 1e-9);

    // Half way the short note shrinks to just 30 ms, which is allowed: it
    // moves, and the next (now at 1.075) no longer cuts it.
    out = tighten(notes, map, 0.0, 0.5);
    ASSERT_EQ(out.notes.size(), 3u);
    EXPECT_NEAR(out.notes[1].start, 1.03, 1e-9);
    EXPECT_NEAR(out.notes[1].length, 0.03, 1e-9);
    EXPECT_NEAR(out.notes[2].start, 1.075, 1e-9);
}
} // namespace leadmatchtest
