/*
 * Pins down the text form of a voice profile and the way takes are learnt into it. The text tests
 * fill a VoiceProfile by hand, write it with voiceProfileText and read it back, or feed
 * readVoiceProfileText hand-made JSON with missing, misshapen or out-of-range members. The
 * learning tests pass the take built by measuredTake to learnTake, learnTakeVowels or
 * takeAsReference and check the resulting means, counts and key lists. Many expectations rest on
 * the order of calls within a test: a key is refused while its list still holds it, and each mean
 * depends on the count reached so far.
 */
#include "analysis/VoiceProfile.h"

#include "analysis/TakeTraits.h"
#include "tests/analysis/TraitsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace traitstest;

namespace
{
// Stands for an unknown value: the text form writes it as null. It never equals itself, so the
// tests check for it with std::isnan.
const double dNaN = std::numeric_limits<double>::quiet_NaN();

// Fills all rungs with one value, so a test may check any index of the ladder.
VoiceProfile::Ladder ladderOf(double v)
{
    VoiceProfile::Ladder l;
    l.fill(v);
    return l;
}

// The float counterpart for takes. The whole numbers the tests pass are exact in float, so they
// can be compared with the profile's doubles by EXPECT_EQ.
TakeTraits::Ladder takeLadderOf(float v)
{
    TakeTraits::Ladder l;
    l.fill(v);
    return l;
}

/** A measured take as learning sees it. */
TakeTraits measuredTake(double air = 0.5, double tone = 0.25, double ring = 0.75)
{
    TakeTraits t;
    t.airMean = air;
    t.toneMean = tone;
    t.ringMean = ring;
    t.measured = true;
    // The order matters: learnt into an empty profile, these become toneRing, effort, toneClarity,
    // toneBright and steady.
    t.means = { -17.0, -8.0, 21.0, 2.5, 3.0 };
    t.ladder = takeLadderOf(-10.0f);
    // Pairs of rate and depth in cents. Only the first and last count: the second has no rate and
    // the third lies just under 8 cents. The usual vibrato is therefore (5 + 6) / 2 = 5.5 at (40 +
    // 20) / 2 = 30 cents.
    t.noteVibrato = { { 5.0, 40.0 }, { 0.0, 60.0 }, { 6.0, 7.9 }, { 6.0, 20.0 } };
    return t;
}

// Compares the bytes because == would accept 0.0 for -0.0, and a lost sign would go unnoticed.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Uses EXPECT_TRUE because the ASSERT macros need a function returning void; after a failed read
// the caller still gets a profile and the test goes on.
VoiceProfile read(const std::string& text)
{
    VoiceProfile p;
    EXPECT_TRUE(readVoiceProfileText(text, p)) << text;
    return p;
}

// The text of a default profile. Whole doubles appear without a decimal point, and the reference
// and "ladder" members are left out, while "vowelLadders" and both key lists are written even when
// empty.
const char* const freshText =
    R"({"takes": 0, "air": 0, "tone": 0, "ring": 0, "vibratoRate": 0, "vibratoDepth": 0, "effort": 0, )"
    R"("steady": 0, "toneVersion": 2, "compare": 1, "vowelLadders": {}, "vowelSeen": [], "toneTakes": 0, )"
    R"("toneRing": 0, "toneClarity": 0, "toneBright": 0, "seen": []})";
} // namespace

TEST(VoiceProfileKey, LengthNotesFirstStartAndLastKey)
{
    AnalysisResult r;
    r.length = 12.34;
    // All 57 notes start out alike; changing just the first start and the last key shows which
    // note each part of the key is taken from.
    r.notes.assign(57, note(1.0, 0.5, 60));
    r.notes.front().start = 0.21;
    r.notes.back().key = 64;
    EXPECT_EQ(takeKey(r), "12.340:57:0.210:64");

    r.length = 5.0;
    // A single note is both first and last, and a negative key keeps its sign.
    r.notes = { note(0.0, 0.5, -1) };
    EXPECT_EQ(takeKey(r), "5.000:1:0.000:-1");
}

