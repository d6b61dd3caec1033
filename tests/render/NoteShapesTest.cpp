/*
 * Checks how RetunerCore::noteShapes resolves a map of per-note edits, keyed by note index, into
 * shapes holding shift, level, time span, speed and scale masks. The takes are hand-made notes
 * without audio, so the expected values can be worked out on paper. Level evening also needs a
 * level line in dB per 10 ms frame; LevelTake builds it together with its take, and the other
 * tests pass null. The speed conversion is checked directly and then again through a shape.
 */
#include "render/RetunerCore.h"

#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace voice::retune;

namespace
{
// Bit 24, just above two 12-bit masks of pitch classes: bits 0 to 11 hold the scale's notes, bits
// 12 to 23 those left as sung. Smaller values pick a built-in scale, such as 7 for G major and 14
// (12 + 2) for D minor; -1 is chromatic.
constexpr int kCustom = 0x1000000;

AnalysisResult oneNote(double pitch)
{
    AnalysisResult r;
    voice::Note n;
    n.start = 1.0;
    n.length = 0.5;
    n.pitch = pitch;
    r.notes = { n };
    r.length = 3.0;
    return r;
}

// EXPECT_EQ does not stop the test, so an empty result falls back to a default shape instead of
// calling front() on an empty vector.
NoteShape onlyShape(const AnalysisResult& r, const NoteEdit& e)
{
    const std::vector<NoteShape> shapes = RetunerCore::noteShapes(r, { { 0, e } }, nullptr);
    EXPECT_EQ(shapes.size(), 1u);
    return shapes.empty() ? NoteShape {} : shapes.front();
}
} // namespace

TEST(NoteShapes, CorrectionPullsOntoTheScale)
{
    const int cMajorKeepC = kCustom | 0xAB5 | (1 << 12); // C major, C left as sung
    // Shifts are in cents from the sung pitch to the final one. With an offset of 150, 60.4 moves
    // to 61.9 and is pulled to 62, and 62 - 60.4 gives 160. Scale 21 is 12 + 9, A minor, where
    // 68.3 goes to 69, 70 cents up.
    const struct
    {
        const char* what;
        double pitch, cents, correction;
        int scale;
        double shift;
    } cases[] = {
        { "full correction in C major", 60.4, 0, 1.0, 0, -40 },
        { "half correction", 60.4, 0, 0.5, 0, -20 },
        { "chromatic", 60.4, 0, 1.0, -1, -40 },
        { "the offset moves the pitch before it is pulled", 60.4, 150, 1.0, 0, 100 + 60 },
        { "A minor pulls G# up to A", 68.3, 0, 1.0, 21, 70 },
        { "custom scale: a class left as sung is not pulled", 60.4, 0, 1.0, cMajorKeepC, 0 },
        { "custom scale: a class that is kept is no target", 61.4, 0, 1.0, cMajorKeepC, 60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        NoteEdit e;
        e.cents = c.cents;
        e.correction = c.correction;
        e.scale = c.scale;
        const NoteShape s = onlyShape(oneNote(c.pitch), e);
        EXPECT_NEAR(s.shift, c.shift, 1e-9);
        EXPECT_FALSE(s.hardTune);
        EXPECT_EQ(s.scaleNotes, 0xfff);
    }
}

// A note with no sung pitch (0, as a project may store it) is pulled from
// its key, not from MIDI 0, where no scale pull is left to do.
TEST(NoteShapes, ANoteWithNoSungPitchIsPulledFromItsKey)
{
    AnalysisResult r = oneNote(0.0);
    r.notes[0].key = 61;
    NoteEdit e;
    e.correction = 1.0;
    e.scale = 0; // C major: C# goes down to C
    // C and D are equally far from 61, so this also fixes the direction of a tie: down to 60,
    // which is -100 cents.
    EXPECT_EQ(onlyShape(r, e).shift, -100.0);
}

TEST(NoteShapes, WhichEditsMakeAShape)
{
    const AnalysisResult r = oneNote(60.0);

    // A scale without correction, a margin and a pen start without a pen line have nothing to act
    // on, so they make no shape.
    NoteEdit scaleOnly;
    scaleOnly.scale = 4;
    scaleOnly.marginBefore = 0.2;
    scaleOnly.penStart = 12;
    EXPECT_TRUE(RetunerCore::noteShapes(r, { { 0, scaleOnly } }, nullptr).empty());

    NoteEdit nanOnly;
    nanOnly.vibrato = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(RetunerCore::noteShapes(r, { { 0, nanOnly } }, nullptr).empty()) << "clamped to the default first";

    NoteEdit sibilants;
    sibilants.sibilants = -12;
    const NoteShape s = onlyShape(r, sibilants);
    const NoteShape neutral;
    EXPECT_EQ(s.shift, 0.0);
    EXPECT_EQ(s.vibrato, neutral.vibrato);
    EXPECT_EQ(s.drift, neutral.drift);
    EXPECT_EQ(s.formant, 0.0);
    EXPECT_EQ(s.level, 0.0);
    EXPECT_EQ(s.start, 1.0);
    EXPECT_EQ(s.end, 1.5);

    NoteEdit cents;
    cents.cents = 100;
    EXPECT_TRUE(RetunerCore::noteShapes(r, { { -1, cents }, { 1, cents } }, nullptr).empty()) << "no such note";

    NoteEdit wide = cents;
    wide.marginBefore = 0.1;
    wide.marginAfter = 9.0; // clamped to 0.5
    const NoteShape m = onlyShape(r, wide);
    EXPECT_DOUBLE_EQ(m.start, 0.9);
    EXPECT_DOUBLE_EQ(m.end, 2.0);
}

TEST(NoteShapes, NextStartAndOrder)
{
    AnalysisResult r = oneNote(60.0);
    voice::Note second = r.notes[0];
    second.start = 2.0;
    r.notes.push_back(second);
    NoteEdit e;
    e.level = -3;
    const std::vector<NoteShape> shapes = RetunerCore::noteShapes(r, { { 1, e }, { 0, e } }, nullptr);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].start, 1.0) << "ascending note index";
    EXPECT_EQ(shapes[0].nextStart, 2.0);
    EXPECT_DOUBLE_EQ(shapes[1].nextStart, 2.5 + 0.3) << "the last note: its end + 0.3 s";
}

