#include "views/RollGeometry.h"
#include "views/RollGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
RollGeometry sized(float w = 1100.0f, float h = 620.0f)
{
    RollGeometry g;
    g.setSize(w, h);
    return g;
}

/** Steps the eased move to its end with a 60 Hz clock; the steps taken. */
int settle(RollGeometry& g, double& now)
{
    int steps = 0;
    while (g.animating() && steps < 1000)
    {
        now += 1000.0 / 60.0;
        g.step(now);
        ++steps;
    }
    return steps;
}
} // namespace

TEST(RollGeometry, PixelsAndTimesAndPitchesRoundTripAtEveryAllowedZoom)
{
    // The zoom limits and a middle value; times from the -1 s floor to the
    // end of a 3-minute take; pitches across the key range.
    for (const double pxPerSec : { 4.0, 80.0, 2000.0 })
        for (const float k : { 5.0f, 12.0f, 64.0f })
        {
            SCOPED_TRACE(testing::Message() << pxPerSec << " px/s, " << k << " px/semitone");
            auto g = sized(1100.0f, 5000.0f);
            g.setView({ 170.0, pxPerSec, 100.0, k });
            for (const double t : { -1.0, 0.0, 0.01, 179.99, 180.0 })
            {
                const float x = g.xOf(t);
                EXPECT_NEAR(g.timeAt(x), t, 1e-4);
                EXPECT_NEAR(g.xOf(g.timeAt(x)), x, 1e-3);
            }
            for (const double p : { 24.0, 60.5, 108.99 })
            {
                EXPECT_NEAR(g.pitchAt(g.yOf(p)), p, 1e-4);
                // A continuous pitch sits mid-row of its key.
                EXPECT_NEAR(g.yOf(p), g.rowTop(p) + k / 2.0f, 1e-3);
            }
            EXPECT_FLOAT_EQ(g.xOf(g.view().startSec), RollGeometry::keysWidth);
        }
}

TEST(RollGeometry, TopPitchStaysWithinTheKeyRange)
{
    auto g = sized(1100.0f, 620.0f);
    g.setView({ 0.0, 80.0, 200.0, 12.0f });
    EXPECT_EQ(g.view().topPitch, 109.0);
    g.setView({ 0.0, 80.0, 10.0, 12.0f });
    EXPECT_NEAR(g.view().topPitch, 24.0 + (620.0 - 26.0) / 12.0, 1e-9) << "the lowest row stays at key 24";

    // Taller than 85 rows: the top stays at 109 and rows below 24 show.
    auto tall = sized(1100.0f, 26.0f + 90.0f * 5.0f);
    tall.setView({ 0.0, 80.0, 60.0, 5.0f });
    EXPECT_EQ(tall.view().topPitch, 109.0);
    EXPECT_LT(tall.lowestRow(), 24);
}

TEST(RollGeometry, VisibleRangeIgnoresSpansThatCannotBeShown)
{
    auto g = sized();
    const RollView before = g.view();
    const struct
    {
        double a, b;
    } bad[] = { { 5.0, 5.0 }, { 6.0, 5.0 }, { 0.0, INFINITY }, { NAN, 3.0 } };
    for (const auto& c : bad)
    {
        EXPECT_FALSE(g.setVisibleRange(c.a, c.b));
        EXPECT_EQ(g.view(), before);
    }
    ASSERT_TRUE(g.setVisibleRange(10.0, 20.0));
    EXPECT_DOUBLE_EQ(g.view().startSec, 10.0);
    EXPECT_NEAR(g.endSec(), 20.0, 1e-9);
    EXPECT_FALSE(sized(56.0f, 620.0f).setVisibleRange(0.0, 1.0)) << "no note area";
}

TEST(RollGeometry, FitAllShowsAtLeastTwoSecondsAndAClampedRowHeight)
{
    auto g = sized(1100.0f, 620.0f);
    voice::Note n;
    n.start = 3.0;
    n.length = 0.2;
    n.key = 60;
    ASSERT_TRUE(g.fitAll({ n }, 1.5));
    EXPECT_NEAR(g.view().pxPerSec, (1100.0 - 56.0) / (2.0 * 1.04), 1e-9);
    EXPECT_NEAR(g.view().startSec, 3.0 + 1.5 - 0.04, 1e-9);
    EXPECT_FLOAT_EQ(g.view().pxPerSemitone, 22.0f) << "594 / 24 rows = 24.75, clamped to 22";
    EXPECT_NEAR(g.view().topPitch, 60.0 + 594.0 / 22.0 / 2.0, 1e-9) << "the key's row in the middle";
    EXPECT_FALSE(g.fitAll({}, 0.0));
}

