/*
 * Pins down how pitches are snapped to a scale, how notes move by scale steps, and how a note's
 * neighbours in time are found. A scale travels as one int: the tables use 0 and 7 for major, 12
 * and 21 for minor, -1 for chromatic, and codes from custom() for free note sets. The step tests
 * take their starting note from snapToScale, so a wrong snap shows there too. resultWith() builds
 * small analyses, from which noteNeighbours fills two vectors that run in step with the note list.
 */
#include "model/ScaleFunctions.h"

#include "model/AnalysisResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace scale_functions_test
{

namespace
{
// Bit 24 marks a code as custom. It sits just above the two twelve-bit masks that custom() fills.
constexpr int kCustom = 0x1000000;

// Bits 0 to 11 hold the classes in the scale, bits 12 to 23 those left as sung, so custom({ 0, 4,
// 7 }, { 4 }) sets bits 0, 4, 7 and 16. Classes must be 0 to 11: a 12 in the first list would set
// the kept bit of C.
int custom(std::initializer_list<int> in, std::initializer_list<int> keptClasses = {})
{
    int code = kCustom;
    for (int pc : in)
        code |= 1 << pc;
    for (int pc : keptClasses)
        code |= 1 << (12 + pc);
    return code;
}
} // namespace

TEST(SnapToScale, Table)
{
    // The rounded pitch decides whether a note is kept: 64.3 rounds to the kept E and stays 64.3.
    // 65.0 rounds to F and needs a target; E at 64 is kept and so no target, which leaves G at 67
    // as the nearest.
    const struct
    {
        const char* what;
        int code;
        double pitch, expected;
    } cases[] = {
        { "C major, C# ties down", 0, 61.0, 60.0 },
        { "C major, above the tie", 0, 61.5, 62.0 },
        { "C major, F# ties down to F", 0, 66.0, 65.0 },
        { "C major, on the scale", 0, 64.2, 64.0 },
        { "A minor", 21, 68.4, 69.0 },
        { "G major, F#", 7, 66.3, 66.0 },
        { "C minor, E goes to Eb or F", 12, 64.0, 63.0 },
        { "minor code above 23 reads mod 12", 12 + 24, 64.0, 63.0 },
        { "chromatic rounds", -1, 60.5, 61.0 },
        { "chromatic rounds half away from zero", -1, -0.5, -1.0 },
        { "custom with no In class", kCustom, 61.3, 61.3 },
        { "custom: rounded class left as sung", custom({ 0, 4, 7 }, { 4 }), 64.3, 64.3 },
        { "custom: kept class is no target", custom({ 0, 4, 7 }, { 4 }), 65.0, 67.0 },
        { "custom: all In left as sung", custom({ 0 }, { 0 }), 62.2, 62.2 },
        { "custom pentatonic", custom({ 0, 2, 4, 7, 9 }), 65.6, 67.0 },
        { "negative pitch", 0, -1.2, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(snapToScale(c.code, c.pitch), c.expected);
    }
    // NaN equals nothing, itself included, so these cases cannot sit in the table with its
    // equality check.
    EXPECT_TRUE(std::isnan(snapToScale(0, std::nan(""))));
    EXPECT_TRUE(std::isnan(snapToScale(-1, std::nan(""))));
    EXPECT_EQ(snapToScale(0, std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
}

TEST(TransposeInScale, Table)
{
    const int pentatonic = custom({ 0, 2, 4, 7, 9 });
    // Off the scale a plain walk is not enough. From 61 two steps walk D, E to 64, three semitones
    // up, and that stands. From 63 they would walk E, F to 65, only two semitones; the expected 67
    // is four semitones up and on the scale, while three would give 66, which is not. Seven steps
    // are an octave even with five notes, so in the pentatonic six steps (74) land above seven
    // (72).
    const struct
    {
        const char* what;
        int pitch, steps, code, expected;
    } cases[] = {
        { "C major third above E", 64, 2, 0, 67 },
        { "C major fifth", 60, 4, 0, 67 },
        { "C major tenth", 60, 9, 0, 76 },
        { "C major third below", 60, -2, 0, 57 },
        { "octave up", 60, 7, 0, 72 },
        { "octave down", 60, -7, 0, 48 },
        { "two octaves in any scale", 61, 14, pentatonic, 85 },
        { "zero steps", 61, 0, 0, 61 },
        { "off-scale: walk matches small table", 61, 2, 0, 64 },
        { "off-scale: large candidate on the scale", 63, 2, 0, 67 },
        { "off-scale downwards", 61, -2, 0, 57 },
        { "off-scale fifth", 66, 4, 0, 72 },
        { "chromatic third", 60, 2, -1, 64 },
        { "chromatic fourth", 60, 3, -1, 65 },
        { "chromatic fifth down", 60, -4, -1, 53 },
        { "all In left as sung acts chromatic", 60, 2, custom({ 0, 4 }, { 0, 4 }), 64 },
        { "pentatonic, seven steps are an octave", 60, 7, pentatonic, 72 },
        { "pentatonic, six steps walk six notes", 60, 6, pentatonic, 74 },
        { "pentatonic, one step", 60, 1, pentatonic, 62 },
        { "A minor third", 69, 2, 21, 72 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(transposeInScale(c.pitch, c.steps, c.code), c.expected);
    }
}

TEST(TransposeInScale, WalkAgreesWithOneStepAtATime)
{
    // Many steps must equal the same number of single steps for notes on the
    // scale (the walk skips whole octaves at once). Multiples of seven are
    // octaves by rule, so none is in the list.
    const int codes[] = { 0, 5, 21, custom({ 0, 2, 4, 7, 9 }), custom({ 0, 1, 2, 4, 7, 9, 11 }, { 1 }) };
    for (int code : codes)
        for (int steps : { 1, 3, 6, 8, 13, 20, -1, -5, -9, -20 })
        {
            SCOPED_TRACE(testing::Message() << "code " << code << " steps " << steps);
            // Snapping first keeps the start on the scale; off-scale notes follow the interval
            // rule and need not agree with single steps.
            int onScale = static_cast<int>(snapToScale(code, 60.0));
            int walked = onScale;
            for (int i = 0; i < std::abs(steps); ++i)
                walked = transposeInScale(walked, steps > 0 ? 1 : -1, code);
            EXPECT_EQ(transposeInScale(onScale, steps, code), walked);
        }
}

TEST(TransposeInScale, HugeStepsSaturate)
{
    const int maxInt = std::numeric_limits<int>::max();
    const int minInt = std::numeric_limits<int>::min();
    // Seven steps make twelve semitones, so these counts overshoot the int range by far and must
    // clamp. None of the three is a multiple of seven, so the plain octave rule does not cover
    // them.
    EXPECT_EQ(transposeInScale(60, maxInt, 0), maxInt);
    EXPECT_EQ(transposeInScale(60, minInt, 0), minInt);
    EXPECT_EQ(transposeInScale(60, maxInt - 3, -1), maxInt);
}

namespace
{
AnalysisResult resultWith(std::initializer_list<std::pair<double, double>> startsAndLengths)
{
    AnalysisResult r;
    for (auto [start, length] : startsAndLengths)
    {
        voice::Note note;
        note.start = start;
        note.length = length;
        r.notes.push_back(note);
    }
    return r;
}
} // namespace

TEST(NoteNeighbours, LatestEndBeforeAndNextStartAfter)
{
    // Old contents must go: an analysis without notes leaves both vectors empty.
    std::vector<double> previous { 1, 2, 3 }, next;
    noteNeighbours(AnalysisResult {}, previous, next);
    EXPECT_TRUE(previous.empty());
    EXPECT_TRUE(next.empty());

    noteNeighbours(resultWith({ { 1.0, 0.5 } }), previous, next);
    // With no neighbour, -1e9 stands for the end before and 1e18 for the start after.
    EXPECT_EQ(previous, std::vector<double>({ -1e9 }));
    EXPECT_EQ(next, std::vector<double>({ 1e18 }));

    // Note 0 is long and outlasts note 1; note 3 is listed out of start order.
    const AnalysisResult r = resultWith({ { 0.0, 5.0 }, { 1.0, 1.0 }, { 3.0, 0.5 }, { 2.0, 0.5 } });
    noteNeighbours(r, previous, next);
    // Results keep the list's order while neighbours go by time: note 1 (start 1.0) is followed by
    // note 3 (start 2.0), and note 2, the last to start, has none after it.
    EXPECT_EQ(previous, std::vector<double>({ -1e9, 5.0, 5.0, 5.0 }));
    EXPECT_EQ(next, std::vector<double>({ 1.0, 2.0, 1e18, 3.0 }));
}

} // namespace scale_functions_test
