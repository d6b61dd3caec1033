/*
 * Checks three operations on a NoteEdit: equality, isDefault and clampNoteEdit. The first two are
 * run over one shared table that changes a single field at a time, while clamping has its own
 * table of ranges for the double fields and separate checks for the scale, the curves, the starts
 * and hardTune. NaN links them: in a curve it means an undrawn frame and compares equal to
 * another, in a plain value it equals nothing and is clamped to a fallback. Nothing counts the
 * fields, so a new one needs its own row in these tables.
 */
#include "model/NoteEdit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const float kInff = std::numeric_limits<float>::infinity();

struct FieldChange
{
    const char* name;
    // Must set a value other than the field's default, or the equality test would see no
    // difference and fail.
    std::function<void(NoteEdit&)> change;
};

// One change per field, so a field forgotten in == or isDefault shows by name.
const FieldChange kEveryField[] = {
    { "cents", [](NoteEdit& e) { e.cents = 10; } },
    { "vibrato", [](NoteEdit& e) { e.vibrato = 0.5; } },
    { "drift", [](NoteEdit& e) { e.drift = 0.5; } },
    { "correction", [](NoteEdit& e) { e.correction = 1; } },
    { "scale", [](NoteEdit& e) { e.scale = 3; } },
    { "formant", [](NoteEdit& e) { e.formant = 2; } },
    { "level", [](NoteEdit& e) { e.level = -6; } },
    { "speed", [](NoteEdit& e) { e.speed = 20; } },
    { "humanize", [](NoteEdit& e) { e.humanize = 0.5; } },
    { "addVibrato", [](NoteEdit& e) { e.addVibrato = 30; } },
    { "vibratoRate", [](NoteEdit& e) { e.vibratoRate = 6; } },
    { "levelEven", [](NoteEdit& e) { e.levelEven = 1; } },
    { "sibilants", [](NoteEdit& e) { e.sibilants = -12; } },
    { "breaths", [](NoteEdit& e) { e.breaths = -12; } },
    { "fadeIn", [](NoteEdit& e) { e.fadeIn = 50; } },
    { "fadeOut", [](NoteEdit& e) { e.fadeOut = 50; } },
    { "marginBefore", [](NoteEdit& e) { e.marginBefore = 0.1; } },
    { "marginAfter", [](NoteEdit& e) { e.marginAfter = 0.1; } },
    { "penLine", [](NoteEdit& e) { e.penLine = { 60.0f }; } },
    { "penStart", [](NoteEdit& e) { e.penStart = 7; } },
    { "speedLine", [](NoteEdit& e) { e.speedLine = { 20.0f }; } },
    { "speedStart", [](NoteEdit& e) { e.speedStart = 7; } },
    { "hardTune", [](NoteEdit& e) { e.hardTune = true; } },
};
} // namespace

TEST(NoteEdit, EveryFieldTakesPartInEquality)
{
    EXPECT_TRUE(NoteEdit {} == NoteEdit {});
    for (const auto& f : kEveryField)
    {
        SCOPED_TRACE(f.name);
        NoteEdit changed;
        f.change(changed);
        // Compared both ways round, so that an equality that looks at a field from one side only
        // is caught.
        EXPECT_FALSE(changed == NoteEdit {});
        EXPECT_FALSE(NoteEdit {} == changed);
        NoteEdit copy = changed;
        EXPECT_TRUE(copy == changed);
    }
}

TEST(NoteEdit, NanRulesOfEquality)
{
    NoteEdit a;
    // A curve with a gap in the middle: plain float comparison would call even an exact copy
    // different, because NaN is not equal to NaN.
    a.penLine = { 60.0f, kNaNf, 61.0f };
    NoteEdit b = a;
    EXPECT_TRUE(a == b) << "NaN samples at the same frames are undrawn on both";

    b.penLine[1] = 60.5f;
    EXPECT_FALSE(a == b) << "an undrawn frame differs from a drawn one";
    EXPECT_FALSE(b == a);

    b = a;
    // The added frame is undrawn and so changes nothing audible in the line, yet the lengths
    // differ and that alone makes the records unequal.
    b.penLine.push_back(kNaNf);
    EXPECT_FALSE(a == b) << "curves of different length";

    NoteEdit s;
    s.speedLine = { kNaNf, kNaNf };
    NoteEdit t = s;
    EXPECT_TRUE(s == t);

    NoteEdit n;
    n.vibratoRate = kNaN;
    EXPECT_FALSE(n == n) << "a NaN scalar equals nothing, itself included";
    NoteEdit m;
    m.marginAfter = kNaN;
    EXPECT_FALSE(m == m);
}

// The ignored fields have no effect by themselves: a scale without correction, margins, or the
// start of a curve that has no samples. They still count in equality, so two records can both be
// default and yet differ.
TEST(NoteEdit, IsDefaultIgnoresOnlyScaleMarginsAndStarts)
{
    EXPECT_TRUE(NoteEdit {}.isDefault());
    for (const auto& f : kEveryField)
    {
        SCOPED_TRACE(f.name);
        NoteEdit e;
        f.change(e);
        // Copied into a string so that == compares the text; on the bare pointers it would compare
        // addresses.
        const std::string name = f.name;
        const bool ignored = name == "scale" || name == "marginBefore" || name == "marginAfter" || name == "penStart" ||
                             name == "speedStart";
        EXPECT_EQ(e.isDefault(), ignored);
    }

    NoteEdit undrawn;
    undrawn.penLine = { kNaNf, kNaNf };
    EXPECT_FALSE(undrawn.isDefault()) << "a line of only NaN is still a line";

    NoteEdit nan;
    // NaN differs from the default level, so a broken value is not passed over as an untouched
    // note.
    nan.level = kNaN;
    EXPECT_FALSE(nan.isDefault());
}

