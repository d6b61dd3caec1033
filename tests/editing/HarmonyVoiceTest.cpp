#include "editing/HarmonyVoice.h"

#include "model/AnalysisResult.h"

#include <gtest/gtest.h>

namespace
{
AnalysisResult resultWith(std::initializer_list<std::pair<double, double>> startsAndLengths)
{
    AnalysisResult r;
    for (auto [start, length] : startsAndLengths)
        r.notes.push_back(voice::Note { .start = start, .length = length });
    return r;
}
} // namespace

TEST(HarmonyVoice, IntervalForNote)
{
    AnalysisResult r = resultWith({ { 1.0, 0.5 }, { 2.0, 0.5 }, { 3.0, 0.5 } });
    HarmonyVoice voice;
    voice.interval = 4;
    int interval = -99;

    EXPECT_FALSE(voice.intervalForNote(r, 3, interval)) << "past the last note";
    EXPECT_EQ(interval, -99) << "left alone on false";
    ASSERT_TRUE(voice.intervalForNote(r, 0, interval));
    EXPECT_EQ(interval, 4);

    voice.takenOut = { 2002 };
    EXPECT_FALSE(voice.intervalForNote(r, 1, interval)) << "taken out 2 ms away";
    voice.takenOut = { 2003 };
    EXPECT_TRUE(voice.intervalForNote(r, 1, interval)) << "3 ms away is another note";

    voice.noteIntervals = { { 998, -2 }, { 2003, 5 } };
    ASSERT_TRUE(voice.intervalForNote(r, 0, interval));
    EXPECT_EQ(interval, -2) << "own interval keyed 2 ms away";
    ASSERT_TRUE(voice.intervalForNote(r, 1, interval));
    EXPECT_EQ(interval, 4) << "own interval keyed 3 ms away does not apply";

    voice.noteIntervals = { { 2999, 1 }, { 3001, 3 } };
    ASSERT_TRUE(voice.intervalForNote(r, 2, interval));
    EXPECT_EQ(interval, 1) << "the smallest of several matching keys";

    // Spans hold [start, end) of the midpoint of the sung span.
    voice.noteIntervals.clear();
    voice.spans = { { 0.0, 1.25 }, { 3.25, 4.0 } };
    EXPECT_FALSE(voice.intervalForNote(r, 0, interval)) << "midpoint 1.25 is at a span's end";
    EXPECT_FALSE(voice.intervalForNote(r, 1, interval));
    EXPECT_TRUE(voice.intervalForNote(r, 2, interval)) << "midpoint 3.25 is at a span's start";

    // A moved note is keyed and placed by where it was sung.
    voice.spans.clear();
    voice.takenOut = { 1000 };
    r.sungStarts = { 1.0, 2.0, 3.0 };
    r.sungEnds = { 1.5, 2.5, 3.5 };
    r.notes[0].start = 1.8;
    EXPECT_FALSE(voice.intervalForNote(r, 0, interval));
}

TEST(HarmonyVoice, IntervalNames)
{
    const struct
    {
        int interval;
        const char* name;
    } cases[] = { { -7, "Octave below" }, { -6, "Below" },    { -5, "6th below" }, { -1, "2nd below" },
                  { 0, "Double" },        { 2, "3rd above" }, { 5, "6th above" },  { 6, "Above" },
                  { 7, "Octave above" },  { 12, "Above" },    { -9, "Below" } };
    for (const auto& c : cases)
        EXPECT_EQ(harmonyIntervalName(c.interval), c.name) << c.interval;
}
