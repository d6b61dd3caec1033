/*
 * Builds short lines of 10 ms frames from lists of pitches and levels, runs the rule-based
 * segmenter on them and compares the notes it returns. Two small builders make the pitch lists,
 * one helper turns them into a line, and another calls the segmenter with default parameters and
 * optional onsets. Most expectations sit on a limit: a value that just passes stands beside one
 * that just fails, so a changed threshold or rounding shows up as a different note count, start or
 * kind. The tests share no mutable state and can run in any order.
 */
#include "voicelib/segment/RuleSegmenter.h"

#include "voicelib/notes/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

using voice::Line;
using voice::Note;

// Seconds per frame. A note starts half a hop before its first frame, which is where the odd
// expected starts come from: first frame 60 gives (60 - 0.5) x 0.01 = 0.595.
constexpr double kHop = 0.01;

// A line of frames with the given MIDI pitch (NaN = unvoiced), confidence 1
// where voiced, level 0.1 everywhere unless given.
Line lineOf(const std::vector<double>& midi, const std::vector<double>& rms = {})
{
    Line line;
    line.hop = kHop;
    line.frames.resize(midi.size());
    for (size_t k = 0; k < midi.size(); ++k)
    {
        auto& f = line.frames[k];
        f.time = static_cast<double>(k) * kHop;
        // A non-empty level list must be at least as long as the pitch list, since it is indexed
        // without a check.
        f.rms = rms.empty() ? 0.1 : rms[k];
        // Unvoiced frames keep the frame type's default pitch and confidence.
        if (!std::isnan(midi[k]))
        {
            f.f0 = voice::midiToHz(midi[k]);
            f.confidence = 1.0;
        }
    }
    return line;
}

std::vector<double> held(double midi, size_t frames)
{
    return std::vector<double>(frames, midi);
}

