#include "plugin/TempoMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <sys/resource.h>

namespace
{
using Entry = TempoMap::Entry;

Entry at(double time, double ppq, double bpm = 120.0, double barStart = 0.0, int numerator = 4, int denominator = 4)
{
    return { time, ppq, bpm, barStart, numerator, denominator };
}

/** The play head of a steady tempo and meter from a start point, one entry
    per block of blockSec. */
void play(TempoMap& map, double fromSec, double toSec, double fromPpq, double bpm, int numerator, int denominator,
          double barOriginPpq = 0.0, double blockSec = 512.0 / 48000.0)
{
    const double bar = numerator * 4.0 / denominator;
    for (double t = fromSec; t < toSec; t += blockSec)
    {
        const double ppq = fromPpq + (t - fromSec) * bpm / 60.0;
        const double barStart = barOriginPpq + std::floor((ppq - barOriginPpq) / bar) * bar;
        map.write(at(t, ppq, bpm, barStart, numerator, denominator));
    }
}
} // namespace

TEST(TempoMap, SlotIndex)
{
    struct Case
    {
        double time;
        int slot;
    };
    const Case cases[] = {
        { 0.0, 0 },
        { 0.1, 1 },
        { 0.3, 2 }, // 0.3 / 0.1 is 2.9999999999999996
        { 62.5, 625 },
        { 10799.95, 107999 },
        { 10800.0, -1 },
        { -0.0001, -1 },
        { std::numeric_limits<double>::quiet_NaN(), -1 },
        { std::numeric_limits<double>::infinity(), -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(TempoMap::slotIndex(c.time), c.slot);
    }
}

TEST(TempoMap, InvalidInputIsIgnored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        Entry e;
    };
    const Case cases[] = {
        { "negative time", at(-1.0, 0.0) },
        { "NaN time", at(nan, 0.0) },
        { "three hours", at(10800.0, 0.0) },
        { "bpm 0", at(1.0, 2.0, 0.0) },
        { "bpm 2000", at(1.0, 2.0, 2000.0) },
        { "NaN bpm", at(1.0, 2.0, nan) },
        { "infinite ppq", at(1.0, inf) },
        { "NaN bar start", at(1.0, 2.0, 120.0, nan) },
        { "meter 0/4", at(1.0, 2.0, 120.0, 0.0, 0, 4) },
        { "meter 65/4", at(1.0, 2.0, 120.0, 0.0, 65, 4) },
        { "meter 4/0", at(1.0, 2.0, 120.0, 0.0, 4, 0) },
        { "meter 4/65", at(1.0, 2.0, 120.0, 0.0, 4, 65) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempoMap map;
        map.write(c.e);
        EXPECT_EQ(map.writes.load(), 0);
        EXPECT_TRUE(map.entries().empty());
        EXPECT_TRUE(map.changes().empty());
    }

    TempoMap edges;
    edges.write(at(10799.95, 1.0, 1999.0, 0.0, 64, 64));
    edges.write(at(0.0, 0.0, 0.001, 0.0, 1, 1));
    EXPECT_EQ(edges.entries().size(), 2u);
}

TEST(TempoMap, SteadyPlayIsOneChange)
{
    TempoMap map;
    play(map, 0.0, 10.0, 0.0, 120.0, 4, 4);

    const auto entries = map.entries();
    ASSERT_EQ(entries.size(), 100u);
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(TempoMap::slotIndex(entries[i].time), (int)i);

    const auto changes = map.changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].time, 0.0);
    EXPECT_EQ(changes[0].bpm, 120.0);

    // Playing the same again rewrites nothing.
    const int writes = map.writes.load();
    play(map, 0.0, 10.0, 0.0, 120.0, 4, 4);
    EXPECT_EQ(map.writes.load(), writes);
}