TEST(NoteEdit, ClampBringsEveryValueIntoRange)
{
    struct Case
    {
        const char* name;
        // Pointer to the member under test, which lets one loop set and read a different field for
        // each row.
        double NoteEdit::*field;
        double tooLow, low, tooHigh, high, fallback;
    };
    const Case cases[] = {
        { "cents", &NoteEdit::cents, -5000, -4800, 5000, 4800, 0 },
        { "vibrato", &NoteEdit::vibrato, -1, 0, 5, 4, 1 },
        { "drift", &NoteEdit::drift, -1, 0, 5, 4, 1 },
        { "correction", &NoteEdit::correction, -0.5, 0, 1.5, 1, 0 },
        { "formant", &NoteEdit::formant, -13, -12, 13, 12, 0 },
        { "level", &NoteEdit::level, -61, -60, 25, 24, 0 },
        { "speed", &NoteEdit::speed, -1, 0, 2001, 2000, 0 },
        { "humanize", &NoteEdit::humanize, -1, 0, 2, 1, 0 },
        { "addVibrato", &NoteEdit::addVibrato, -1, 0, 401, 400, 0 },
        { "vibratoRate", &NoteEdit::vibratoRate, 0.1, 0.5, 21, 20, 5.5 },
        { "levelEven", &NoteEdit::levelEven, -1, 0, 2, 1, 0 },
        { "sibilants", &NoteEdit::sibilants, -61, -60, 25, 24, 0 },
        { "breaths", &NoteEdit::breaths, -61, -60, 25, 24, 0 },
        { "fadeIn", &NoteEdit::fadeIn, -1, 0, 10001, 10000, 0 },
        { "fadeOut", &NoteEdit::fadeOut, -1, 0, 10001, 10000, 0 },
        { "marginBefore", &NoteEdit::marginBefore, -1, 0, 0.6, 0.5, 0 },
        { "marginAfter", &NoteEdit::marginAfter, -1, 0, 0.6, 0.5, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NoteEdit e;
        e.*c.field = c.tooLow;
        // clampNoteEdit returns a corrected copy and leaves e as it was, so the same record serves
        // for the next value.
        EXPECT_EQ(clampNoteEdit(e).*c.field, c.low);
        e.*c.field = c.tooHigh;
        EXPECT_EQ(clampNoteEdit(e).*c.field, c.high);
        // The midpoint lies in range and must come back bit for bit: for vibratoRate (0.5 + 20) /
        // 2 = 10.25.
        e.*c.field = (c.low + c.high) / 2;
        EXPECT_EQ(clampNoteEdit(e).*c.field, (c.low + c.high) / 2);
        // Infinity counts as unusable, not as very large: cents of +infinity become 0, whereas
        // 5000 becomes 4800. The fallback need not be a limit either, as vibrato falls back to 1
        // within 0 to 4.
        for (double bad : { kNaN, kInf, -kInf })
        {
            e.*c.field = bad;
            EXPECT_EQ(clampNoteEdit(e).*c.field, c.fallback) << bad;
        }
    }
}

TEST(NoteEdit, ClampScaleCurvesAndKeptFields)
{
    // Codes outside the range are not moved to the nearest end but become -1, chromatic: 0x1FFFFFF
    // is the last one kept and 0x2000000 is already too high.
    const struct
    {
        int32_t in, out;
    } scales[] = {
        { -1, -1 }, { -2, -1 }, { 0, 0 }, { 23, 23 }, { 0x1FFFFFF, 0x1FFFFFF }, { 0x2000000, -1 },
    };
    for (const auto& s : scales)
    {
        NoteEdit e;
        e.scale = s.in;
        EXPECT_EQ(clampNoteEdit(e).scale, s.out) << s.in;
    }

    NoteEdit e;
    // Curve samples are treated unlike plain values: one out of range becomes NaN, an undrawn
    // frame, instead of the nearest limit. So 140 stays and 141 is dropped. The limits 0 and 140
    // for the line, 0 and 2000 for the speed, are themselves allowed.
    e.penLine = { -1.0f, 0.0f, 60.0f, 140.0f, 141.0f, kInff, -kInff, kNaNf };
    e.speedLine = { -1.0f, 0.0f, 2000.0f, 2001.0f, kInff };
    e.penStart = -5;
    e.speedStart = 123456;
    e.hardTune = true;
    const NoteEdit c = clampNoteEdit(e);
    const bool penNaN[] = { true, false, false, false, true, true, true, true };
    // The length must not change, since a sample's place in the curve is its frame; removing bad
    // samples would shift the later ones in time.
    ASSERT_EQ(c.penLine.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(std::isnan(c.penLine[i]), penNaN[i]) << i;
    EXPECT_EQ(c.penLine[2], 60.0f);
    const bool speedNaN[] = { true, false, false, true, true };
    ASSERT_EQ(c.speedLine.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(std::isnan(c.speedLine[i]), speedNaN[i]) << i;
    // Starts pass through unclamped, even a negative one.
    EXPECT_EQ(c.penStart, -5);
    EXPECT_EQ(c.speedStart, 123456);
    EXPECT_TRUE(c.hardTune);

    // A record already in range comes back equal.
    NoteEdit fine;
    fine.cents = 120;
    // The undrawn frame has to survive as NaN; the comparison below then holds because NaN samples
    // at the same frame count as equal.
    fine.penLine = { 60.0f, kNaNf };
    EXPECT_TRUE(clampNoteEdit(fine) == fine);
}