// Compares whole strings, so the order of the members, the spacing and the number format are all
// part of what is checked.
TEST(VoiceProfileText, GoldenTextWithEveryGroup)
{
    EXPECT_EQ(voiceProfileText(VoiceProfile {}), freshText);

    VoiceProfile p;
    p.takes = 3;
    p.air = 0.25;
    p.tone = 0.5;
    p.ring = 0.125;
    p.vibratoRate = 5.5;
    p.vibratoDepth = 30.0;
    p.effort = -8.5;
    p.steady = 3.25;
    p.toneRing = -17.0;
    p.toneClarity = 21.5;
    p.toneBright = 2.75;
    p.toneTakes = 2;
    p.ladder = { 0, -8, -16, -24, -32, -40, -1.5, -2.5, -3.5, -4.5 };
    // The ladder is written only when this count is above 0, as the second half of the test shows.
    p.ladderTakes = 2;
    p.hasReference = true;
    // The quotes must come out escaped, while the two UTF-8 bytes of the accented letter pass
    // through unchanged.
    p.referenceName = juce::CharPointer_UTF8("Take \"1\" \xc3\xa9");
    p.reference = { -17.0, -8.0, dNaN, 2.5, 3.0 };
    // Goes out as the sixth element of "reference", here null, and not as a member of its own.
    p.referenceVibrato = dNaN;
    p.referenceAir = 0.375;
    p.hasReferenceLadder = true;
    p.referenceLadder = ladderOf(-10.0);
    p.compare = 2;
    // The index picks the vowel's name in the text: 1 is "a", 2 "e", 3 "i", 4 "o" and 5 "u".
    // Classes without takes are left out.
    p.vowelLadders[1] = ladderOf(-5.0);
    p.vowelTakes[1] = 1;
    p.vowelLadders[5] = ladderOf(-6.0);
    p.vowelTakes[5] = 4;
    p.hasReferenceVowel[2] = true;
    p.referenceVowels[2] = ladderOf(-7.0);
    p.vowelSeen.add("k1");
    p.seen.add("k1");
    p.seen.add("k2");
    // The accented letter sits in an ordinary literal between the raw ones because a raw string
    // would keep \xc3 as four plain characters.
    const std::string expected =
        R"({"takes": 3, "air": 0.25, "tone": 0.5, "ring": 0.125, "vibratoRate": 5.5, "vibratoDepth": 30, )"
        R"("effort": -8.5, "steady": 3.25, "toneVersion": 2, "compare": 2, )"
        R"("reference": [-17, -8, null, 2.5, 3, null], "referenceName": "Take \"1\" )"
        "\xc3\xa9"
        R"(", )"
        R"("referenceAir": 0.375, "referenceLadder": [-10, -10, -10, -10, -10, -10, -10, -10, -10, -10], )"
        R"("ladder": [0, -8, -16, -24, -32, -40, -1.5, -2.5, -3.5, -4.5], "ladderTakes": 2, )"
        R"("vowelLadders": {"a": {"ladder": [-5, -5, -5, -5, -5, -5, -5, -5, -5, -5], "takes": 1}, )"
        R"("u": {"ladder": [-6, -6, -6, -6, -6, -6, -6, -6, -6, -6], "takes": 4}}, )"
        R"("referenceVowels": {"e": [-7, -7, -7, -7, -7, -7, -7, -7, -7, -7]}, "vowelSeen": ["k1"], )"
        R"("toneTakes": 2, "toneRing": -17, "toneClarity": 21.5, "toneBright": 2.75, "seen": ["k1", "k2"]})";
    EXPECT_EQ(voiceProfileText(p), expected);

    // A reference without Air, ladder or vowels writes only its array, its name
    // and an empty "referenceVowels".
    p.referenceAir = dNaN;
    // The ladder's values stay in place; clearing the flag alone must keep them out of the text.
    p.hasReferenceLadder = false;
    p.hasReferenceVowel = {};
    p.ladderTakes = 0;
    const std::string text = voiceProfileText(p);
    EXPECT_EQ(text.find("referenceAir"), std::string::npos);
    EXPECT_EQ(text.find("referenceLadder"), std::string::npos);
    // Searches for the opening 0 too, since the vowel ladders still write a "ladder" member,
    // theirs starting with -5 and -6.
    EXPECT_EQ(text.find("\"ladder\": [0"), std::string::npos);
    EXPECT_EQ(text.find("ladderTakes"), std::string::npos);
    EXPECT_NE(text.find(R"("referenceVowels": {}, )"), std::string::npos);
}