TEST(RollGeometry, FitAllGivesTheKeysTwentyFourRowsOrTheirSpanAndEightWithinSixToTwentyTwoPixels)
{
    /** `count` notes cycling over the keys lo..hi, and `outliers` more on `outlier`. */
    const auto take = [](int count, int lo, int hi, int outliers = 0, int outlier = 0) {
        std::vector<voice::Note> notes;
        for (int i = 0; i < count + outliers; ++i)
        {
            voice::Note n;
            n.start = 0.5 * i;
            n.length = 0.4;
            n.key = i < count ? lo + i % (hi - lo + 1) : outlier;
            notes.push_back(n);
        }
        return notes;
    };
    const struct
    {
        const char* what;
        std::vector<voice::Note> notes;
        float height;
        float rowHeight;
    } cases[] = {
        { "13 keys: 24 rows", take(26, 55, 67), 506.0f, 20.0f },
        { "17 keys (a span of 16): still 24 rows", take(34, 52, 68), 506.0f, 20.0f },
        { "18 keys: their span and 8", take(36, 52, 69), 506.0f, 480.0f / 25.0f },
        { "30 keys, each twice: the 5th to 95th percentile (41 to 68) and 8", take(60, 40, 69), 596.0f,
          570.0f / 35.0f },
        { "a tall roll: 22 px at most", take(26, 55, 67), 900.0f, 22.0f },
        { "a low roll: 6 px at least", take(26, 55, 67), 110.0f, 6.0f },
        { "an octave error in one note of 40 is left out", take(40, 60, 64, 1, 84), 506.0f, 20.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto g = sized(1100.0f, c.height);
        ASSERT_TRUE(g.fitAll(c.notes, 0.0));
        EXPECT_FLOAT_EQ(g.view().pxPerSemitone, c.rowHeight);
        EXPECT_FALSE(g.rowsZoomedByHand() || g.timeZoomedByHand());
    }
}

TEST(RollGeometry, FitAllKeepsTheNotesClearOfTheControlsOverTheRollWhereThereIsRoom)
{
    // 13 keys from 55 to 67 in a roll whose top 64 px the tool pill covers.
    std::vector<voice::Note> notes;
    for (int i = 0; i < 26; ++i)
    {
        voice::Note n;
        n.start = 0.5 * i;
        n.length = 0.4;
        n.key = 55 + i % 13;
        notes.push_back(n);
    }
    for (const float height : { 180.0f, 338.0f, 506.0f, 756.0f })
    {
        SCOPED_TRACE(height);
        auto g = sized(1100.0f, height);
        g.setControlsFoot(64.0f);
        ASSERT_TRUE(g.fitAll(notes, 0.0));
        const float k = g.view().pxPerSemitone;
        EXPECT_FLOAT_EQ(k, std::clamp((height - 26.0f) / 24.0f, 6.0f, 22.0f)) << "the rows as fitted";
        EXPECT_GE(g.rowTop(67), 64.0f - 0.01f) << "the highest note below the pill";
        EXPECT_LE(g.rowTop(55) + k, height + 0.01f) << "the lowest above the foot";
    }
    // No room below the pill: inside the note area, below the ruler.
    auto low = sized(1100.0f, 110.0f);
    low.setControlsFoot(64.0f);
    ASSERT_TRUE(low.fitAll(notes, 0.0));
    EXPECT_GE(low.rowTop(67), RollGeometry::rulerHeight - 0.01f);
    EXPECT_LE(low.rowTop(55) + low.view().pxPerSemitone, 110.0f + 0.01f);
}

TEST(RollGeometry, FittedNotesKeepClearOfANoticeBesideThePillOnlyUnderItsColumnsAndWhereThereIsRoom)
{
    // A rising line of 13 keys over 13 s in a roll 1100 x 338: the pill
    // covers its top 64 px, a notice columns 400..900 down to 120 px.
    std::vector<voice::Note> notes;
    for (int i = 0; i < 13; ++i)
    {
        voice::Note n;
        n.start = i;
        n.length = 0.8;
        n.key = 55 + i;
        notes.push_back(n);
    }
    const auto under = [](const RollGeometry& g, const voice::Note& n, float left, float right, float foot) {
        const float x0 = g.xOf(n.start), x1 = g.xOf(n.start + n.length);
        return x1 > left && x0 < right && g.rowTop(n.key) < foot - 0.01f;
    };
    auto g = sized(1100.0f, 338.0f);
    g.setControlsFoot(64.0f);
    ASSERT_TRUE(g.fitAll(notes, 0.0));
    const double pillOnly = g.view().topPitch;
    bool coveredBefore = false;
    for (const auto& n : notes)
        coveredBefore = coveredBefore || under(g, n, 400.0f, 900.0f, 120.0f);
    ASSERT_TRUE(coveredBefore) << "the case: a note lay where the notice comes";

    EXPECT_TRUE(g.setCover(400.0f, 900.0f, 120.0f));
    EXPECT_FALSE(g.setCover(400.0f, 900.0f, 120.0f)) << "unchanged";
    ASSERT_TRUE(g.fitAll(notes, 0.0));
    for (const auto& n : notes)
    {
        EXPECT_FALSE(under(g, n, 400.0f, 900.0f, 120.0f)) << "key " << n.key << " under the notice";
        EXPECT_GE(g.rowTop(n.key), 64.0f - 0.01f) << "key " << n.key << " under the pill";
        EXPECT_LE(g.rowTop(n.key) + g.view().pxPerSemitone, 338.0f + 0.01f) << "key " << n.key << " below the foot";
    }
    // Only the notes under its columns count: the highest, right of it,
    // may stand higher than its foot.
    EXPECT_LT(g.rowTop(67), 120.0f);
    // Kept as the roll's room changes.
    g.setSize(1100.0f, 420.0f);
    std::vector<RollGeometry::NoteSpan> spans;
    for (const auto& n : notes)
        spans.push_back({ n.start, n.start + n.length, static_cast<double>(n.key) });
    g.keepNotesInView(spans);
    for (const auto& n : notes)
        EXPECT_FALSE(under(g, n, 400.0f, 900.0f, 120.0f)) << "key " << n.key << " under the notice, resized";

    // No room under a notice this low: clear of the pill as before.
    auto low = sized(1100.0f, 338.0f);
    low.setControlsFoot(64.0f);
    low.setCover(400.0f, 900.0f, 330.0f);
    ASSERT_TRUE(low.fitAll(notes, 0.0));
    EXPECT_DOUBLE_EQ(low.view().topPitch, pillOnly);
    // Taken away: as before.
    EXPECT_TRUE(g.setCover(0.0f, 0.0f, 0.0f));
    g.setSize(1100.0f, 338.0f);
    ASSERT_TRUE(g.fitAll(notes, 0.0));
    EXPECT_DOUBLE_EQ(g.view().topPitch, pillOnly);
}

TEST(RollGeometry, FittedRowsUnderANoticeStayAtSixPixelsAtLeast)
{
    // A rising line of 31 keys over 31 s in a roll 904 x 338 whose pill
    // covers its top 64 px and a notice columns 300..904 (over the highest
    // notes) down to `foot`. The fit gives 312 / (28 + 8) = 8.7 px rows
    // (the 5th to 95th percentile keys span 28).
    std::vector<voice::Note> notes;
    std::vector<RollGeometry::NoteSpan> spans;
    for (int i = 0; i < 31; ++i)
    {
        voice::Note n;
        n.start = i;
        n.length = 0.8;
        n.key = 45 + i;
        notes.push_back(n);
        spans.push_back({ n.start, n.start + n.length, static_cast<double>(n.key) });
    }
    const float fitted = 312.0f / 36.0f;
    const struct
    {
        const char* what;
        float foot;
        float rows;
        bool clearOfNotice;
        float gap = 0.0f; ///< of the foot, the margin under the notice itself
    } cases[] = {
        { "a notice the notes clear at 198 / 32 px rows: lowered to them", 140.0f, 198.0f / 32.0f, true },
        { "one they clear in 6 px rows, not with a row to spare (188 / 32 = 5.9 px): 6 px", 150.0f, 6.0f, true },
        { "one they clear in 6 px rows exactly (186 / 31): 6 px", 152.0f, 6.0f, true },
        { "one they would clear only at 185 / 31 = 5.97 px rows: the fit's rows, clear of the pill only", 153.0f,
          fitted, false },
        { "one they would clear only at 178 / 32 = 5.6 px rows: the fit's rows, clear of the pill only", 160.0f,
          fitted, false },
        { "4 px under a notice whose own foot they clear in 6 px rows (186 / 31): 6 px, the margin given up", 156.0f,
          6.0f, true, 4.0f },
        { "4 px under one they would clear only at 185 / 31 px rows: the fit's rows", 157.0f, fitted, false, 4.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto check = [&](const RollGeometry& g) {
            EXPECT_NEAR(g.view().pxPerSemitone, c.rows, 1e-4);
            EXPECT_GE(g.view().pxPerSemitone, RollGeometry::minFitPxPerSemitone);
            bool underNotice = false;
            for (const auto& n : notes)
            {
                const float top = g.rowTop(n.key);
                EXPECT_GE(top, 64.0f - 0.01f) << "key " << n.key << " under the pill";
                EXPECT_LE(top + g.view().pxPerSemitone, 338.0f + 0.01f) << "key " << n.key << " below the foot";
                underNotice = underNotice || (g.xOf(n.start + n.length) > 300.0f && top < c.foot - c.gap - 0.01f);
            }
            EXPECT_EQ(underNotice, !c.clearOfNotice);
        };
        auto g = sized(904.0f, 338.0f);
        g.setControlsFoot(64.0f);
        g.setCover(300.0f, 904.0f, c.foot, c.gap);
        ASSERT_TRUE(g.fitAll(notes, 0.0));
        check(g);
        // The same when the notice comes over a fitted roll.
        auto kept = sized(904.0f, 338.0f);
        kept.setControlsFoot(64.0f);
        ASSERT_TRUE(kept.fitAll(notes, 0.0));
        kept.setCover(300.0f, 904.0f, c.foot, c.gap);
        kept.keepNotesInView(spans);
        check(kept);
    }
}

TEST(RollGeometry, EasedTimeZoomKeepsTheAnchoredColumnOnItsTime)
{
    auto g = sized();
    g.setView({ 10.0, 80.0, 84.0, 12.0f });
    const float anchor = 400.0f;
    const double under = g.timeAt(anchor);
    double now = 1000.0;
    g.zoomTime(4.0, anchor, -100.0, now);
    ASSERT_TRUE(g.animating());
    int steps = 0;
    while (g.animating() && steps++ < 1000)
    {
        now += 1000.0 / 120.0;
        g.step(now);
        EXPECT_NEAR(g.timeAt(anchor), under, 1e-9) << "at step " << steps;
    }
    EXPECT_FALSE(g.animating());
    EXPECT_DOUBLE_EQ(g.view().pxPerSec, 320.0);
    EXPECT_EQ(g.view(), g.targetView());

    // Without a column: the playhead's when it is in view, else the middle.
    g.zoomTime(0.5, -1.0f, g.timeAt(700.0f), now);
    settle(g, now);
    EXPECT_NEAR(g.xOf(g.timeAt(700.0f)), 700.0f, 1e-3);
}

TEST(RollGeometry, AZoomOutNearTheStartStopsAtTheFloorAndItsTargetWithIt)
{
    // At 100 px/s from 0 s, zoomed out 4 times: around a column right of the
    // middle the start would go to about -25 s. The view stops at -1 s at
    // every step, and where it comes to rest so does its target (the
    // playhead's follow reads the target: one left at -25 s scrolled the
    // view with the playhead in its first fifth).
    struct Case
    {
        const char* name;
        float x;
        bool wheel;
    };
    const Case cases[] = {
        { "zoomed by the keys around a column", 900.0f, false },
        { "zoomed by the keys around the middle", -1.0f, false },
        { "Ctrl and a stepped wheel", 900.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto g = sized();
        g.setView({ 0.0, 100.0, 84.0, 12.0f });
        double now = 0.0;
        if (c.wheel)
            g.steppedWheel(c.x, 300.0f, 0.0f, static_cast<float>(std::log(0.25) / 1.5), true, false, false, now);
        else
            g.zoomTime(0.25, c.x, -100.0, now);
        for (int steps = 0; g.animating() && steps < 1000; ++steps)
        {
            now += 1000.0 / 60.0;
            g.step(now);
            ASSERT_GE(g.view().startSec, RollGeometry::earliestStartSec);
        }
        EXPECT_NEAR(g.view().pxPerSec, 25.0, 1e-6);
        EXPECT_DOUBLE_EQ(g.view().startSec, RollGeometry::earliestStartSec);
        EXPECT_DOUBLE_EQ(g.targetView().startSec, g.view().startSec);
    }
}

TEST(RollGeometry, MouseZoomAndScrollKeepThePointUnderTheMouse)
{
    // Every wheel and pinch path, by direct calls (X11 delivers no pinch and
    // no smooth wheel).
    struct Case
    {
        const char* name;
        bool smooth, command, alt, pinch;
        float x, y, dy;
    };
    const Case cases[] = {
        { "smooth wheel + Ctrl zooms time", true, true, false, false, 300.0f, 200.0f, 0.3f },
        { "smooth wheel on the ruler zooms time", true, false, false, false, 500.0f, 10.0f, -0.2f },
        { "smooth wheel + Alt zooms rows", true, false, true, false, 300.0f, 333.0f, 0.25f },
        { "smooth wheel on the keys zooms rows", true, false, false, false, 20.0f, 250.0f, -0.25f },
        { "stepped wheel + Ctrl", false, true, false, false, 777.0f, 300.0f, 0.2f },
        { "stepped wheel + Alt", false, false, true, false, 300.0f, 420.0f, 0.2f },
        { "pinch", false, false, false, true, 640.0f, 300.0f, 1.6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto g = sized();
        g.setView({ 20.0, 80.0, 90.0, 12.0f });
        const double t = g.timeAt(c.x);
        const double p = g.pitchAt(c.y);
        double now = 0.0;
        if (c.pinch)
            g.pinch(c.x, c.y, c.dy);
        else if (c.smooth)
            g.smoothWheel(c.x, c.y, 0.0f, c.dy, c.command, c.alt, false);
        else
            g.steppedWheel(c.x, c.y, 0.0f, c.dy, c.command, c.alt, false, now);
        settle(g, now);
        EXPECT_NE(g.view(), (RollView { 20.0, 80.0, 90.0, 12.0f })) << "the view changed";
        if (c.x >= RollGeometry::keysWidth)
        {
            EXPECT_NEAR(g.timeAt(c.x), t, 1e-6);
        }
        if (c.y >= RollGeometry::rulerHeight)
        {
            EXPECT_NEAR(g.pitchAt(c.y), p, 1e-4);
        }
    }
}

TEST(RollGeometry, QuickWheelStepsAtOnePlaceShareOneAnchor)
{
    auto g = sized();
    g.setView({ 0.0, 80.0, 84.0, 12.0f });
    const double under = g.timeAt(500.0f);
    double now = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        // Mid-move the view is half way: a new anchor taken here would drift.
        g.steppedWheel(500.0f + 0.5f * i, 100.0f, 0.0f, 0.2f, true, false, false, now);
        now += 16.0;
        g.step(now);
    }
    settle(g, now);
    EXPECT_NEAR(g.timeAt(500.0f), under, 1e-9);
    EXPECT_NEAR(g.view().pxPerSec, 80.0 * std::exp(3 * 0.2 * 1.5), 1e-4);

    // A step more than 1 px away anchors afresh, at its own column.
    g.steppedWheel(800.0f, 100.0f, 0.0f, 0.2f, true, false, false, now);
    const double at800 = g.timeAt(800.0f);
    settle(g, now);
    EXPECT_NEAR(g.timeAt(800.0f), at800, 1e-9);
}

TEST(RollGeometry, ShowNoteMovesOnlyForANoteOutOfView)
{
    auto g = sized();
    g.setView({ 0.0, 100.0, 80.0, 12.0f });
    double now = 0.0;
    // 1044 px = 10.44 s and 49.5 rows are shown.
    g.showNote(5.0, 70, now);
    settle(g, now);
    EXPECT_EQ(g.view(), (RollView { 0.0, 100.0, 80.0, 12.0f }));

    g.showNote(30.0, 40, now);
    settle(g, now);
    EXPECT_NEAR(g.view().startSec, 30.0 - 0.3 * 10.44, 1e-9);
    EXPECT_GE(g.rowTop(40), RollGeometry::rulerHeight);
    EXPECT_LE(g.rowTop(40) + 12.0f, 620.0f);
}

TEST(RollGeometry, GrabMovesTheViewWithThePointerAndKeepsTheStartFloor)
{
    auto g = sized();
    g.setView({ 5.0, 100.0, 90.0, 10.0f });
    const RollView down = g.view();
    g.grab(down, -200.0f, 30.0f);
    EXPECT_DOUBLE_EQ(g.view().startSec, 7.0);
    EXPECT_DOUBLE_EQ(g.view().topPitch, 93.0);
    g.grab(down, 2000.0f, 0.0f);
    EXPECT_DOUBLE_EQ(g.view().startSec, -1.0);
}

TEST(RollGrid, BarsOverASpanFromTheHeaderOrTheList)
{
    RollGrid grid;
    EXPECT_TRUE(barsInRange(grid, 0.0, 10.0).empty()) << "kind 0: no bars";
    grid.kind = 1;
    grid.originSec = 0.5;
    grid.beatSec = 0.5;
    grid.beatsPerBar = 4;
    const auto regular = barsInRange(grid, 2.6, 6.0);
    // k0 = floor(2.1 / 2) = 1, k1 = ceil(5.5 / 2) = 3: bars k = 0 .. 4.
    ASSERT_EQ(regular.size(), 5u);
    EXPECT_EQ(regular.front(), (RollGrid::Bar { 0.5, 2.0, 1, 4 }));
    EXPECT_EQ(regular.back(), (RollGrid::Bar { 8.5, 2.0, 5, 4 }));

    for (int i = 0; i < 10; ++i)
        grid.bars.push_back({ 2.0 * i, 2.0, i + 1, 3 });
    const auto listed = barsInRange(grid, 7.0, 11.0);
    // First bar after 7 s is at 8; two back is 4; up to the first after 11 (12).
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed.front().startSec, 4.0);
    EXPECT_EQ(listed.back().startSec, 12.0);
}

TEST(RollGrid, NarrowBarsAreThinnedAndPlainStepsAreWideEnough)
{
    const struct
    {
        double barPx;
        int mask;
    } masks[] = { { 34.0, 0 }, { 20.0, 1 }, { 4.0, 15 }, { 0.2, 255 } };
    for (const auto& c : masks)
        EXPECT_EQ(barThinningMask(c.barPx), c.mask) << c.barPx << " px";
    EXPECT_EQ(gridStepSec(700.0), 0.1);
    EXPECT_EQ(gridStepSec(80.0), 1.0);
    EXPECT_EQ(gridStepSec(4.0), 30.0);
    EXPECT_EQ(gridStepSec(1.0), 60.0);
}

TEST(RollGeometry, ZoomsOntoNotesAndTheSecondZGoesBack)
{
    auto g = sized();
    g.setView({ 0.0, 20.0, 100.0, 8.0f });
    const RollView before = g.view();
    const std::vector<RollGeometry::NoteSpan> notes { { 10.0, 10.5, 60.2 }, { 11.0, 12.0, 64.0 } };
    double now = 0.0;
    ASSERT_EQ(g.zoomToNotes(notes, now), RollGeometry::ZoomZ::in);
    settle(g, now);
    // 2 s x 1.16 across the note area; rows floor(60.2) .. 64 plus 6.
    EXPECT_NEAR(g.view().pxPerSec, (1100.0 - 56.0) / (2.0 * 1.16), 1e-9);
    EXPECT_FLOAT_EQ(g.view().pxPerSemitone, static_cast<float>(594.0 / 10.0));
    EXPECT_NEAR(g.view().startSec, 10.0 - 0.16, 1e-9);
    EXPECT_GT(g.rowTop(60), RollGeometry::rulerHeight);
    EXPECT_LT(g.rowTop(64) + g.view().pxPerSemitone, 620.0f);

    ASSERT_EQ(g.zoomToNotes(notes, now), RollGeometry::ZoomZ::back);
    settle(g, now);
    EXPECT_EQ(g.view(), before);

    // Z, a scroll, Z: the view is no longer what Z set, so a fresh zoom.
    g.zoomToNotes(notes, now);
    settle(g, now);
    g.steppedWheel(500.0f, 300.0f, 0.0f, 0.5f, false, false, true, now);
    settle(g, now);
    EXPECT_EQ(g.zoomToNotes(notes, now), RollGeometry::ZoomZ::in);
    EXPECT_EQ(g.zoomToNotes({}, now), RollGeometry::ZoomZ::none);
}

namespace
{
/** A take of `count` notes, one every 0.5 s, between keys lo and hi. */
std::vector<voice::Note> spread(int count, int lo, int hi)
{
    std::vector<voice::Note> notes;
    for (int i = 0; i < count; ++i)
    {
        voice::Note n;
        n.start = 0.5 * i;
        n.length = 0.4;
        n.key = lo + (i * 7) % (hi - lo + 1);
        n.pitch = n.key;
        notes.push_back(n);
    }
    return notes;
}

std::vector<RollGeometry::NoteSpan> spansOf(const std::vector<voice::Note>& notes, double offset)
{
    std::vector<RollGeometry::NoteSpan> spans;
    for (const auto& n : notes)
        spans.push_back({ n.start + offset, n.start + n.length + offset, n.pitch });
    return spans;
}

/** Every note of the time range shown has its whole box inside the note
    area, below `clearY` (the ruler's foot unless told). */
testing::AssertionResult notesInside(const RollGeometry& g, const std::vector<RollGeometry::NoteSpan>& notes,
                                     float clearY = RollGeometry::rulerHeight)
{
    const double t0 = g.view().startSec, t1 = g.endSec();
    int shown = 0;
    for (const auto& n : notes)
    {
        if (n.endSec <= t0 || n.startSec >= t1)
            continue;
        ++shown;
        const float top = g.rowTop(n.pitch), bottom = top + g.view().pxPerSemitone;
        if (top < clearY - 0.01f || bottom > g.height() + 0.01f)
            return testing::AssertionFailure() << "the note at " << n.startSec << " s on " << n.pitch << " spans y "
                                               << top << ".." << bottom << " of " << g.height();
    }
    if (shown == 0)
        return testing::AssertionFailure() << "no note shown";
    return testing::AssertionSuccess();
}
} // namespace

TEST(RollGeometry, AfterTheRollIsResizedTheNotesShownStayInside)
{
    // Fitted at one size, the roll gets another (the strips opened or
    // closed, a panel shown, the window resized): roll sizes of the window
    // at 960 x 480, 1100 x 620 and 1600 x 900 with and without the strips
    // and the words panel. The tool pill covers the top 64 px.
    const auto notes = spread(66, 50, 62);
    const auto spans = spansOf(notes, 0.7);
    const struct
    {
        float w0, h0, w1, h1;
    } cases[] = {
        { 1100, 520, 960, 110 }, { 960, 110, 1600, 756 },  { 1100, 520, 1100, 302 }, { 1600, 756, 700, 338 },
        { 800, 0, 1600, 470 },   { 1100, 302, 1100, 520 }, { 660, 338, 660, 180 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w0 << " x " << c.h0 << " to " << c.w1 << " x " << c.h1);
        auto g = sized(c.w0, c.h0);
        g.setControlsFoot(64.0f);
        g.fitAll(notes, 0.7);
        g.setSize(c.w1, c.h1);
        g.keepNotesInView(spans);
        // Not zoomed by hand: the whole take across the width, and the rows
        // fitted again as fitAll fits them (13 keys: 24 rows, 6 to 22 px).
        EXPECT_GE(g.xOf(spans.front().startSec), RollGeometry::keysWidth);
        EXPECT_NEAR(g.xOf(spans.back().endSec), c.w1, 0.03 * c.w1);
        const float k = g.view().pxPerSemitone;
        EXPECT_FLOAT_EQ(k, std::clamp((c.h1 - RollGeometry::rulerHeight) / 24.0f, 6.0f, 22.0f));
        // Below the pill wherever the 13 rows fit there.
        const bool room = 13.0f * k <= c.h1 - 64.0f;
        EXPECT_TRUE(notesInside(g, spans, room ? 64.0f : RollGeometry::rulerHeight)) << "rows of " << k << " px";
    }
}

TEST(RollGeometry, AfterAResizeWhatTheUserZoomedIsKept)
{
    const auto notes = spread(40, 55, 60);
    const auto spans = spansOf(notes, 0.0);
    double now = 0.0;

    // Rows zoomed by hand: their height stays; the notes are scrolled in.
    auto g = sized(1100.0f, 620.0f);
    g.fitAll(notes, 0.0);
    g.zoomPitch(0.5, now);
    settle(g, now);
    const float k = g.view().pxPerSemitone;
    g.setSize(1100.0f, 200.0f);
    g.keepNotesInView(spans);
    EXPECT_FLOAT_EQ(g.view().pxPerSemitone, k);
    EXPECT_TRUE(notesInside(g, spans));

    // Time zoomed by hand (the overview's range): the zoom and the start stay.
    g.setVisibleRange(5.0, 9.0);
    const RollView zoomed = g.view();
    g.setSize(1600.0f, 200.0f);
    g.keepNotesInView(spans);
    EXPECT_DOUBLE_EQ(g.view().pxPerSec, zoomed.pxPerSec);
    EXPECT_DOUBLE_EQ(g.view().startSec, zoomed.startSec);
    EXPECT_TRUE(notesInside(g, spans)) << "the notes of the range shown";

    // The range a long take opens on stays its seconds when the roll's
    // width changes (a panel shown as the take arrived left 8 of 12 s).
    g.setOpeningRange(5.0, 17.0);
    g.setSize(800.0f, 200.0f);
    g.keepNotesInView(spans);
    EXPECT_NEAR((800.0f - 56.0f) / g.view().pxPerSec, 12.0, 1e-9);
    EXPECT_DOUBLE_EQ(g.view().startSec, 5.0);
    g.zoomTime(2.0, 400.0f, 0.0, now);
    settle(g, now);
    const double zoomedPx = g.view().pxPerSec;
    g.setSize(1000.0f, 200.0f);
    g.keepNotesInView(spans);
    EXPECT_DOUBLE_EQ(g.view().pxPerSec, zoomedPx) << "zoomed since: the zoom is kept";
    g.setSize(1600.0f, 200.0f);
    g.setVisibleRange(5.0, 9.0);
    g.keepNotesInView(spans);

    // A move under way ends where it was heading before the notes are kept in.
    g.zoomPitch(2.0, now);
    const float heading = g.targetView().pxPerSemitone;
    g.setSize(1600.0f, 400.0f);
    g.keepNotesInView(spans);
    EXPECT_FALSE(g.animating());
    EXPECT_FLOAT_EQ(g.view().pxPerSemitone, heading);
    EXPECT_TRUE(notesInside(g, spans));

    // Fit all hands the rows back: the next resize fits them again.
    const auto zoomedView = g.keptView();
    g.fitAll(notes, 0.0);
    EXPECT_FALSE(g.rowsZoomedByHand());
    EXPECT_FALSE(g.timeZoomedByHand());

    // A kept view set back (a track switched back to) follows the roll's
    // room as it did: zoomed by hand it keeps its zoom, fitted it is fitted.
    const auto fittedView = g.keptView();
    g.restoreView(zoomedView);
    EXPECT_EQ(g.keptView(), zoomedView);
    g.setSize(1600.0f, 300.0f);
    g.keepNotesInView(spans);
    EXPECT_FLOAT_EQ(g.view().pxPerSemitone, zoomedView.view.pxPerSemitone);
    EXPECT_DOUBLE_EQ(g.view().pxPerSec, zoomedView.view.pxPerSec);
    g.restoreView(fittedView);
    g.setSize(1600.0f, 500.0f);
    g.keepNotesInView(spans);
    EXPECT_FLOAT_EQ(g.view().pxPerSemitone, (500.0f - 26.0f) / 24.0f);
}

TEST(RollGeometry, AWheelNotchScrollsTwoRowsAndTheRowsStopNearTheNotes)
{
    constexpr float notch = 50.0f / 256.0f; // JUCE's X11 wheel step
    for (const float k : { 12.0f, 19.0f, 40.0f })
    {
        SCOPED_TRACE(k);
        auto g = sized();
        g.setView({ 0.0, 80.0, 100.0, k });
        double now = 0.0;
        g.steppedWheel(500.0f, 300.0f, 0.0f, -notch, false, false, false, now);
        settle(g, now);
        EXPECT_NEAR(g.view().topPitch, 98.0, 1e-6) << "a notch down: two rows, whatever their height";
    }

    // Notes from 55 to 67: scrolling down stops an octave under the lowest,
    // up an octave over the highest.
    auto g = sized();
    g.setNoteRange(55.0, 67.0);
    g.setView({ 0.0, 80.0, 78.0, 19.0f });
    double now = 0.0;
    for (int i = 0; i < 60; ++i)
        g.steppedWheel(500.0f, 300.0f, 0.0f, -notch, false, false, false, now);
    settle(g, now);
    const double rows = (620.0 - 26.0) / 19.0;
    EXPECT_NEAR(g.view().topPitch - rows, 55.0 - 12.0, 1e-6);
    for (int i = 0; i < 60; ++i)
        g.steppedWheel(500.0f, 300.0f, 0.0f, notch, false, false, false, now);
    settle(g, now);
    EXPECT_NEAR(g.view().topPitch, 67.0 + 1.0 + 12.0, 1e-6);

    // More rows than the notes and their octaves: those stay in view.
    auto low = sized(1100.0f, 326.0f);
    low.setNoteRange(55.0, 67.0);
    low.setView({ 0.0, 80.0, 90.0, 5.0f });
    for (int i = 0; i < 60; ++i)
        low.steppedWheel(500.0f, 300.0f, 0.0f, notch, false, false, false, now);
    settle(low, now);
    EXPECT_NEAR(low.view().topPitch - 300.0 / 5.0, 43.0, 1e-6) << "the lowest row shown an octave under the notes";
    low.setView({ 0.0, 80.0, 95.0, 5.0f });
    low.grab(low.view(), 0.0f, 2000.0f);
    EXPECT_NEAR(low.view().topPitch, 103.0, 1e-6) << "a grab stops there too";

    // A view already past the limit is kept from going further, not pulled back.
    g.setView({ 0.0, 80.0, 105.0, 19.0f });
    g.steppedWheel(500.0f, 300.0f, 0.0f, notch, false, false, false, now);
    settle(g, now);
    EXPECT_NEAR(g.view().topPitch, 105.0, 1e-6);

    // Without notes the key range alone limits them.
    g.setNoteRange(1.0, 0.0);
    g.setView({ 0.0, 80.0, 40.0, 19.0f });
    for (int i = 0; i < 60; ++i)
        g.steppedWheel(500.0f, 300.0f, 0.0f, -notch, false, false, false, now);
    settle(g, now);
    EXPECT_NEAR(g.view().topPitch, 24.0 + rows, 1e-6);
}