TEST(NoteShapes, SpeedTable)
{
    // Negative input passes through. 30 lies on a line of slope 62/15 from the point (20, 122),
    // giving about 163.33. Past 400 the slope is 3.43, so 500 gives 1343 + 343 = 1686, and 2000 is
    // still not capped.
    const struct
    {
        double ui, internal;
    } cases[] = {
        { 0, 0 },
        { -5, -5 },
        { 5, 46 },
        { 20, 122 },
        { 30, 122 + 10.0 * 62.0 / 15.0 },
        { 400, 1343 },
        { 500, 1686 },
        { 2000, 1343 + 1600 * 3.43 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(internalSpeed(c.ui), c.internal, 1e-9) << c.ui;
    EXPECT_TRUE(std::isnan(internalSpeed(std::nan(""))));

    NoteEdit e;
    e.speed = 20;
    // Undrawn points stay in the line as NaN instead of being removed, so the drawn ones keep
    // their index.
    e.speedLine = { 10.0f, std::nanf(""), 400.0f, 3000.0f };
    e.speedStart = 100;
    const NoteShape s = onlyShape(oneNote(60), e);
    EXPECT_DOUBLE_EQ(s.speed, 122);
    ASSERT_EQ(s.speedLine.size(), 4u);
    EXPECT_DOUBLE_EQ(s.speedLine[0], 72);
    EXPECT_TRUE(std::isnan(s.speedLine[1]));
    EXPECT_DOUBLE_EQ(s.speedLine[2], 1343);
    EXPECT_TRUE(std::isnan(s.speedLine[3])) << "out of range: undrawn";
    EXPECT_EQ(s.speedStart, 100);
}

TEST(NoteShapes, HardTuneScaleMasks)
{
    const auto bits = [](std::initializer_list<int> classes) {
        int32_t m = 0;
        for (int c : classes)
            m |= 1 << c;
        return m;
    };
    const struct
    {
        const char* what;
        int scale;
        int32_t notes, kept;
    } cases[] = {
        { "G major", 7, bits({ 7, 9, 11, 0, 2, 4, 6 }), 0 },
        { "D minor", 14, bits({ 2, 4, 5, 7, 9, 10, 0 }), 0 },
        { "chromatic", -1, 0xfff, 0 },
        { "custom", kCustom | bits({ 0, 4, 7 }) | (bits({ 4 }) << 12), bits({ 0, 4, 7 }), bits({ 4 }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        NoteEdit e;
        e.hardTune = true;
        e.scale = c.scale;
        // The correction is set as well, to show that hard tune keeps it out of the shift;
        // otherwise 60.4 + 0.3 would be pulled to a scale note here.
        e.cents = 30;
        e.correction = 1;
        const NoteShape s = onlyShape(oneNote(60.4), e);
        EXPECT_TRUE(s.hardTune);
        EXPECT_EQ(s.scaleNotes, c.notes);
        EXPECT_EQ(s.keptNotes, c.kept);
        EXPECT_DOUBLE_EQ(s.shift, 30) << "the offset alone: the curve snaps frame by frame";
    }

    // With hard tune switched off by the line, the ordinary C major correction applies again, 60.4
    // to 60, and the masks return to their neutral values.
    NoteEdit pen;
    pen.hardTune = true;
    pen.scale = 0;
    pen.correction = 1;
    pen.penLine = { 61.0f, 62.0f };
    pen.penStart = 100;
    const NoteShape s = onlyShape(oneNote(60.4), pen);
    EXPECT_FALSE(s.hardTune) << "a drawn line takes over from hard tune";
    EXPECT_EQ(s.scaleNotes, 0xfff);
    EXPECT_NEAR(s.shift, -40, 1e-9);
    EXPECT_EQ(s.penLine, std::vector<double>({ 61.0, 62.0 }));
    EXPECT_EQ(s.penStart, 100);
}

namespace
{
// Notes of 0.3 s each at the given levels (dB), fully voiced, every frame of a
// note at its level; gaps between notes as given.
struct LevelTake
{
    AnalysisResult result;
    std::vector<double> levelDb;

    LevelTake(const std::vector<double>& levels, const std::vector<double>& gaps)
    {
        double t = 0.5;
        for (size_t i = 0; i < levels.size(); ++i)
        {
            voice::Note n;
            n.start = t;
            n.length = 0.3;
            n.pitch = 60.0;
            result.notes.push_back(n);
            t += 0.3 + (i < gaps.size() ? gaps[i] : 0.1);
        }
        // Leaves half a second of frames at the end. The gaps are voiced too but lie at -90 dB, so
        // a measurement that strayed outside its note would show up in the result.
        const size_t frames = static_cast<size_t>(t / 0.01) + 50;
        result.length = static_cast<double>(frames) * 0.01;
        result.f0.assign(frames, 220.0f);
        levelDb.assign(frames, -90.0);
        for (size_t i = 0; i < levels.size(); ++i)
        {
            const auto& n = result.notes[i];
            for (size_t k = static_cast<size_t>(std::ceil(n.start / 0.01)); k * 0.01 < n.start + n.length; ++k)
                levelDb[k] = levels[i];
        }
    }

    std::vector<double> shapeLevels(double levelEven)
    {
        std::map<int, NoteEdit> edits;
        // Each note gets an edit, so the returned levels line up with the note indexes; a note
        // already at the median still has a shape, with level 0.
        for (int i = 0; i < static_cast<int>(result.notes.size()); ++i)
        {
            NoteEdit e;
            e.levelEven = levelEven;
            edits[i] = e;
        }
        std::vector<double> out;
        for (const NoteShape& s : RetunerCore::noteShapes(result, edits, &levelDb))
            out.push_back(s.level);
        return out;
    }
};
} // namespace

TEST(NoteShapes, LevelEvening)
{
    {
        SCOPED_TRACE("a phrase of five: the phrase's median");
        // Sorted, the levels are -30, -25, -22, -20, -18, with median -22. The change is the
        // median minus the note's own level, so -30 gets +8, and half evening gives 4.
        LevelTake take({ -20, -18, -25, -22, -30 }, {});
        const std::vector<double> levels = take.shapeLevels(1.0);
        const std::vector<double> expected = { -2, -4, 3, 0, 8 };
        ASSERT_EQ(levels.size(), expected.size());
        for (size_t i = 0; i < levels.size(); ++i)
            EXPECT_NEAR(levels[i], expected[i], 1e-9) << i;
        EXPECT_NEAR(take.shapeLevels(0.5)[4], 4.0, 1e-9);
    }
    {
        // Phrases {0..3} and {4..6}, all seven notes within 6 s of each
        // other, whose upper median is -10.
        LevelTake take({ -10, -20, -25, -30, 0, 0, 0 }, { 0.1, 0.1, 0.1, 0.6 });
        // The 0.6 s gap splits the phrases. The first one sorts to -30, -25, -20, -10, and its
        // upper median -20 moves the first note by -10 and the fourth by +10; the lower median
        // would give -15 and +5.
        const std::vector<double> levels = take.shapeLevels(1.0);
        ASSERT_EQ(levels.size(), 7u);
        {
            SCOPED_TRACE("a phrase of four: the phrase's median");
            EXPECT_NEAR(levels[0], -10, 1e-9);
            EXPECT_NEAR(levels[3], 10, 1e-9);
        }
        {
            SCOPED_TRACE("a phrase of three: the notes within 6 s");
            // The phrase's own median is 0 and would leave the note alone, so -10 shows that the
            // wider group was used.
            EXPECT_NEAR(levels[4], -10, 1e-9);
        }
    }
    {
        SCOPED_TRACE("at most 18 dB");
        LevelTake take({ -20, -20, -20, -20, -60, -20 }, {});
        EXPECT_NEAR(take.shapeLevels(1.0)[4], 18.0, 1e-9);
    }
    {
        SCOPED_TRACE("short phrases: the notes within 6 s");
        // Phrases {0,1}, {2}, {3} (gaps of 0.6 s and more); the last note is
        // more than 6 s after the others.
        LevelTake take({ -10, -20, -30, -5 }, { 0.1, 0.6, 7.0 });
        const std::vector<double> levels = take.shapeLevels(1.0);
        ASSERT_EQ(levels.size(), 4u);
        // Notes 0..2 see {-10, -20, -30}: upper median -20.
        EXPECT_NEAR(levels[0], -10, 1e-9);
        EXPECT_NEAR(levels[1], 0, 1e-9);
        EXPECT_NEAR(levels[2], 10, 1e-9);
        EXPECT_NEAR(levels[3], 0, 1e-9) << "alone: its own level";
    }
    {
        SCOPED_TRACE("without a level line, or without evening, no change");
        LevelTake take({ -20, -18, -25, -22, -30 }, {});
        std::map<int, NoteEdit> edits;
        // With a single edit, note 4's shape is at index 0. The four unedited notes still count
        // towards the median, so evening gives -22 + 30 = 8, and the manual -3 set below is added
        // to that, making 5.
        edits[4].levelEven = 1.0;
        EXPECT_EQ(RetunerCore::noteShapes(take.result, edits, nullptr)[0].level, 0.0);
        edits[4].level = -3.0;
        EXPECT_NEAR(RetunerCore::noteShapes(take.result, edits, &take.levelDb)[0].level, 5.0, 1e-9);
    }
    {
        SCOPED_TRACE("an unvoiced note is not measured");
        LevelTake take({ -20, -18, -25, -22, -30 }, {});
        const auto& n = take.result.notes[4];
        // An f0 of 0 marks the note's frames as unvoiced. Its levels stay in the line and would
        // otherwise give +8, so the result of 0 comes from the voicing alone.
        for (size_t k = static_cast<size_t>(std::ceil(n.start / 0.01)); k * 0.01 < n.start + n.length; ++k)
            take.result.f0[k] = 0.0f;
        EXPECT_EQ(take.shapeLevels(1.0)[4], 0.0);
    }
}