// Each value is one that a shortened or rounded number would change. All of them lie inside the
// ranges that reading enforces, so clamping cannot account for a difference.
TEST(VoiceProfileText, ReadsBackToIdenticalDoubles)
{
    VoiceProfile p;
    p.takes = 31;
    p.air = 1.0 / 3.0;
    // Gives 0.30000000000000004, which needs 17 significant digits to come back as the same
    // double.
    p.tone = 0.1 + 0.2;
    p.ring = 1e-300;
    p.vibratoRate = 5.123456789012345;
    p.vibratoDepth = 2.0 / 3.0 * 100.0;
    // Equal to 0.0 by ==, so only the comparison of bits shows whether the sign survived.
    p.effort = -0.0;
    p.steady = 123456.789e10;
    p.toneRing = -1.0 / 7.0;
    // The smallest positive double; a reader that flushes subnormal numbers would return 0.
    p.toneClarity = 4.9e-324;
    p.toneBright = std::nextafter(2.0, 3.0);
    p.toneTakes = 7;
    // Runs from -40 / 3 = -13.33 to -40 / 12 = -3.33: mostly endless fractions, all within the
    // ladder's -40 to 0.
    for (size_t k = 0; k < 10; ++k)
        p.ladder[k] = -40.0 / static_cast<double>(k + 3);
    p.ladderTakes = 5;
    p.hasReference = true;
    p.reference = { 0.7, dNaN, -1.0 / 9.0, 1e22, 3.0 };
    // The next double above 41, so dropping the last digit would give plain 41.
    p.referenceVibrato = 41.000000000000007;
    p.referenceAir = 0.9999999999999999;
    p.referenceName = "ref";
    p.hasReferenceLadder = true;
    p.referenceLadder = ladderOf(-1.0 / 3.0);
    p.compare = 0;
    p.vowelLadders[3] = ladderOf(-33.3);
    p.vowelTakes[3] = 64;
    p.hasReferenceVowel[4] = true;
    p.referenceVowels[4] = ladderOf(-0.1);
    p.vowelSeen.add("5.000:1:0.000:60");
    p.seen.add("5.000:1:0.000:60");

    const std::string text = voiceProfileText(p);
    const VoiceProfile q = read(text);
    // Writing what was read must give the same text again, which also covers written members not
    // listed below.
    EXPECT_EQ(voiceProfileText(q), text);
    // Both arrays must list the same members in the same order, as they are compared by index. The
    // NaN in reference[1] is checked on its own further down.
    const double mine[] = { p.air,
                            p.tone,
                            p.ring,
                            p.vibratoRate,
                            p.vibratoDepth,
                            p.effort,
                            p.steady,
                            p.toneRing,
                            p.toneClarity,
                            p.toneBright,
                            p.reference[0],
                            p.reference[2],
                            p.reference[3],
                            p.referenceVibrato,
                            p.referenceAir,
                            p.ladder[0],
                            p.ladder[9],
                            p.referenceLadder[5],
                            p.vowelLadders[3][2],
                            p.referenceVowels[4][7] };
    const double theirs[] = { q.air,
                              q.tone,
                              q.ring,
                              q.vibratoRate,
                              q.vibratoDepth,
                              q.effort,
                              q.steady,
                              q.toneRing,
                              q.toneClarity,
                              q.toneBright,
                              q.reference[0],
                              q.reference[2],
                              q.reference[3],
                              q.referenceVibrato,
                              q.referenceAir,
                              q.ladder[0],
                              q.ladder[9],
                              q.referenceLadder[5],
                              q.vowelLadders[3][2],
                              q.referenceVowels[4][7] };
    for (size_t i = 0; i < std::size(mine); ++i)
        EXPECT_TRUE(sameBits(mine[i], theirs[i])) << i << ": " << mine[i] << " vs " << theirs[i];
    EXPECT_TRUE(std::isnan(q.reference[1]));
    EXPECT_EQ(q.takes, 31);
    EXPECT_EQ(q.toneTakes, 7);
    EXPECT_EQ(q.ladderTakes, 5);
    EXPECT_EQ(q.vowelTakes[3], 64);
    EXPECT_TRUE(q.hasReference && q.hasReferenceLadder && q.hasReferenceVowel[4] && !q.hasReferenceVowel[3]);
    EXPECT_EQ(q.compare, 0);
    EXPECT_EQ(q.seen, p.seen);
    EXPECT_EQ(q.vowelSeen, p.vowelSeen);
}

