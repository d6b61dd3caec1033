#include "render/EarlyPiece.h"

#include <gtest/gtest.h>

namespace
{
// A segment of output frames 100..700 of an 800-frame take, voiced at 200 Hz
// except where `pauses` say.
RenderSegment wideSegment()
{
    RenderSegment s;
    s.first = 100;
    s.end = 700;
    s.targetHz.assign(600, 220.0);
    s.vibratoKeep.assign(600, 1.0);
    s.formantShift.assign(600, 0.0);
    s.levelChange.assign(600, 0.0);
    s.edited.assign(600, 1);
    return s;
}
} // namespace

// Which frames render early: the run whose curves differ from the heard ones
// (or are not known), widened to the middle of the nearest pause within reach
// (else by 200 ms), and nothing when that is more than half the segment or
// nothing changed.
TEST(EarlyRange, FollowsTheChangedFramesToThePauses)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> pauses; // unvoiced frame runs
        std::pair<int64_t, int64_t> changed;             // frames whose heard curves differ
        bool unknown;                                    // heard key 0 there, not another key
        std::pair<int64_t, int64_t> expected;
    };
    const Case cases[] = {
        { "pauses on both sides", { { 270, 283 }, { 350, 363 } }, { 300, 340 }, true, { 276, 356 } },
        { "no pause within reach", {}, { 300, 340 }, false, { 280, 359 } },
        { "a pause beyond reach", { { 230, 250 } }, { 300, 340 }, false, { 280, 359 } },
        { "at the segment's edge", {}, { 100, 130 }, false, { 100, 149 } },
        { "most of the segment", {}, { 150, 600 }, false, { 0, 0 } },
        { "nothing changed", {}, { 0, 0 }, false, { 0, 0 } },
    };
    const RenderSegment segment = wideSegment();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<double> sourceHz(800, 200.0);
        for (const auto& [a, b] : c.pauses)
            for (int64_t f = a; f < b; ++f)
                sourceHz[(size_t)f] = 0.0;
        std::vector<uint64_t> heard(800, 0);
        for (int64_t f = segment.first; f < segment.end; ++f)
        {
            const uint64_t key = curveKey(segment, (size_t)(f - segment.first));
            const bool differs = f >= c.changed.first && f < c.changed.second;
            heard[(size_t)f] = !differs ? key : c.unknown ? 0 : key + 1;
        }
        const auto range = earlyRange(segment, heard, sourceHz);
        EXPECT_EQ(range.first, c.expected.first);
        EXPECT_EQ(range.second, c.expected.second);
    }
}

// Every curve and the change flag take part in the key.
TEST(EarlyRange, CurveKeysSeeEveryCurve)
{
    const RenderSegment base = wideSegment();
    const uint64_t key = curveKey(base, 10);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(key, curveKey(wideSegment(), 10));
    for (int which = 0; which < 5; ++which)
    {
        SCOPED_TRACE(which);
        RenderSegment s = wideSegment();
        switch (which)
        {
        case 0: s.targetHz[10] = 221.0; break;
        case 1: s.vibratoKeep[10] = 0.5; break;
        case 2: s.formantShift[10] = 1.0; break;
        case 3: s.levelChange[10] = -3.0; break;
        default: s.edited[10] = 0; break;
        }
        EXPECT_NE(curveKey(s, 10), key);
        EXPECT_EQ(curveKey(s, 11), key) << "another frame's key is its own";
    }
}