TEST(TempoMap, TempoAndMeterChanges)
{
    {
        SCOPED_TRACE("120 to 90 bpm at 30 s");
        TempoMap map;
        play(map, 0.0, 30.0, 0.0, 120.0, 4, 4);
        play(map, 30.0, 40.0, 60.0, 90.0, 4, 4);
        const auto changes = map.changes();
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_NEAR(changes[1].time, 30.0, 1e-9);
        EXPECT_EQ(changes[1].bpm, 90.0);
        EXPECT_NEAR(changes[1].ppq, 60.0, 1e-9);
    }
    {
        SCOPED_TRACE("4/4 to 7/8 at bar 5, position continuous");
        TempoMap map;
        play(map, 0.0, 8.0, 0.0, 120.0, 4, 4);
        play(map, 8.0, 12.0, 16.0, 120.0, 7, 8, 16.0);
        const auto changes = map.changes();
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[1].numerator, 7);
        EXPECT_EQ(changes[1].denominator, 8);
        EXPECT_NEAR(changes[1].barStart, 16.0, 1e-9);
    }
    {
        SCOPED_TRACE("a bar grid shifted by half a bar");
        TempoMap map;
        play(map, 0.0, 4.0, 0.0, 120.0, 4, 4);
        play(map, 4.0, 8.0, 8.0, 120.0, 4, 4, 2.0);
        EXPECT_EQ(map.changes().size(), 2u);
    }
}

TEST(TempoMap, SlotKeepsItsFirstWriteUnlessThePlayHeadJumps)
{
    TempoMap map;
    map.write(at(1.00, 2.0));
    map.write(at(1.05, 2.1)); // continues: the slot keeps 1.00
    ASSERT_EQ(map.entries().size(), 1u);
    EXPECT_EQ(map.entries()[0].time, 1.00);
    EXPECT_EQ(map.entries()[0].ppq, 2.0);
    EXPECT_EQ(map.writes.load(), 1);

    map.write(at(1.08, 0.0)); // looped back within the window
    ASSERT_EQ(map.entries().size(), 1u);
    EXPECT_EQ(map.entries()[0].time, 1.08);
    EXPECT_EQ(map.entries()[0].ppq, 0.0);

    map.write(at(1.09, 0.02, 121.0)); // tempo change within the window
    EXPECT_EQ(map.entries()[0].bpm, 121.0);
    EXPECT_EQ(map.writes.load(), 3);

    // A position within 0.002 quarter note of the one the slot predicts
    // continues it; one further off is a move of the play head.
    const double predicted = 0.02 + 0.005 * 121.0 / 60.0;
    map.write(at(1.095, predicted + 0.0019, 121.0));
    EXPECT_EQ(map.writes.load(), 3);
    map.write(at(1.095, predicted + 0.0021, 121.0));
    EXPECT_EQ(map.writes.load(), 4);
    EXPECT_EQ(map.entries()[0].time, 1.095);
}

TEST(TempoMap, AReopenedProjectKeepsItsAnchorWhereTheDawCountsInTicks)
{
    // A DAW that keeps its timeline in ticks reports the beat position to
    // the nearest tick, off its sample clock by up to half a tick. A project
    // saved from where it first played, reopened and standing elsewhere in
    // the same 0.1 s (or played on from there) keeps the saved anchor, so an
    // untouched project saves the same tempo log.
    const auto inTicks = [](double ppq, int ticks) { return std::round(ppq * ticks) / ticks; };
    const struct
    {
        int ticks;
        double savedAt, standsAt;
    } cases[] = {
        { 1920, 0.099048, 0.006168 }, // first played 0.1 s in, reopened standing at the start
        { 960, 0.0002595, 0.010157 }, // rounded by nearly half a tick each, opposite ways
        { 1920, 12.30013, 12.35102 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ticks << " ticks, saved at " << c.savedAt << " s");
        TempoMap played;
        played.write(at(c.savedAt, inTicks(c.savedAt * 2.0, c.ticks)));
        const auto saved = played.changes();
        ASSERT_EQ(saved.size(), 1u);

        TempoMap reopened;
        for (const auto& e : saved)
            reopened.write(e);
        const double blockSec = 512.0 / 44100.0;
        for (double t = c.standsAt; t < c.standsAt + 1.0; t += blockSec)
            reopened.write(at(t, inTicks(t * 2.0, c.ticks)));
        const auto again = reopened.changes();
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].time, saved[0].time);
        EXPECT_EQ(again[0].ppq, saved[0].ppq);
    }
}