TEST(VoiceProfileText, ReadingFollowsTheKeysRules)
{
    {
        SCOPED_TRACE("another tone version drops the tone takes and the reference, keeps the rest");
        // The tone version is the only thing wrong here: the reference has its six values. The
        // tone means keep their values and just their count falls to 0, while compare drops from 2
        // to 1 because the reference is gone.
        const VoiceProfile p = read(R"({"takes": 4, "air": 0.5, "toneVersion": 1, "toneTakes": 7, "compare": 2,
            "reference": [1, 2, 3, 4, 5, 6], "referenceName": "x", "toneRing": 3, "effort": -2})");
        EXPECT_EQ(p.takes, 4);
        EXPECT_EQ(p.air, 0.5);
        EXPECT_EQ(p.toneTakes, 0);
        EXPECT_FALSE(p.hasReference);
        EXPECT_EQ(p.compare, 1) << "2 without a reference";
        EXPECT_EQ(p.toneRing, 3.0);
        EXPECT_EQ(p.effort, -2.0);
        EXPECT_EQ(read(R"({"toneTakes": 7, "reference": [1, 2, 3, 4, 5, 6]})").toneTakes, 0) << "no version";
    }
    {
        SCOPED_TRACE("a reference needs six values; a sixth null is an unknown vibrato");
        // The version is right, so the missing sixth value alone makes the reference unusable.
        const VoiceProfile five = read(R"({"toneVersion": 2, "reference": [1, 2, 3, 4, 5], "compare": 2})");
        EXPECT_FALSE(five.hasReference);
        EXPECT_EQ(five.compare, 1);
        const VoiceProfile six = read(R"({"toneVersion": 2, "reference": [1, 2, 3, 4, 5, null], "compare": 2,
            "referenceName": "Lead", "referenceVowels": {"o": [-1, -2, -3, -4, -5, -6, -7, -8, -9, -10]}})");
        EXPECT_TRUE(six.hasReference);
        EXPECT_EQ(six.reference[4], 5.0);
        EXPECT_TRUE(std::isnan(six.referenceVibrato));
        EXPECT_TRUE(std::isnan(six.referenceAir)) << "no referenceAir";
        EXPECT_EQ(six.referenceName, "Lead");
        EXPECT_EQ(six.compare, 2);
        EXPECT_TRUE(six.hasReferenceVowel[4]);
        EXPECT_EQ(six.referenceVowels[4][9], -10.0);
    }
    {
        SCOPED_TRACE("missing keys and nulls read as 0, compare as 1");
        // A null counts like a missing key and does not make the file unreadable.
        const VoiceProfile p = read(R"({"takes": null, "air": null, "compare": null})");
        EXPECT_EQ(p.takes, 0);
        EXPECT_EQ(p.air, 0.0);
        EXPECT_EQ(p.compare, 1);
        EXPECT_EQ(read("{}").compare, 1);
    }
    {
        SCOPED_TRACE("members of the wrong shape are skipped");
        // Each member fails in its own way: "ladder" is too short, "seen" is no array, "a" is no
        // object and "e" holds a null. The intact "i" beside them is still read, and the 7 in
        // "vowelSeen" is passed over without ending the list.
        const VoiceProfile p = read(R"({"ladder": [1, 2, 3], "ladderTakes": 5, "seen": "k",
            "vowelLadders": {"a": [1, 2], "e": {"ladder": [-1, -1, -1, -1, -1, -1, -1, -1, -1, null], "takes": 2},
                             "i": {"ladder": [-1, -1, -1, -1, -1, -1, -1, -1, -1, -1], "takes": 2}},
            "vowelSeen": ["k1", 7, "k2"]})");
        EXPECT_EQ(p.ladderTakes, 0) << "read only with a ladder of ten";
        EXPECT_EQ(p.vowelTakes[1], 0);
        EXPECT_EQ(p.vowelTakes[2], 0) << "a ladder holding null";
        EXPECT_EQ(p.vowelTakes[3], 2);
        EXPECT_TRUE(p.seen.isEmpty());
        EXPECT_EQ(p.vowelSeen, juce::StringArray({ "k1", "k2" }));
    }
    // Covers empty text, an array at the top level, a bare word, a trailing comma and a second
    // object after the first.
    for (const char* notAnObject : { "", "[1, 2]", "garbage", R"({"takes": 3,})", "{} {}" })
    {
        VoiceProfile p;
        // Differs from both the default 0 and the 3 in one of the texts, so a reset or a
        // half-finished read would show.
        p.takes = 9;
        EXPECT_FALSE(readVoiceProfileText(notAnObject, p)) << notAnObject;
        EXPECT_EQ(p.takes, 9) << "left as it was";
    }
}

