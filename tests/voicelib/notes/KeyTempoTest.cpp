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

TEST(FallbackTempo, FoldsIntoSeventyToOneFifty)
{
    struct Case
    {
        double every;
        double bpm;
    };
    const Case cases[] = { { 1.0, 120 }, { 1.0 / 3.0, 90 }, { 0.6, 100 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bpm);
        const auto tempo = voice::fallbackTempo(regular(10, c.every, 0.1, 0.2));
        ASSERT_TRUE(tempo.has_value());
        EXPECT_EQ(tempo->bpm, c.bpm);
        EXPECT_EQ(tempo->beatUnit, 4);
    }
    EXPECT_FALSE(voice::fallbackTempo(regular(4, 0.5, 0.1)).has_value());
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