std::vector<double> join(std::initializer_list<std::vector<double>> parts)
{
    std::vector<double> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// NaN compares unequal even to itself, so gaps have to be found with isnan, as lineOf does, and
// not with ==.
const double kGap = std::nan("");

std::vector<Note> rules(const Line& line, const std::vector<float>& onsets = {})
{
    return voice::segmentByRules(line, voice::RuleParams {}, onsets);
}

TEST(RuleSegmenter, CutsAtStepsGapsAndLevelDips)
{
    // One row of the table. The kind tells what opened a note: 0 for the first, 1 after a gap, 2
    // after a pitch step, 3 at a level dip. The last member has a default so that rows without
    // special confidences can leave it out.
    struct Case
    {
        const char* name;
        std::vector<double> midi;
        std::vector<double> rms; // empty = 0.1 everywhere
        std::vector<double> starts;
        std::vector<int> keys;
        std::vector<int> kinds;
        std::vector<double> confidence = {}; // empty = 1 where voiced
    };
    std::vector<double> dip2(100, 0.1), dip3(100, 0.1);
    // Unvoiced noise, a loud stretch at MIDI 64, then a sung stretch at 60
    // whose level is under test. The level threshold is the smaller of 4 x
    // the 10th percentile and 0.12 x the 90th percentile of the levels, at
    // least 0.0015; below it the sung stretch has no pitch, and only the loud
    // note is left.
    auto levels = [](size_t noise, double noiseLevel, size_t sung, double sungLevel, size_t loud, double loudLevel) {
        // Both lists use the order noise, loud, sung, so pitch and level stay aligned frame by
        // frame. The three counts add up to 100 in every use below, which makes the percentiles
        // easy to place: the 10th is sorted entry 11, the 90th entry 91.
        return std::pair { join({ held(kGap, noise), held(64, loud), held(60, sung) }),
                           join({ held(noiseLevel, noise), held(loudLevel, loud), held(sungLevel, sung) }) };
    };
    // Eleven noise frames make sorted entry 11 a noise level, so the threshold is min(4 x 0.005,
    // 0.12 x 1.0) = 0.02. The sung level equals it and passes, so the limit itself counts as
    // pitched.
    const auto [noise11, level11] = levels(11, 0.005, 39, 0.02, 50, 1.0);           // threshold 4 x 0.005
    const auto [noise11Low, level11Low] = levels(11, 0.005, 39, 0.0199, 50, 1.0);   // the same
    // With one noise frame fewer, entry 11 is the sung level 0.02. The threshold rises to
    // min(0.08, 0.12) = 0.08 and the sung stretch falls below it.
    const auto [noise10, level10] = levels(10, 0.005, 40, 0.02, 50, 1.0);           // 4 x 0.02: p10 is sung
    // Here the loud side decides: 4 x 0.04 = 0.16 is larger than 0.12 x 0.5 = 0.06.
    const auto [peak10, peakLevel10] = levels(20, 0.04, 70, 0.06, 10, 0.5);         // 0.12 x 0.5
    const auto [peak10Low, peakLevel10Low] = levels(20, 0.04, 70, 0.0599, 10, 0.5); // the same
    // With 9 loud frames, entry 91 is the sung level, so the threshold drops to 0.12 x 0.0599,
    // about 0.0072, and the same 0.0599 that failed above now has a pitch.
    const auto [peak9Low, peakLevel9Low] = levels(20, 0.04, 71, 0.0599, 9, 0.5);    // p90 is sung
    // The percentiles would give min(0.0004, 0.0012), so the floor takes over.
    const auto [atFloor, floorLevel] = levels(20, 0.0001, 30, 0.0015, 50, 0.01);    // floor 0.0015
    const auto [underFloor, floorLevelLow] = levels(20, 0.0001, 30, 0.00149, 50, 0.01);
    // The first 30 frames get the doubtful confidence and the rest 1. The 30 matches the length of
    // the stretch at MIDI 60 in the rows that use it.
    auto sureFrom = [](size_t frames, double unsure) {
        auto c = held(unsure, 30);
        c.resize(frames, 1.0);
        return c;
    };
    // Against a steady 0.1 the level threshold is 0.12 x 0.1 = 0.012, so the frames at 0.01 also
    // lose their pitch. A gap that short is joined again, so a cut in these rows comes from the
    // dip rule, as kind 3 shows. The lowest frame of the longer dip is 51, hence the start at
    // 0.505.
    dip2[50] = dip2[51] = 0.01;
    dip3[50] = dip3[52] = 0.02;
    dip3[51] = 0.01;
    const std::vector<Case> cases {
        { "semitone step", join({ held(60, 60), held(61, 60) }), {}, { 0.0, 0.595 }, { 60, 61 }, { 0, 2 } },
        { "gap of 4 frames joins", join({ held(60, 30), held(kGap, 4), held(60, 30) }), {}, { 0.0 }, { 60 }, { 0 } },
        { "gap of 5 frames splits",
          join({ held(60, 30), held(kGap, 5), held(60, 30) }),
          {},
          { 0.0, 0.345 },
          { 60, 60 },
          { 0, 1 } },
        { "dip of 2 frames does not cut", held(62, 100), dip2, { 0.0 }, { 62 }, { 0 } },
        { "dip of 3 frames cuts at its lowest frame", held(62, 100), dip3, { 0.0, 0.505 }, { 62, 62 }, { 0, 3 } },
        { "a lone deviating frame opens nothing",
          join({ held(60, 40), held(63, 1), held(60, 40) }),
          {},
          { 0.0 },
          { 60 },
          { 0 } },
        { "leading silence: the first note still has kind 0",
          join({ held(kGap, 20), held(57, 40) }),
          {},
          { 0.195 },
          { 57 },
          { 0 } },
        { "a level at 4 x the 10th percentile has a pitch", noise11, level11, { 0.105, 0.605 }, { 64, 60 }, { 0, 2 } },
        { "a level just under 4 x the 10th percentile has none", noise11Low, level11Low, { 0.105 }, { 64 }, { 0 } },
        { "the 10th percentile is the 11th of 100 levels", noise10, level10, { 0.095 }, { 64 }, { 0 } },
        { "a level at 0.12 x the 90th percentile has a pitch",
          peak10,
          peakLevel10,
          { 0.195, 0.295 },
          { 64, 60 },
          { 0, 2 } },
        { "a level just under 0.12 x the 90th percentile has none",
          peak10Low,
          peakLevel10Low,
          { 0.195 },
          { 64 },
          { 0 } },
        { "the 90th percentile is the 91st of 100 levels",
          peak9Low,
          peakLevel9Low,
          { 0.195, 0.285 },
          { 64, 60 },
          { 0, 2 } },
        { "a level at the floor of 0.0015 has a pitch", atFloor, floorLevel, { 0.195, 0.695 }, { 64, 60 }, { 0, 2 } },
        { "a level just under the floor has none", underFloor, floorLevelLow, { 0.195 }, { 64 }, { 0 } },
        { "a confidence of 0.6 has a pitch",
          join({ held(60, 30), held(64, 40) }),
          {},
          { 0.0, 0.295 },
          { 60, 64 },
          { 0, 2 },
          sureFrom(70, 0.6) },
        { "a confidence just under 0.6 has none",
          join({ held(60, 30), held(64, 40) }),
          {},
          { 0.295 },
          { 64 },
          { 0 },
          sureFrom(70, 0.599) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Line line = lineOf(c.midi, c.rms);
        // Overwrites the confidence lineOf set; an empty list leaves it alone.
        for (size_t k = 0; k < c.confidence.size(); ++k)
            line.frames[k].confidence = c.confidence[k];
        const auto notes = rules(line);
        // Has to be fatal, because the loop below indexes the expected lists by the number of
        // notes found.
        ASSERT_EQ(notes.size(), c.starts.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_NEAR(notes[i].start, c.starts[i], 1e-9) << i;
            EXPECT_EQ(notes[i].key, c.keys[i]) << i;
            EXPECT_EQ(notes[i].kind, c.kinds[i]) << i;
        }
    }
}

TEST(RuleSegmenter, NoteRecordFromTheFrames)
{
    // A 0.6 s note at MIDI 60.2 with level 0.05 starting at frame 0.
    const auto notes = rules(lineOf(held(60.2, 60), std::vector<double>(60, 0.05)));
    ASSERT_EQ(notes.size(), 1u);
    const Note& n = notes[0];
    EXPECT_EQ(n.start, 0.0); // not -h/2
    // The start is held at 0 instead of -0.005, yet the length still counts all 60 frames.
    EXPECT_NEAR(n.length, 0.6, 1e-12);
    EXPECT_NEAR(n.pitch, 60.2, 1e-9);
    EXPECT_EQ(n.key, 60);
    EXPECT_EQ(n.velocity, 50); // 0.05 x 400 + 30
    EXPECT_DOUBLE_EQ(n.confidence, 1.0);
    EXPECT_NEAR(n.attack, 0.0, 1e-9);
    EXPECT_EQ(n.settle, 0.0);
    EXPECT_FALSE(n.vibrato);
}

TEST(RuleSegmenter, ShortPiecesAndEmptyInputs)
{
    EXPECT_TRUE(rules(Line {}).empty());
    EXPECT_TRUE(rules(lineOf(held(kGap, 50))).empty());
    EXPECT_TRUE(rules(lineOf(join({ held(kGap, 5), held(60, 2), held(kGap, 5) }))).empty());  // 0.02 s
    EXPECT_EQ(rules(lineOf(join({ held(kGap, 5), held(60, 3), held(kGap, 5) }))).size(), 1u); // 0.03 s

    // Levels all 0: the threshold is 0 and confident frames still have a pitch.
    const Line silent = lineOf(held(64, 40), std::vector<double>(40, 0.0));
    // When all levels are 0 the floor of 0.0015 is not applied. With it, no frame would reach the
    // threshold and the note below would vanish.
    EXPECT_EQ(voice::levelThreshold(silent, 0.0015, 4, 0.12), 0.0);
    const auto notes = rules(silent);
    ASSERT_EQ(notes.size(), 1u);
    // The velocity formula at level 0 leaves just its offset of 30.
    EXPECT_EQ(notes[0].velocity, 30);
}

TEST(RuleSegmenter, OnsetPeaksCutOnlyAwayFromEndsAndWithMatchingLength)
{
    // Pitch and level are constant, so a second note can come from the onsets alone.
    const Line line = lineOf(held(60, 100));
    std::vector<float> onsets(100, 0.0f);
    onsets[40] = 5.0f; // far above median + 12 x 0.05
    const auto cut = rules(line, onsets);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_NEAR(cut[1].start, 0.395, 1e-9);
    EXPECT_EQ(cut[1].kind, 4);

    std::vector<float> nearEnd(100, 0.0f);
    nearEnd[96] = 5.0f; // closer than 6 frames to the segment's end
    EXPECT_EQ(rules(line, nearEnd).size(), 1u);

    // One onset value too few for 100 frames: the onsets are ignored as a whole and no error is
    // raised.
    std::vector<float> wrongLength(99, 0.0f);
    wrongLength[40] = 5.0f;
    EXPECT_EQ(rules(line, wrongLength).size(), 1u);
}

TEST(RuleSegmenter, VibratoAndDrift)
{
    struct Case
    {
        const char* name;
        double sineCents;
        double riseCents;
        double settle;
        bool vibrato;
        double rate;
        double depth;
        double drift;
    };
    // The expected figures are what the segmenter measures, not what was put in: a 30 cent sine at
    // 6 Hz reads as rate 6.1 and depth 36, and an even 50 cent rise as a drift of 34.
    const Case cases[] = {
        { "30 cent vibrato", 30, 0, 0.0, true, 6.1, 36, 0 },
        { "50 cent vibrato", 50, 0, 0.23, true, 6.0, 58, 0 },
        { "even 50 cent rise", 0, 50, 0.0, false, 0.0, 0, 34 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<double> midi(100);
        for (size_t k = 0; k < midi.size(); ++k)
            midi[k] = 60.0 +
                      c.sineCents / 100.0 * std::sin(2.0 * std::numbers::pi * 6.0 * static_cast<double>(k) * kHop) +
                      c.riseCents / 100.0 * static_cast<double>(k) / 99.0;
        const auto notes = rules(lineOf(midi));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].vibrato, c.vibrato);
        EXPECT_DOUBLE_EQ(notes[0].vibratoRate, c.rate);
        EXPECT_DOUBLE_EQ(notes[0].vibratoDepth, c.depth);
        EXPECT_DOUBLE_EQ(notes[0].settle, c.settle);
        // The drift column is compared just for the row without vibrato; the zeros in the vibrato
        // rows are not checked.
        if (c.vibrato)
        {
            EXPECT_NEAR(notes[0].pitch, 60.0, 0.05);
        }
        else
        {
            EXPECT_DOUBLE_EQ(notes[0].drift, c.drift);
        }
    }
}

TEST(RuleSegmenter, ShortGlidingInnerNoteIsDroppedAndItsNeighbourGrows)
{
    // After 0.2 s of silence: 0.2 s at 60, a 0.08 s glide from 61 to 63, 0.5 s
    // at 64, in one pitch segment (wide tolerance) cut by two onset peaks.
    std::vector<double> midi = join({ held(kGap, 20), held(60, 20), std::vector<double>(8), held(64, 50) });
    for (size_t i = 0; i < 8; ++i)
        midi[40 + i] = 61.0 + 2.0 * static_cast<double>(i) / 7.0;
    std::vector<float> onsets(midi.size(), 0.0f);
    onsets[40] = onsets[48] = 5.0f;
    voice::RuleParams params;
    // Wider than the distance of 4 between 60 and 64, so the pitch steps do not cut and the onset
    // peaks at 40 and 48 do.
    params.tolerance = 5.0;

    const auto notes = voice::segmentByRules(lineOf(midi), params, onsets);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].key, 60);
    EXPECT_NEAR(notes[0].start, 0.195, 1e-9);
    EXPECT_NEAR(notes[0].start + notes[0].length, 0.475, 1e-9); // grown over the glide
    EXPECT_EQ(notes[1].key, 64);
    EXPECT_EQ(notes[1].kind, 4);

    // A steady short note in the same place is kept.
    for (size_t i = 0; i < 8; ++i)
        midi[40 + i] = 62.0;
    // Same 0.08 s length, but without the glide: being short is not enough to be dropped.
    EXPECT_EQ(voice::segmentByRules(lineOf(midi), params, onsets).size(), 3u);
}

TEST(RuleSegmenter, Helpers)
{
    EXPECT_TRUE(std::isnan(voice::median({})));
    EXPECT_EQ(voice::median({ 3, 1, 2 }), 2.0);
    EXPECT_EQ(voice::median({ 4, 1, 2, 3 }), 2.5);
    EXPECT_EQ(voice::movingAverage({ 1, 2, 3, 4 }, 0), (std::vector<double> { 1, 2, 3, 4 }));
    // The second argument is the reach to either side. At the ends the mean covers just the values
    // that exist: (1 + 2) / 2 = 1.5 and (3 + 6) / 2 = 4.5.
    EXPECT_EQ(voice::movingAverage({ 1, 2, 3, 6 }, 1), (std::vector<double> { 1.5, 2, 11.0 / 3.0, 4.5 }));
}

} // namespace