// The file comes from outside the program: values out of their range would
// divide by zero (a count of -1 gives w + 1 = 0) or hand the card a choice it
// does not have.
TEST(VoiceProfileText, ValuesReadAreBroughtIntoTheirRanges)
{
    const VoiceProfile p = read(R"({"takes": -1, "air": 1.5, "tone": -0.5, "ring": 2, "vibratoDepth": -5,
        "vibratoRate": -1, "toneVersion": 2, "toneTakes": -5, "compare": 7,
        "ladder": [12, -99, -1, -1, -1, -1, -1, -1, -1, -1], "ladderTakes": 1e300,
        "vowelLadders": {"a": {"ladder": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "takes": 2.7}}})");
    EXPECT_EQ(p.takes, 0);
    EXPECT_EQ(p.air, 1.0);
    EXPECT_EQ(p.tone, 0.0);
    EXPECT_EQ(p.ring, 1.0);
    EXPECT_EQ(p.vibratoDepth, 0.0);
    EXPECT_EQ(p.vibratoRate, 0.0);
    EXPECT_EQ(p.toneTakes, 0);
    EXPECT_EQ(p.compare, 1) << "7 is 2, and 2 without a reference is 1";
    EXPECT_EQ(p.ladder[0], 0.0);
    EXPECT_EQ(p.ladder[1], -40.0);
    // Limited before it becomes an int; converting 1e300 directly would be undefined behaviour.
    EXPECT_EQ(p.ladderTakes, 1000000000);
    // The fraction of 2.7 is cut off, not rounded to 3.
    EXPECT_EQ(p.vowelTakes[1], 2);
    VoiceProfile untouched;
    EXPECT_FALSE(readVoiceProfileText(R"({"takes": 3, "steady": 1e999})", untouched))
        << "a number a double cannot hold makes the file unreadable";
    EXPECT_EQ(read(R"({"compare": -3})").compare, 0);
    EXPECT_EQ(read(R"({"compare": 7, "toneVersion": 2, "reference": [1, 2, 3, 4, 5, 6]})").compare, 2);

    // Learning on top of what was read stays finite.
    VoiceProfile learnt = p;
    // The profile read has an air of 1.0 but 0 takes, so the old value has no weight: (1.0 * 0 +
    // 0.5) / 1 = 0.5.
    ASSERT_TRUE(learnTake(learnt, measuredTake(), "k"));
    for (const double v : { learnt.air, learnt.tone, learnt.ring, learnt.vibratoRate, learnt.vibratoDepth,
                            learnt.effort, learnt.steady, learnt.ladder[0] })
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(learnt.air, 0.5) << "the first take counts alone";
}

TEST(VoiceProfileLearning, RunningMeanUpToThirtyTakesThenOneThirtyFirst)
{
    VoiceProfile p;
    // Each take needs a key of its own, or learnTake would refuse it.
    for (int k = 1; k <= 30; ++k)
        ASSERT_TRUE(learnTake(p, measuredTake(k / 100.0), juce::String(k)));
    // The sum 4.65 over 30 takes. The tolerance leaves room for the rounding of thirty successive
    // updates.
    EXPECT_NEAR(p.air, 0.155, 1e-12) << "the plain mean of 0.01 .. 0.30";

    VoiceProfile q;
    // From here the old mean keeps a weight of 30: first (30 * 0 + 1) / 31 = 1 / 31, then (30 *
    // 1/31 + 1) / 31. The count itself goes on rising to 32.
    q.takes = 30;
    q.air = 0.0;
    ASSERT_TRUE(learnTake(q, measuredTake(1.0), "31st"));
    EXPECT_NEAR(q.air, 1.0 / 31.0, 1e-15);
    ASSERT_TRUE(learnTake(q, measuredTake(1.0), "32nd"));
    EXPECT_NEAR(q.air, (30.0 / 31.0 + 1.0) / 31.0, 1e-15);
    EXPECT_EQ(q.takes, 32);
}

