#include "voicelib/notes/KeyTempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

using voice::Note;

Note note(double start, double length, int key = 60, int velocity = 80)
{
    Note n;
    n.start = start;
    n.length = length;
    n.key = key;
    n.pitch = key;
    n.velocity = velocity;
    return n;
}

// `count` notes of `length` s every `every` s from `first`.
std::vector<Note> regular(size_t count, double every, double length, double first = 0.0)
{
    std::vector<Note> notes;
    for (size_t i = 0; i < count; ++i)
        notes.push_back(note(first + every * static_cast<double>(i), length));
    return notes;
}

TEST(EstimateKey, Table)
{
    auto withKeys = [](std::initializer_list<int> keys, double length) {
        std::vector<Note> notes;
        double t = 0;
        for (int k : keys)
        {
            notes.push_back(note(t, length, k));
            t += length;
        }
        return notes;
    };
    struct Case
    {
        const char* name;
        std::vector<Note> notes;
        std::optional<voice::Key> key;
    };
    const std::vector<Case> cases {
        { "three notes", withKeys({ 60, 64, 67 }, 1.0), std::nullopt },
        { "under one second", withKeys({ 60, 64, 67, 72 }, 0.2), std::nullopt },
        { "C E G C", withKeys({ 60, 64, 67, 72 }, 0.5), voice::Key { 0, false } },
        { "a quarter second each is enough", withKeys({ 60, 64, 67, 72 }, 0.25), voice::Key { 0, false } },
        { "D major scale", withKeys({ 62, 64, 66, 67, 69, 71, 73, 74, 62, 69 }, 0.5), voice::Key { 2, false } },
        { "A minor triad", withKeys({ 57, 60, 64, 57, 69, 64 }, 0.5), voice::Key { 9, true } },
        { "negative keys count by pitch class", withKeys({ -12, -8, -5, 0 }, 0.5), voice::Key { 0, false } },
        { "flat histogram is C major", withKeys({ 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71 }, 0.5),
          voice::Key { 0, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto key = voice::estimateKey(c.notes);
        ASSERT_EQ(key.has_value(), c.key.has_value());
        if (key)
        {
            EXPECT_EQ(key->root, c.key->root);
            EXPECT_EQ(key->minor, c.key->minor);
        }
    }
}

TEST(EstimateTempo, RegularOnsets)
{
    const auto tempo = voice::estimateTempo(regular(8, 0.5, 0.4));
    ASSERT_TRUE(tempo.has_value());
    EXPECT_NEAR(tempo->bpm, 120.0, 0.01);
    EXPECT_EQ(tempo->beatUnit, 4);
    EXPECT_EQ(tempo->beatsPerBar, 4);
    EXPECT_FALSE(voice::estimateTempo(regular(7, 0.5, 0.4)).has_value());

    const auto slower = voice::estimateTempo(regular(12, 0.6, 0.5, 1.3));
    ASSERT_TRUE(slower.has_value());
    EXPECT_NEAR(slower->bpm, 100.0, 0.01);
    // The downbeat lies on the grid of the onsets.
    const double beats = (slower->downbeat - 1.3) / 0.6;
    EXPECT_NEAR(beats, std::round(beats), 1e-3);
}

TEST(EstimateTempo, IrregularOnsetsGiveNone)
{
    const double starts[] = { 0.0, 0.37, 1.12, 1.29, 2.05, 2.71, 2.93, 3.88, 4.21, 5.07, 5.33, 6.41 };
    std::vector<Note> notes;
    for (double s : starts)
        notes.push_back(note(s, 0.15));
    EXPECT_FALSE(voice::estimateTempo(notes).has_value());
}

// Sixteen onsets at uneven steps whose phases agree at best 0.35 of the way
// (at 178.75 BPM), the first note `firstLength` s long: 0.46 s brings the
// best coherence just over 0.35, 0.45 s leaves it just under.
std::vector<Note> barelyRegular(double firstLength)
{
    const double starts[] = { 0.0, 0.37, 1.08, 1.45, 1.68, 1.91, 2.38, 2.69,
                              3.0, 3.23, 4.06, 4.65, 4.88, 5.11, 5.34, 6.17 };
    std::vector<Note> notes;
    for (double s : starts)
        notes.push_back(note(s, s == 0.0 ? firstLength : 0.2));
    return notes;
}

TEST(FallbackTempo, FoldsIntoSeventyToOneFifty)
{
    struct Case
    {
        const char* name;
        std::vector<Note> notes;
        std::optional<double> bpm;
    };
    const Case cases[] = {
        { "every second", regular(10, 1.0, 0.1, 0.2), 120 },
        { "every third of a second", regular(10, 1.0 / 3.0, 0.1, 0.2), 90 },
        { "every 0.6 s", regular(10, 0.6, 0.1, 0.2), 100 },
        { "four notes", regular(4, 0.5, 0.1), std::nullopt },
        { "a best coherence of 0.3501: 178.75 BPM folds to 89", barelyRegular(0.46), 89 },
        { "a best coherence of 0.3495", barelyRegular(0.45), std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto tempo = voice::fallbackTempo(c.notes);
        ASSERT_EQ(tempo.has_value(), c.bpm.has_value());
        if (tempo)
        {
            EXPECT_EQ(tempo->bpm, *c.bpm);
            EXPECT_EQ(tempo->beatUnit, 4);
        }
    }
}

TEST(EstimateMeter, AccentsPickTheBar)
{
    // Fewer than 3 notes on the beat grid: 4 beats, downbeat = phase.
    const auto offGrid = regular(4, 0.5, 0.1, 0.25);
    EXPECT_EQ(voice::estimateMeter(offGrid, 0.0, 0.5), (std::pair<int, double> { 4, 0.0 }));

    // Waltz: a long loud note on every third beat, short quiet ones between.
    std::vector<Note> waltz;
    for (int bar = 0; bar < 8; ++bar)
    {
        const double t = 0.2 + bar * 1.5;
        waltz.push_back(note(t, 0.9, 60, 110));
        waltz.push_back(note(t + 0.5, 0.2, 60, 40));
        waltz.push_back(note(t + 1.0, 0.2, 60, 40));
    }
    const auto [beats, downbeat] = voice::estimateMeter(waltz, 0.2, 0.5);
    EXPECT_EQ(beats, 3);
    EXPECT_NEAR(downbeat, 0.2, 1e-9);

    EXPECT_EQ(voice::estimateMeter({}, 0.3, 0.5), (std::pair<int, double> { 4, 0.3 }));
}

// Beats every 0.5 s from phase 0. A short accented note (the first, or one
// after a rest) that leads within 1.05 beats into a note half as long again
// and is itself at most 1.05 beats long is a pickup: the accent, and with it
// the bar line, moves to the longer note. A three-beat bar replaces the four
// only where it scores more than 1.15 times as well.
TEST(EstimateMeter, PickupsAndTheSwitchToThreeBeats)
{
    // A note of `first` s at 0, one of `second` s at `gap`, eight of 0.4 s
    // on the beats after it.
    auto opening = [](double first, double second, double gap) {
        std::vector<Note> notes = { note(0.0, first), note(gap, second) };
        for (int k = 1; k <= 8; ++k)
            notes.push_back(note(gap + 0.5 * k, 0.4));
        return notes;
    };
    // Twelve beats, every third a 0.45 s note at `velocity`, the others
    // 0.25 s at velocity 30: 101 makes three beats score 1.1501 times as
    // well as four, 100 only 1.1492 times.
    auto threes = [](int velocity) {
        std::vector<Note> notes;
        for (int k = 0; k < 12; ++k)
            notes.push_back(k % 3 == 0 ? note(0.5 * k, 0.45, 60, velocity) : note(0.5 * k, 0.25, 60, 30));
        return notes;
    };
    struct Case
    {
        const char* name;
        std::vector<Note> notes;
        int beats;
        double downbeat;
    };
    const Case cases[] = {
        { "a pickup into a note 1.5 times as long", opening(0.25, 0.375, 0.5), 4, 0.5 },
        { "a note a little shorter takes no accent", opening(0.25, 0.37, 0.5), 4, 0.0 },
        { "a pickup 1.05 beats before the note", opening(0.25, 0.375, 0.525), 4, 0.5 },
        { "a note further off is no pickup", opening(0.25, 0.375, 0.53), 4, 0.0 },
        { "a pickup 1.05 beats long", opening(0.525, 0.8, 0.525), 4, 0.5 },
        { "a longer note is no pickup", opening(0.53, 0.8, 0.525), 4, 0.0 },
        { "three beats 1.1501 times as good", threes(101), 3, 0.0 },
        { "three beats 1.1492 times as good", threes(100), 4, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto [beats, downbeat] = voice::estimateMeter(c.notes, 0.0, 0.5);
        EXPECT_EQ(beats, c.beats);
        EXPECT_NEAR(downbeat, c.downbeat, 1e-9);
    }
}

TEST(BeatPhase, FollowsTheOnsets)
{
    std::vector<Note> notes = regular(10, 0.5, 0.3, 0.1);
    std::vector<double> onsets, weights;
    for (const auto& n : notes)
    {
        onsets.push_back(n.start);
        weights.push_back(std::sqrt(n.length));
    }
    EXPECT_NEAR(voice::beatPhase(notes, onsets, weights, 0.5), 0.1, 1e-9);
    // At twice the period, the phase is the one of the longer-held notes.
    for (size_t i = 0; i < notes.size(); i += 2)
        notes[i].length = 0.45;
    EXPECT_NEAR(voice::beatPhase(notes, onsets, weights, 1.0), 0.1, 1e-9);
    for (size_t i = 0; i < notes.size(); ++i)
        notes[i].length = i % 2 == 1 ? 0.45 : 0.3;
    EXPECT_NEAR(voice::beatPhase(notes, onsets, weights, 1.0), 0.6, 1e-9);
}

TEST(LagCorrelation, IntegerAndInterpolatedLags)
{
    std::vector<double> x(200);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 20.0);
    const auto r = voice::lagCorrelation(x.data(), x.size(), { 0.0, 10.0, 20.0, 20.5, 199.0, -3.0 });
    EXPECT_EQ(r[0], 0.0);
    EXPECT_LT(r[1], -0.8);
    EXPECT_GT(r[2], 0.8);
    const auto r21 = voice::lagCorrelation(x.data(), x.size(), { 21.0 });
    EXPECT_NEAR(r[3], 0.5 * (r[2] + r21[0]), 1e-12);
    EXPECT_EQ(r[4], 0.0);
    EXPECT_EQ(r[5], 0.0);
}

TEST(TrackBeats, RegularTakeGivesBeatsAndTempo)
{
    std::optional<voice::Tempo> tempo;
    EXPECT_TRUE(voice::trackBeats(regular(15, 0.5, 0.4), &tempo).empty());
    EXPECT_FALSE(tempo.has_value());

    const auto notes = regular(60, 0.5, 0.4, 0.1);
    const auto beats = voice::trackBeats(notes, &tempo);
    ASSERT_GE(beats.size(), 50u);
    ASSERT_TRUE(tempo.has_value());
    EXPECT_NEAR(tempo->bpm, 120.0, 0.5);
    EXPECT_EQ(tempo->beatUnit, 4);
    for (size_t i = 1; i < beats.size(); ++i)
        EXPECT_NEAR(beats[i] - beats[i - 1], 0.5, 0.011) << i;
    // Beats fall on the onsets.
    for (double b : beats)
    {
        const double k = (b - 0.1) / 0.5;
        EXPECT_NEAR(k, std::round(k), 0.03) << b;
    }
    EXPECT_EQ(voice::trackBeats(notes, nullptr), beats);
}

} // namespace
