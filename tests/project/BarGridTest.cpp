#include "project/BarGrid.h"

#include <gtest/gtest.h>

namespace
{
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
    const auto bars = barsFromBeats(r, 0);
    ASSERT_EQ(bars.size(), 4u);                            // the last starts on the last beat
    EXPECT_DOUBLE_EQ(bars[0].start, 10.0 + 0.3 - 0.6 * 2); // beat -2, extrapolated
    EXPECT_EQ(bars[0].number, 0);
    EXPECT_DOUBLE_EQ(bars[1].start, 10.9);
    EXPECT_EQ(bars[1].number, 1);
    EXPECT_DOUBLE_EQ(bars[2].length, 1.8);
    EXPECT_EQ(bars[2].beats, 3);

    EXPECT_EQ(barsFromBeats(r, 2).size(), 5u);
    auto few = r;
    few.beats.resize(3);
    EXPECT_TRUE(barsFromBeats(few, 0).empty());
    EXPECT_TRUE(barsFromBeats(sung(false), 0).empty());
}