TEST(VoiceProfileLearning, WhatEachTakeTeaches)
{
    VoiceProfile p;
    // With all counts at 0 the take's values become the profile's values unchanged.
    ASSERT_TRUE(learnTake(p, measuredTake(), "a"));
    EXPECT_EQ(p.takes, 1);
    EXPECT_EQ(p.toneTakes, 1);
    EXPECT_EQ(p.ladderTakes, 1);
    EXPECT_EQ(p.toneRing, -17.0);
    EXPECT_EQ(p.effort, -8.0);
    EXPECT_EQ(p.toneClarity, 21.0);
    EXPECT_EQ(p.toneBright, 2.5);
    EXPECT_EQ(p.steady, 3.0);
    EXPECT_EQ(p.ladder[3], -10.0);
    EXPECT_DOUBLE_EQ(p.vibratoRate, 5.5) << "notes of 8 cents and more with a rate";
    EXPECT_DOUBLE_EQ(p.vibratoDepth, 30.0);
    EXPECT_FALSE(learnTake(p, measuredTake(0.9), "a")) << "a take counts once";
    EXPECT_EQ(p.air, 0.5);

    {
        SCOPED_TRACE("no NaN mean enters the profile: the five traits are learnt together or not at all");
        TakeTraits t = measuredTake();
        t.means[0] = dNaN; // ringing unmeasured, pressed and steady numbers
        ASSERT_TRUE(learnTake(p, t, "b"));
        // The count is the telling check, since this take's other means equal those already learnt
        // and would leave the averages as they are.
        EXPECT_EQ(p.toneTakes, 1);
        EXPECT_EQ(p.toneRing, -17.0);
        EXPECT_EQ(p.effort, -8.0);
        t.measured = false;
        // All five means are numbers again, so the cleared flag alone must keep them out.
        t.means[0] = -17.0;
        ASSERT_TRUE(learnTake(p, t, "c"));
        EXPECT_EQ(p.toneTakes, 1) << "not measured";
    }
    {
        SCOPED_TRACE("a take without vibrato leaves the usual vibrato; without a ladder the ladder");
        TakeTraits t = measuredTake();
        // One note just under the 8 cents needed, so the take has no usual vibrato to teach.
        t.noteVibrato = { { 5.0, 7.9 } };
        t.ladder = TakeTraits::unmeasuredLadder();
        const int ladderTakes = p.ladderTakes;
        ASSERT_TRUE(learnTake(p, t, "d"));
        EXPECT_DOUBLE_EQ(p.vibratoDepth, 30.0);
        EXPECT_EQ(p.ladderTakes, ladderTakes);
        // Takes a to d all count, even those whose tone, vibrato or ladder was skipped; those
        // groups do not decide whether a take is accepted.
        EXPECT_EQ(p.takes, 4);
    }
    {
        SCOPED_TRACE("the first vibrato learnt is taken as it is");
        VoiceProfile q;
        // Five takes but no vibrato so far. Averaging with the stored 0 would give 30 / 6 = 5
        // cents, so a depth of 0 has to mean that none has been learnt.
        q.takes = 5;
        ASSERT_TRUE(learnTake(q, measuredTake(), "e"));
        EXPECT_DOUBLE_EQ(q.vibratoDepth, 30.0);
    }
}

TEST(VoiceProfileLearning, TakeKeysAreRememberedForTheLast64Takes)
{
    VoiceProfile p;
    ASSERT_TRUE(learnTake(p, measuredTake(), "first"));
    // Together with "first" this fills the list to exactly 64 keys, so nothing has been dropped
    // yet.
    for (int k = 0; k < 63; ++k)
        ASSERT_TRUE(learnTake(p, measuredTake(), "newer " + juce::String(k)));
    EXPECT_EQ(p.seen.size(), 64);
    EXPECT_FALSE(learnTake(p, measuredTake(), "first"));
    // The 65th key pushes out the oldest, "first", and leaves "newer 0" at the front.
    ASSERT_TRUE(learnTake(p, measuredTake(), "newer 63"));
    EXPECT_EQ(p.seen[0], "newer 0");
    EXPECT_TRUE(learnTake(p, measuredTake(), "first")) << "forgotten after 64 newer takes";
}

