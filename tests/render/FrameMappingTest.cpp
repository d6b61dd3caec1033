#include "render/RetunerCore.h"

#include "model/AnalysisResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace voice::retune;

namespace
{
voice::Note note(double start, double length)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    n.pitch = 60.0;
    return n;
}

// A take of `seconds` whose f0 is fully voiced and different in every frame
// (100 Hz + 1 Hz per frame), so a frame's pitch tells where it came from.
AnalysisResult rampTake(double seconds)
{
    AnalysisResult r;
    r.length = seconds;
    const size_t frames = static_cast<size_t>(std::lround(seconds / 0.01)) + 1;
    for (size_t k = 0; k < frames; ++k)
        r.f0.push_back(100.0f + static_cast<float>(k));
    return r;
}
} // namespace

TEST(TimeAnchors, NoMovedNoteMeansNoAnchors)
{
    AnalysisResult r = rampTake(4.0);
    r.notes = { note(1.0, 0.5), note(2.0, 0.5) };
    EXPECT_TRUE(RetunerCore::timeAnchors(r).empty()) << "sung spans empty: as sung";

    r.sungStarts = { 1.0, 2.0 + 5e-7 };
    r.sungEnds = { 1.5, 2.5 };
    EXPECT_TRUE(RetunerCore::timeAnchors(r).empty()) << "moves of 1e-6 s or less do not count";
    EXPECT_TRUE(RetunerCore::sourceTimes(r, 100).empty());

    r.sungStarts = { 1.0 };
    EXPECT_TRUE(RetunerCore::timeAnchors(r).empty()) << "not one sung start per note";

    // With no anchors the pitch is the take's own line.
    const std::vector<double> pitch = RetunerCore::framePitch(r, 401);
    ASSERT_EQ(pitch.size(), 401u);
    for (size_t k = 0; k < pitch.size(); ++k)
        ASSERT_DOUBLE_EQ(pitch[k], 100.0 + static_cast<double>(k)) << k;
}

TEST(TimeAnchors, NoteMovedHalfASecondLater)
{
    AnalysisResult r = rampTake(4.0);
    r.notes = { note(2.0, 0.5) };
    r.sungStarts = { 1.5 };
    r.sungEnds = { 2.0 };

    const std::vector<Anchor> anchors = RetunerCore::timeAnchors(r);
    ASSERT_EQ(anchors.size(), 3u);
    EXPECT_EQ(anchors[0], Anchor(2.0, 1.5));
    EXPECT_EQ(anchors[1], Anchor(2.5, 2.0));
    EXPECT_EQ(anchors[2], Anchor(4.0, 4.0));

    const std::vector<double> src = RetunerCore::sourceTimes(r, 500);
    ASSERT_EQ(src.size(), 500u);
    EXPECT_NEAR(src[0], -0.5, 1e-12) << "before the first anchor: its offset";
    EXPECT_NEAR(src[100], 0.5, 1e-12);
    EXPECT_NEAR(src[220], 1.7, 1e-12) << "inside the moved note";
    EXPECT_NEAR(src[325], 3.0, 1e-12) << "between the note's end and the take's end";
    EXPECT_NEAR(src[450], 4.5, 1e-12) << "after the take's end: itself";

    const std::vector<double> pitch = RetunerCore::framePitch(r, 401);
    EXPECT_EQ(pitch[10], 0.0) << "source before the take: unvoiced";
    EXPECT_EQ(pitch[49], 0.0);
    EXPECT_DOUBLE_EQ(pitch[50], 100.0) << "source time 0";
    EXPECT_DOUBLE_EQ(pitch[220], 100.0 + 170.0) << "the moved note sings what was sung 0.5 s earlier";
    EXPECT_DOUBLE_EQ(pitch[400], 100.0 + 400.0);
}

TEST(TimeAnchors, CoincidingAndCrossingAnchorsAreDropped)
{
    AnalysisResult r = rampTake(10.0);
    // Note 1 was moved before note 0's end and onto note 0's sung end.
    r.notes = { note(1.0, 1.0), note(1.5, 1.0) };
    r.sungStarts = { 1.0, 3.0 };
    r.sungEnds = { 2.0, 2.0 };
    const std::vector<Anchor> anchors = RetunerCore::timeAnchors(r);
    // Sorted: (1,1) (1.5,3) (2,2) (2.5,2) (10,10); (2,2) and (2.5,2) go back
    // or stand still in source time.
    const std::vector<Anchor> expected = { { 1.0, 1.0 }, { 1.5, 3.0 }, { 10.0, 10.0 } };
    EXPECT_EQ(anchors, expected);
    for (size_t i = 1; i < anchors.size(); ++i)
    {
        EXPECT_GT(anchors[i].first - anchors[i - 1].first, 1e-9);
        EXPECT_GT(anchors[i].second - anchors[i - 1].second, 1e-9);
    }

    // Equal current times keep their order: the first one stays.
    r.notes = { note(1.0, 1.0), note(2.0, 1.0) };
    r.sungStarts = { 1.0, 2.5 };
    r.sungEnds = { 2.2, 3.0 };
    const std::vector<Anchor> tie = RetunerCore::timeAnchors(r);
    ASSERT_GE(tie.size(), 3u);
    EXPECT_EQ(tie[1], Anchor(2.0, 2.2));
}

TEST(FramePitch, AnalysisGridIsBroughtToTheRenderGrid)
{
    AnalysisResult r;
    r.f0 = { 200, 210, 220, 230, 240, 250 };
    r.f0Hop = 0.02;
    r.f0Start = 0.005;
    const std::vector<double> pitch = RetunerCore::framePitch(r, 14);
    // Frame i reads f0[round((0.01 i - 0.005) / 0.02)].
    const double expected[] = { 200, 200, 210, 210, 220, 220, 230, 230, 240, 240, 250, 250, 0, 0 };
    for (size_t i = 0; i < 14; ++i)
        EXPECT_DOUBLE_EQ(pitch[i], expected[i]) << i;

    r.f0Hop = 0.0; // taken as 0.01
    r.f0Start = 0.0;
    const std::vector<double> same = RetunerCore::framePitch(r, 6);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(same[i], r.f0[i]) << i;
}