TEST(TempoMap, EmptyAndCleared)
{
    TempoMap map;
    EXPECT_TRUE(map.entries().empty());
    EXPECT_TRUE(map.changes().empty());

    play(map, 0.0, 2.0, 0.0, 100.0, 3, 4);
    ASSERT_FALSE(map.entries().empty());
    map.clear();
    EXPECT_EQ(map.writes.load(), 0);
    EXPECT_TRUE(map.entries().empty());

    map.write(at(5.0, 10.0, 90.0));
    ASSERT_EQ(map.entries().size(), 1u);
    EXPECT_EQ(map.entries()[0].bpm, 90.0);
}

/** Pages this thread has touched for the first time so far (minor faults). */
long pagesTouched()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Every processor makes a map (about 5 MB of slots); one that never hears a
// DAW's tempo, or is only cleared before a state without one is read, must
// not pay for all of it (zeroing it was a seventh of the app's start).
TEST(TempoMap, CostsNothingUntilWritten)
{
    // Under ThreadSanitizer every first access also touches the sanitizer's
    // shadow and its bookkeeping of each atomic: the pages counted are then
    // its as much as the map's (17 to 23 for the three writes below), so
    // only the other builds count them.
#if defined(__SANITIZE_THREAD__)
    constexpr bool countPages = false;
#elif defined(__has_feature)
    constexpr bool countPages = !__has_feature(thread_sanitizer);
#else
    constexpr bool countPages = true;
#endif
    const long before = pagesTouched();
    {
        TempoMap map;
        map.clear();
        EXPECT_TRUE(map.entries().empty());
        if (countPages)
            EXPECT_LT(pagesTouched() - before, 16) << "of about 1,270 pages";

        // Three writes far apart make three pages.
        const long written = pagesTouched();
        for (const double t : { 1.0, 3600.0, 7200.0 })
            map.write(at(t, t * 2.0));
        if (countPages)
            EXPECT_LT(pagesTouched() - written, 16);
        EXPECT_EQ(map.entries().size(), 3u);
    }
}

// Two writers (the audio thread and the state reader) and a reader at once:
// every entry read must be one whole write, never a mix of two.
TEST(TempoMap, ReadersNeverKeepATornSlot)
{
    TempoMap map;
    constexpr int slotsUsed = 4;
    constexpr int passes = 300;

    // Every field follows from k, so a mix of two writes shows.
    auto entryFor = [](int k) {
        const int slot = (k / 2) % slotsUsed; // both writers share every slot
        const double bpm = 60.0 + (k % 97);
        const double time = slot * 0.1 + 0.01;
        const double ppq = time * bpm / 60.0 + k;
        return at(time, ppq, bpm, ppq + 1000.0 * bpm, 1 + k % 13, 1 + (int)bpm % 16);
    };
    auto consistent = [](const Entry& e) {
        const double base = e.time * e.bpm / 60.0;
        const double k = std::round(e.ppq - base);
        return e.barStart == e.ppq + 1000.0 * e.bpm && e.numerator == 1 + (int)k % 13 &&
               e.denominator == 1 + (int)e.bpm % 16 && e.bpm == 60.0 + (double)((int)k % 97);
    };

    // The writers keep rewriting a few slots until the reader has looked
    // often enough; a copy that overlaps a write is then common.
    std::atomic<bool> stop { false };
    auto writer = [&](int offset) {
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            map.write(entryFor(offset + (i % 100000) * 2));
    };
    std::thread audio(writer, 0), stateReader(writer, 1);

    int bad = 0;
    for (int fullPasses = 0; fullPasses < passes;)
    {
        const auto list = map.entries();
        for (const auto& e : list)
            if (!consistent(e))
                ++bad;
        if (list.size() == (size_t)slotsUsed)
            ++fullPasses;
    }
    stop = true;
    audio.join();
    stateReader.join();

    EXPECT_EQ(bad, 0);
    EXPECT_EQ(map.entries().size(), (size_t)slotsUsed);
    for (const auto& e : map.entries())
        EXPECT_TRUE(consistent(e));
}