// A damaged or hand-made file may list any number of keys; reading keeps the
// newest 64 of each list, so that learning never trims a long list key by key
// under the profile's lock.
TEST(VoiceProfileText, KeyListsKeepTheNewest64)
{
    std::string seen, vowelSeen;
    for (int k = 0; k < 100000; ++k)
    {
        seen += (k > 0 ? ", " : "") + std::string("\"s") + std::to_string(k) + "\"";
        // Even positions hold a number and odd ones a string. The newest 64 strings thus run in
        // steps of two from 99999 - 2 * 63 = 99873; counting the numbers as well would leave just
        // 32 of them.
        vowelSeen += (k > 0 ? ", " : "") + std::string(k % 2 == 0 ? "7" : "\"v" + std::to_string(k) + "\"");
    }
    VoiceProfile p = read(R"({"seen": [)" + seen + R"(], "vowelSeen": [)" + vowelSeen + "]}");
    ASSERT_EQ(p.seen.size(), 64);
    // The first of the last 64: 100000 - 64 = 99936.
    EXPECT_EQ(p.seen[0], "s99936");
    EXPECT_EQ(p.seen[63], "s99999");
    ASSERT_EQ(p.vowelSeen.size(), 64) << "counted among the strings only";
    EXPECT_EQ(p.vowelSeen[0], "v99873");
    EXPECT_EQ(p.vowelSeen[63], "v99999");

    // Has to come before the next call, which adds a key and so pushes "s99936" out of the list.
    EXPECT_FALSE(learnTake(p, measuredTake(), "s99936"));
    EXPECT_TRUE(learnTake(p, measuredTake(), "s99935")) << "older than the newest 64";
    EXPECT_EQ(p.seen.size(), 64);
    EXPECT_EQ(p.seen[0], "s99937");
    EXPECT_EQ(p.seen[63], "s99935");
}

TEST(VoiceProfileLearning, VowelLaddersPerClass)
{
    VoiceProfile p;
    TakeTraits t = measuredTake();
    // A take that teaches no vowel must not leave its key behind, or the later call with the same
    // "k" would be refused.
    EXPECT_FALSE(learnTakeVowels(p, t, "k")) << "no vowel ladder";
    EXPECT_TRUE(p.vowelSeen.isEmpty()) << "a later phone line may still teach it";

    t.vowelLadders[1] = takeLadderOf(-4.0f);
    t.vowelLadders[4] = takeLadderOf(-12.0f);
    ASSERT_TRUE(learnTakeVowels(p, t, "k"));
    EXPECT_EQ(p.vowelTakes[1], 1);
    EXPECT_EQ(p.vowelTakes[4], 1);
    EXPECT_EQ(p.vowelTakes[2], 0);
    EXPECT_EQ(p.vowelLadders[4][9], -12.0);
    EXPECT_FALSE(learnTakeVowels(p, t, "k"));
    t.vowelLadders[1] = takeLadderOf(-8.0f);
    ASSERT_TRUE(learnTakeVowels(p, t, "k2"));
    // The second take averages with the first: (-4 * 1 - 8) / 2 = -6.
    EXPECT_EQ(p.vowelLadders[1][0], -6.0);
    EXPECT_EQ(p.vowelTakes[1], 2);
}

TEST(VoiceProfileLearning, TakeAsReference)
{
    VoiceProfile p;
    TakeTraits t = measuredTake();
    // A negative mean stands for a take without measured air; the reference stores it as NaN and
    // not as -1.
    t.airMean = -1.0;
    t.vowelLadders[3] = takeLadderOf(-9.0f);
    takeAsReference(p, t, "Verse take.final.wav");
    EXPECT_TRUE(p.hasReference);
    // Only the last extension goes; the earlier dot belongs to the name.
    EXPECT_EQ(p.referenceName, "Verse take.final");
    EXPECT_EQ(p.reference[2], 21.0);
    EXPECT_TRUE(std::isnan(p.referenceAir));
    EXPECT_DOUBLE_EQ(p.referenceVibrato, 30.0);
    EXPECT_TRUE(p.hasReferenceLadder);
    EXPECT_TRUE(p.hasReferenceVowel[3]);
    EXPECT_EQ(p.referenceVowels[3][0], -9.0);
    EXPECT_FALSE(p.hasReferenceVowel[1]);
    // A vowel the take has no ladder for is left at zeros, with its flag telling that they are no
    // measurement.
    EXPECT_EQ(p.referenceVowels[1][0], 0.0);
    EXPECT_EQ(p.compare, 2);

    // The second call must replace the 30 cents of the first reference with NaN; an old value left
    // standing would belong to another take.
    t.noteVibrato.clear();
    takeAsReference(p, t, "An extraordinarily long take name without a dot");
    // The first 28 characters of the name.
    EXPECT_EQ(p.referenceName, "An extraordinarily long take");
    EXPECT_TRUE(std::isnan(p.referenceVibrato));
}
