/*
 * Pins down how bar grids are worked out from a track's tempo settings, from sung beats and from a
 * DAW tempo log, and how positions and lines are then read off them. The tests on sung material
 * share one made-up take, whose beats and notes are timed from its own start, so its offset of 10
 * s has to turn up in the expected timeline values. Bars laid from a tempo log become a grid
 * through gridOfBars, which then answers the same position and line queries as a regular grid.
 */
#include "project/BarGrid.h"
#include "project/ProjectState.h"

#include <gtest/gtest.h>

namespace
{
// Beats come every 0.6 s, which is 60 / 100 bpm, three to a bar with the downbeat at 0.9, so the
// beat at 0.3 is a pickup. The beats are filled in even when tempoFound is false, so code under
// test has to heed the flag and not just look for beats.
AnalysisResult sung(bool tempoFound)
{
    AnalysisResult r;
    r.offset = 10.0;
    voice::Note n;
    n.start = 0.7;
    n.length = 0.5;
    r.notes = { n };
    r.tempo = { 100.0, 3, 4, 0.9, tempoFound };
    for (int i = 0; i < 8; ++i)
        r.beats.push_back(0.3 + 0.6 * i);
    return r;
}
} // namespace

TEST(BarGrid, EachSourceGivesItsGrid)
{
    const auto withTempo = sung(true);
    const auto withoutTempo = sung(false);
    // The "host" row gives a host tempo of 0.0, so the track's 120 bpm sets the beat, and a beat
    // of a whole note lasts 60 / 120 * 4 = 2.0 s. The "fixed" row asks for 10 bpm but expects 3.0
    // s, the beat of 20 bpm. Origins are 10 + 0.9 from the downbeat, or 10 + 0.7 from the note's
    // start where no tempo was found.
    const struct
    {
        const char* what;
        TrackTempo track;
        bool valid;
        double origin, beat;
        int beats;
    } cases[] = {
        { "host", { 0, 0, 120.0, false, { true, 0.0, 7, 1, 2.0 }, &withTempo }, true, 2.0, 60.0 / 120.0 * 4.0, 7 },
        { "host in file mode", { 0, 0, 120.0, true, { true, 90.0, 4, 4, 0.0 }, &withTempo }, true, 10.9, 0.6, 3 },
        { "singing", { 1, 5, 120.0, false, {}, &withTempo }, true, 10.9, 0.6, 5 },
        { "singing without a tempo", { 1, 0, 120.0, false, {}, &withoutTempo }, false, 0.0, 0.5, 4 },
        { "fixed", { 2, 0, 10.0, false, {}, &withTempo }, true, 10.9, 3.0, 3 },
        { "fixed without a tempo", { 2, 0, 150.0, false, {}, &withoutTempo }, true, 10.7, 0.4, 4 },
        { "fixed without a take", { 2, 0, 150.0, false, {}, nullptr }, false, 0.0, 0.5, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto g = barGridWithoutLog(c.track);
        EXPECT_EQ(g.valid, c.valid);
        EXPECT_DOUBLE_EQ(g.origin, c.origin);
        EXPECT_DOUBLE_EQ(g.beatLength, c.beat);
        EXPECT_EQ(g.beatsPerBar, c.beats);
    }
}

TEST(BarGrid, BarsLieOnTheSungBeats)
{
    const auto r = sung(true); // beats 0.3, 0.9, ... 4.5; the downbeat 0.9 is beat 1
    // A beat count of 0 takes the three beats of the analysis, so bars start on beats -2, 1, 4 and
    // 7.
    const auto bars = barsFromBeats(r, 0);
    ASSERT_EQ(bars.size(), 4u);                            // the last starts on the last beat
    EXPECT_DOUBLE_EQ(bars[0].start, 10.0 + 0.3 - 0.6 * 2); // beat -2, extrapolated
    EXPECT_EQ(bars[0].number, 0);
    EXPECT_DOUBLE_EQ(bars[1].start, 10.9);
    EXPECT_EQ(bars[1].number, 1);
    EXPECT_DOUBLE_EQ(bars[2].length, 1.8);
    EXPECT_EQ(bars[2].beats, 3);

    // Two beats to a bar put the starts on beats -1, 1, 3, 5 and 7.
    EXPECT_EQ(barsFromBeats(r, 2).size(), 5u);
    auto few = r;
    // Three beats are too few to lay bars on, even with the tempo flagged as found.
    few.beats.resize(3);
    EXPECT_TRUE(barsFromBeats(few, 0).empty());
    EXPECT_TRUE(barsFromBeats(sung(false), 0).empty());
}

TEST(BarGrid, BarsLaidOverTheDawTempoLogCountFromQuarterZero)
{
    struct Expected
    {
        double start, length;
        int number, beats;
    };
    // At 120 bpm a quarter lasts 0.5 s. In the 3/4 row the change at quarter 10 falls two quarters
    // into bar 3, which began at quarter 8, so that bar lasts 1.0 s and bar 4 starts on the
    // change.
    const struct
    {
        const char* what;
        std::vector<TempoChange> log;
        std::vector<Expected> first; // the first bars laid, in order
    } cases[] = {
        { "4/4 from quarter 0", { { 0.0, 0.0, 120.0, 0.0, 4, 4 } }, { { 0.0, 2.0, 1, 4 }, { 2.0, 2.0, 2, 4 } } },
        { "quarter 8 at time 0 is bar 3",
          { { 0.0, 8.0, 120.0, 8.0, 4, 4 } },
          { { 0.0, 2.0, 3, 4 }, { 2.0, 2.0, 4, 4 } } },
        { "a first entry after 0 reaches back to 0 at its tempo",
          { { 2.0, 4.0, 120.0, 4.0, 4, 4 } },
          { { 0.0, 2.0, 1, 4 }, { 2.0, 2.0, 2, 4 } } },
        { "4/4 to 3/4: the bar before the change ends there",
          { { 0.0, 0.0, 120.0, 0.0, 4, 4 }, { 5.0, 10.0, 120.0, 10.0, 3, 4 } },
          { { 0.0, 2.0, 1, 4 }, { 2.0, 2.0, 2, 4 }, { 4.0, 1.0, 3, 4 }, { 5.0, 1.5, 4, 3 }, { 6.5, 1.5, 5, 3 } } },
        { "120 to 60 bpm on bar 3",
          { { 0.0, 0.0, 120.0, 0.0, 4, 4 }, { 4.0, 8.0, 60.0, 8.0, 4, 4 } },
          { { 0.0, 2.0, 1, 4 }, { 2.0, 2.0, 2, 4 }, { 4.0, 4.0, 3, 4 }, { 8.0, 4.0, 4, 4 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto bars = barsFromTempoLog(c.log, 30.0);
        ASSERT_GE(bars.size(), c.first.size());
        for (size_t i = 0; i < c.first.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(bars[i].start, c.first[i].start, 1e-9);
            EXPECT_NEAR(bars[i].length, c.first[i].length, 1e-9);
            EXPECT_EQ(bars[i].number, c.first[i].number);
            EXPECT_EQ(bars[i].beats, c.first[i].beats);
        }
        EXPECT_LE(bars.back().start, 30.0) << "no bar starts past the end asked for";
        // The slack of 4.0 s is the longest bar in the table, four quarters at 60 bpm.
        EXPECT_GT(bars.back().start + bars.back().length, 30.0 - 4.0) << "the bars reach the end";
    }
    EXPECT_TRUE(barsFromTempoLog({}, 30.0).empty());
}

TEST(BarGrid, PositionsAndLinesReadOffAnyGrid)
{
    BarGrid regular;
    regular.valid = true;
    regular.origin = 1.0;
    regular.beatLength = 0.5;
    regular.beatsPerBar = 3;
    const auto laid = gridOfBars(barsFromTempoLog({ { 0.0, 8.0, 120.0, 8.0, 4, 4 } }, 10.0));
    ASSERT_TRUE(laid.valid);
    EXPECT_DOUBLE_EQ(laid.origin, -4.0) << "bar 1 lies two bars before the first laid bar (bar 3)";
    EXPECT_DOUBLE_EQ(laid.beatLength, 0.5);

    // The beat counts from 0 and keeps its fraction: 2.75 is 1.75 s past the origin, one bar of
    // 1.5 s and half a beat. One beat before the origin is bar 0, beat 2, so the bar must round
    // down, not towards zero.
    const struct
    {
        const char* what;
        const BarGrid* grid;
        double t;
        bool found;
        int bar;
        double beat;
    } positions[] = {
        { "regular, at the origin", &regular, 1.0, true, 1, 0.0 },
        { "regular, inside bar 2", &regular, 2.75, true, 2, 0.5 },
        { "regular, before the origin", &regular, 0.5, true, 0, 2.0 },
        { "laid, inside bar 4", &laid, 3.0, true, 4, 2.0 },
        { "laid, before its first bar", &laid, -0.5, false, 0, 0.0 },
        { "invalid", nullptr, 1.0, false, 0, 0.0 },
    };
    const BarGrid invalid;
    for (const auto& c : positions)
    {
        SCOPED_TRACE(c.what);
        // The laid grid has no position at -0.5 although its origin is -4.0, because its bars only
        // begin at 0.0.
        const auto at = barPositionAt(c.grid != nullptr ? *c.grid : invalid, c.t);
        ASSERT_EQ(at.has_value(), c.found);
        if (at)
        {
            EXPECT_EQ(at->bar, c.bar);
            EXPECT_NEAR(at->beat, c.beat, 1e-9);
        }
    }

    // Lines count their beats from 1, unlike the positions above.
    const auto lines = gridLines(regular, 1.0, 2.6);
    ASSERT_EQ(lines.size(), 4u); // 1.0 bar 1, 1.5, 2.0, then 2.5 bar 2
    EXPECT_EQ(lines[0].beat, 1);
    EXPECT_EQ(lines[2].beat, 3);
    EXPECT_EQ(lines[3].bar, 2);
    EXPECT_EQ(lines[3].beat, 1);
    const auto laidLines = gridLines(laid, 1.9, 4.1);
    ASSERT_EQ(laidLines.size(), 5u); // 2.0 bar 4, 2.5, 3.0, 3.5, 4.0 bar 5
    EXPECT_EQ(laidLines.front().bar, 4);
    EXPECT_EQ(laidLines.back().bar, 5);
    // Without the limit, beats of 0.5 s would give about two billion lines here.
    EXPECT_EQ(gridLines(regular, 0.0, 1e9, 100).size(), 100u) << "a huge range stops at the limit";
    EXPECT_TRUE(gridLines(invalid, 0.0, 10.0).empty());
}
