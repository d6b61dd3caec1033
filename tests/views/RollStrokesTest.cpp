/*
 * Checks the arithmetic behind strokes on the roll: how far notes may be dragged, where a time
 * snaps, how a stroke's points become one value per 10 ms frame, which speed a height stands for
 * and where the readout goes. The functions get plain numbers and their results are compared, so
 * the tests share no state and need no order. Times are in seconds; painted edits are keyed by
 * note index.
 */
#include "views/RollStrokes.h"

#include <gtest/gtest.h>

namespace rollstrokestest
{
using namespace rollstrokes;

voice::Note note(double start, double length)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    return n;
}

TEST(RollStrokeRules, ShiftLimitsKeepTheTakeAndTheUnselectedNeighbours)
{
    // The notes cover 0.5 to 1.0, 1.2 to 1.7 and 2.0 to 2.5 s. A limit is a shift, not a position:
    // note 0 may move right by 1.7 - 0.03 - 1.0 = 0.67 s.
    const std::vector<voice::Note> notes = { note(0.5, 0.5), note(1.2, 0.5), note(2.0, 0.5) };
    struct Case
    {
        std::vector<int> selected;
        double lowest, highest;
    };
    const Case cases[] = {
        { { 0 }, -0.5, 0.67 },    // the take's start; the next note's end less 0.03 s
        { { 1 }, -0.67, 0.77 },   // the previous note's start + 0.03; the next's end - 0.03
        { { 2 }, -0.77, 0.5 },    // the take's end (3 s)
        { { 0, 1 }, -0.5, 0.77 }, // moved together: only the outer neighbours count
        { { 0, 1, 2 }, -0.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.selected));
        const auto [lo, hi] = shiftLimits(notes, c.selected, 3.0);
        EXPECT_NEAR(lo, c.lowest, 1e-9);
        EXPECT_NEAR(hi, c.highest, 1e-9);
    }
}

TEST(RollStrokeRules, SnapsToTheBarsBeatsOrTheRegularGrid)
{
    RollGrid none;
    EXPECT_EQ(snapToBeat(none, 1.23), 1.23) << "no bars, no snap";

    RollGrid regular;
    regular.kind = 1;
    regular.originSec = 0.1;
    regular.beatSec = 0.5;
    // Beats fall at 0.6, 1.1 and 1.6, so 1.3 goes to 1.1. A sixteenth is 0.125 s here: 1.3 lies
    // 9.6 of them after the origin, and the tenth is at 1.35.
    EXPECT_NEAR(snapToBeat(regular, 1.3), 1.1, 1e-9);
    EXPECT_NEAR(snapToSixteenth(regular, 1.3), 1.35, 1e-9);

    RollGrid listed = regular;
    // The regular fields stay set, yet the listed bars win: the regular grid would take 0.74 to
    // 0.6, not 0.5.
    listed.bars = { { 0.0, 2.0, 1, 4 }, { 2.0, 1.5, 2, 3 } };
    EXPECT_NEAR(snapToBeat(listed, 0.74), 0.5, 1e-9);
    EXPECT_NEAR(snapToBeat(listed, 2.7), 2.5, 1e-9) << "a 3-beat bar of 1.5 s has 0.5 s beats";
    EXPECT_NEAR(snapToSixteenth(listed, 2.1), 2.125, 1e-9);
}

TEST(RollStrokeRules, RasterisingFillsEveryFrameInEitherDirection)
{
    // The ends are frames 10 and 14, so five frames come out, and frame 12, halfway, gets 62.
    const auto forward = rasterise({ { 0.10, 60.0 }, { 0.14, 64.0 } });
    const auto backward = rasterise({ { 0.14, 64.0 }, { 0.10, 60.0 } });
    EXPECT_EQ(forward, backward);
    ASSERT_EQ(forward.size(), 5u);
    EXPECT_DOUBLE_EQ(forward.at(12), 62.0);
    EXPECT_DOUBLE_EQ(rasterise({ { 0.10, 60.0 }, { 0.101, 61.0 } }).at(10), 61.0) << "same frame: the newer value";
}

TEST(RollStrokeRules, TheSpeedStripAndItsValues)
{
    EXPECT_NEAR(speedStripHeight(260.0f), 51.48f, 1e-3f);
    EXPECT_EQ(speedStripHeight(180.0f), 50.0f);
    EXPECT_EQ(speedStripHeight(600.0f), 90.0f);
    // A 600 px roll: the strip runs from 510 to 600.
    EXPECT_EQ(speedAt(100.0f, 600.0f, false), 0.0) << "above the strip: instant";
    EXPECT_EQ(speedAt(700.0f, 600.0f, false), 400.0);
    // This height is 137/400 of the way down the strip, y = 540.825. With the last argument true
    // the same height is rounded to 150.
    EXPECT_NEAR(speedAt(510.0f + 90.0f * 137.0f / 400.0f, 600.0f, false), 137.0, 1e-3);
    EXPECT_EQ(speedAt(510.0f + 90.0f * 137.0f / 400.0f, 600.0f, true), 150.0);
}

TEST(RollStrokeRules, ASpeedStrokeOnlyTouchesTheNotesItCrosses)
{
    const std::vector<voice::Note> notes = { note(0.5, 0.5), note(1.2, 0.5) };
    NoteEdit kept;
    kept.cents = 30.0;
    // The stroke covers frames 55 to 60, six values, all inside note 0. Note 1 already had an
    // edit, which must come back unchanged.
    const auto out = paintCurve({ { 1, kept } }, notes, { { 0.55, 100.0 }, { 0.60, 200.0 } }, false, Curve::speed);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.at(0).speedStart, 55);
    EXPECT_EQ(out.at(0).speedLine.size(), 6u);
    EXPECT_TRUE(out.at(0).penLine.empty());
    EXPECT_EQ(out.at(1), kept);
}
} // namespace rollstrokestest

namespace rollstrokestest
{
TEST(RollStrokeRules, TheReadoutStandsOverTheItemWithinTheRoll)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<float> item;
        juce::Rectangle<float> box;
    };
    // Above the note the box's top is 100 - 6 - 24 = 70. For the note at 50 that would be 20, so
    // it goes below, at 50 + 10 + 6 = 66.
    const Case cases[] = {
        { "above the note", { 200, 100, 40, 10 }, { 200, 70, 150, 24 } },
        { "near the top: below the note", { 200, 50, 40, 10 }, { 200, 66, 150, 24 } },
        { "near the right edge: ends 2 px before it", { 700, 100, 40, 10 }, { 648, 70, 150, 24 } },
        { "starting under the keys: at 58", { 30, 100, 40, 10 }, { 58, 70, 150, 24 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readoutBox(c.item, 150.0f, 800.0f), c.box);
    }
}
} // namespace rollstrokestest
