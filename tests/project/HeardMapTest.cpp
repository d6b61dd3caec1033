/*
 * Exercises a record of which parts of a recording have been heard, held at two resolutions: whole
 * seconds and slots of a hundredth of a second. Marking a range of samples fills both. keptRange
 * then picks the stretch to keep, and heardCompletely tells whether the slots under an interval
 * are filled. The heard start and end are separate state: markCaptured widens them as it marks,
 * while markHeard leaves them alone, so a test that uses it sets them by hand before calling
 * keptRange.
 */
#include "project/HeardMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr double kRate = 1000.0; // samples per second, so seconds read as thousands

// Cuts off any fraction of a sample. Inputs and expected values both pass through here, so exact
// comparison holds: 1900.25 s is sample 1900250 on either side.
int64_t at(double seconds)
{
    return static_cast<int64_t>(seconds * kRate);
}
} // namespace

TEST(HeardMap, KeptRangeIslands)
{
    using Range = std::pair<double, double>; // seconds
    struct Case
    {
        const char* name;
        Range heard;               // heardStart, heardEnd
        std::vector<Range> marked; // heard seconds, as sample ranges
        // The marker: the island holding this second wins even when another is larger. -1 means
        // there is no marker, and size decides.
        int64_t lastHeardSecond;
        Range kept;
    };
    // Heard seconds no more than 61 apart join into one island. Seconds 100 and 161 differ by 61
    // and give 100 to 162; 100 and 162 differ by 62 and split, and with one second each the later
    // island wins. The chosen island is then cut to the heard range, so 100 to 401 starts at 100.5
    // when hearing began there.
    const Case cases[] = {
        { "1200 s exactly is used whole", { 0, 1200 }, { { 10, 20 } }, -1, { 0, 1200 } },
        { "1200.01 s is narrowed", { 0, 1200.01 }, { { 10, 20 } }, -1, { 10, 20 } },
        { "nothing heard in a long range keeps the range", { 0, 3000 }, {}, -1, { 0, 3000 } },
        { "marker in the smaller island", { 0, 3000 }, { { 100, 400 }, { 1000, 1800 } }, 250, { 100, 400 } },
        { "no marker: the larger island", { 0, 3000 }, { { 100, 400 }, { 1000, 1800 } }, -1, { 1000, 1800 } },
        { "equal counts: the later island", { 0, 3000 }, { { 100, 400 }, { 1000, 1300 } }, -1, { 1000, 1300 } },
        { "61 s apart is one island", { 0, 3000 }, { { 100, 101 }, { 161, 162 } }, -1, { 100, 162 } },
        { "62 s apart are two", { 0, 3000 }, { { 100, 101 }, { 162, 163 } }, -1, { 162, 163 } },
        { "the marker island's end follows its later seconds",
          { 0, 3000 },
          { { 100, 101 }, { 150, 151 }, { 200, 201 }, { 2000, 2100 } },
          150,
          { 100, 201 } },
        { "kept within the heard range", { 100.5, 1900.25 }, { { 100, 401 }, { 1900, 1901 } }, -1, { 100.5, 401 } },
        { "ends at the heard end", { 0, 1900.25 }, { { 1000, 1901 } }, -1, { 1000, 1900.25 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeardMap map;
        for (const auto& [from, to] : c.marked)
            map.markHeard(at(from), at(to), false, kRate);
        map.heardStart = at(c.heard.first);
        map.heardEnd = at(c.heard.second);
        map.lastHeardSecond = c.lastHeardSecond;
        const auto [first, end] = map.keptRange(kRate);
        EXPECT_EQ(first, at(c.kept.first));
        EXPECT_EQ(end, at(c.kept.second));
    }
}

TEST(HeardMap, MarkHeardSecondsAndSlots)
{
    const double rate = 48000.0;
    HeardMap map;
    // [1 s, 2.01 s): seconds 1 and 2, slots 100..200.
    map.markHeard(48000, 96480, false, rate);
    struct Probe
    {
        int64_t second;
        bool heard;
    };
    // A second counts as heard once part of it is: only 480 samples of second 2 are marked here.
    for (const auto& p : { Probe { 0, false }, Probe { 1, true }, Probe { 2, true }, Probe { 3, false } })
        EXPECT_EQ(map.secondHeard(p.second), p.heard) << "second " << p.second;
    // A slot is 480 samples at this rate. The end is exclusive, so the last marked sample, 96479,
    // falls in slot 200 and slot 201 stays unset.
    for (const auto& p :
         { Probe { 99, false }, Probe { 100, true }, Probe { 163, true }, Probe { 200, true }, Probe { 201, false } })
        EXPECT_EQ(map.slotHeard(p.second), p.heard) << "slot " << p.second;
    EXPECT_EQ(map.heardStart.load(), -1) << "the caller sets the range";

    // clearFirst with an empty range only clears.
    map.lastHeardSecond = 2;
    map.markHeard(500, 500, true, rate);
    EXPECT_FALSE(map.secondHeard(1));
    EXPECT_FALSE(map.slotHeard(150));
    EXPECT_EQ(map.lastHeardSecond.load(), -1);

    // A negative start counts from 0; the last slot of the map is reachable,
    // nothing past it is written.
    map.markHeard(-4800, 4800, false, rate);
    EXPECT_TRUE(map.slotHeard(0));
    // Samples 0 to 4799 at 480 a slot fill slots 0 to 9.
    EXPECT_TRUE(map.slotHeard(9));
    map.markHeard(static_cast<int64_t>(10799.5 * rate), static_cast<int64_t>(10805.0 * rate), false, rate);
    EXPECT_TRUE(map.secondHeard(HeardMap::kSeconds - 1));
    EXPECT_TRUE(map.slotHeard(HeardMap::kSlots - 1));
}

TEST(HeardMap, HeardCompletelySlots)
{
    const double rate = 44100.0;
    struct Case
    {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> slots; // [first, end) slots marked
        double from, to;
        bool complete;
    };
    const int64_t last = HeardMap::kSlots - 1;
    // The interval's end is exclusive too: 1.0 to 4.0 s needs slots 100 to 399, so a missing slot
    // 250 alone fails it. An interval reaching beyond the map fails even when the slots up to its
    // end are filled.
    const Case cases[] = {
        { "1.0 to 1.005 s is slot 100 alone", { { 100, 101 } }, 1.0, 1.005, true },
        { "slot 100 missing", { { 99, 100 }, { 101, 102 } }, 1.0, 1.005, false },
        { "an empty interval is not heard", { { 0, 1000 } }, 2.0, 2.0, false },
        { "a reversed interval is not heard", { { 0, 1000 } }, 3.0, 2.0, false },
        { "a gap of one slot", { { 100, 250 }, { 251, 400 } }, 1.0, 4.0, false },
        { "whole", { { 100, 400 } }, 1.0, 4.0, true },
        { "a negative start counts from 0", { { 0, 50 } }, -2.0, 0.5, true },
        { "the last slot of the map", { { last, last + 1 } }, 10799.99, 10800.0, true },
        { "past the map's end", { { last - 100, last + 1 } }, 10799.0, 10800.5, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeardMap map;
        // One sample per slot: slot j starts at sample ceil(j * rate / 100).
        for (const auto& [first, end] : c.slots)
            map.markHeard(static_cast<int64_t>(std::ceil(first * rate / 100.0)),
                          static_cast<int64_t>(std::ceil(end * rate / 100.0)), false, rate);
        EXPECT_EQ(map.heardCompletely(c.from, c.to, rate), c.complete);
    }
    HeardMap map;
    map.markHeard(0, 44100, false, rate);
    EXPECT_FALSE(map.heardCompletely(0.0, 0.5, 0.0)) << "no rate, nothing heard";
}

TEST(HeardMap, MarkCapturedWidensTheRangeWhereChunksAre)
{
    // At this rate one sample is one slot, so sample numbers below serve as slot numbers.
    const double rate = 100.0;
    HeardMap map;
    // Samples 150..449: seconds 1..4; the chunk of second 3 is missing.
    map.markCaptured(150, 450, rate, [](int64_t s) { return s < 300 || s >= 400; });
    EXPECT_EQ(map.heardStart.load(), 150);
    EXPECT_EQ(map.heardEnd.load(), 450);
    EXPECT_TRUE(map.secondHeard(1));
    EXPECT_TRUE(map.secondHeard(2));
    EXPECT_FALSE(map.secondHeard(3));
    EXPECT_TRUE(map.secondHeard(4));
    EXPECT_EQ(map.lastHeardSecond.load(), 4);
    // Slots keep the exact edge although the whole of second 1 reads as heard.
    EXPECT_FALSE(map.slotHeard(149));
    EXPECT_TRUE(map.slotHeard(150));
    EXPECT_FALSE(map.slotHeard(350));
    EXPECT_TRUE(map.slotHeard(449));
    EXPECT_FALSE(map.slotHeard(450));

    // An earlier block lowers the start; the end only grows.
    map.markCaptured(50, 60, rate, [](int64_t) { return true; });
    EXPECT_EQ(map.heardStart.load(), 50);
    EXPECT_EQ(map.heardEnd.load(), 450);
    // The marker follows the latest block, not the highest second: samples 50 to 59 lie in second
    // 0, so it drops from 4 to 0.
    EXPECT_EQ(map.lastHeardSecond.load(), 0);
}
