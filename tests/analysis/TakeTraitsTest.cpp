/*
 * Checks the measures TakeTraits derives from an analysis result, using synthetic takes whose
 * right answers can be worked out by hand. setResult gives the Tone and Ring lanes, the pitch
 * line, and the vibrato and harmonic ladders of the notes; setTraits adds the Air lane from the
 * Retuner's curves; setPhones adds the vowels; measureTake then fills the smoothed curves and take
 * means. Curves count only for the result they are tagged with, so the order of these calls is
 * itself tested. Frames are 10 ms, and a frame without a value is NaN.
 */
#include "analysis/TakeTraits.h"

#include "tests/analysis/TraitsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace traitstest;

namespace
{
using voice::kFrameSeconds;
using voice::kPi;

/** The first voiced f0 frame's value in a lane (take frame = f0 frame + offset). */
float laneAt(const std::vector<float>& lane, size_t frame)
{
    // Lanes run from 0 to 1, so -100 makes a lane that is too short fail the comparison instead of
    // being read past its end.
    return frame < lane.size() ? lane[frame] : -100.0f;
}

/** 220 Hz with a sine vibrato of `cents` either side at `rateHz`, voiced over
    f0 frames [first, first + length). */
std::function<double(size_t)> vibratoPhrase(size_t first, size_t length, double cents, double rateHz = 5.0)
{
    return [=](size_t i) {
        if (i < first || i >= first + length)
            return 0.0;
        // The phase counts from the start of the take, not of the phrase. At 5 Hz one period is 20
        // frames.
        const double c = cents * std::sin(2.0 * kPi * rateHz * static_cast<double>(i) * kFrameSeconds);
        // 1200 cents are an octave, so 50 cents above 220 Hz is about 226.4 Hz. The 0.0 returned
        // outside the phrase marks an unvoiced frame.
        return 220.0 * std::pow(2.0, c / 1200.0);
    };
}

// Runs the calls in the order they depend on each other: the result, curves tagged with it, then
// the measuring. Without curves of its own a test gets constant ones.
TakeTraits measured(const std::shared_ptr<AnalysisResult>& r, std::shared_ptr<RetunerTraits> traits = nullptr)
{
    TakeTraits t;
    t.setResult(r);
    t.setTraits(traits != nullptr ? traits : constantTraits(*r, 16.0f));
    t.measureTake();
    return t;
}
} // namespace

TEST(TakeTraitsLanes, ToneFollowsTheHarmonicTilt)
{
    struct Case
    {
        double tilt;     // dB per octave
        int strongest;   // harmonics below it absent
        double expected; // NaN: fewer than four harmonics within 40 dB
    };
    // Tone rises in a straight line from 0 at -24 dB per octave to 1 at -6 and is held at the
    // ends: -15 gives 9 / 18 = 0.5. At -24 from harmonic 1, harmonic 3 lies at -38 dB and harmonic
    // 4 at -48, so three are within 40 dB. At -30 from harmonic 2, harmonics 2 to 5 are within it,
    // the last at -39.7, just enough for a fit.
    const Case cases[] = {
        { -30.0, 2, 0.0 }, { -24.0, 2, 0.0 }, { -15.0, 2, 0.5 },
        { -6.0, 1, 1.0 },  { 0.0, 1, 1.0 },   { -24.0, 1, std::nan("") }, // harmonics 1 to 3 only: no fit
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tilt " << c.tilt << " from harmonic " << c.strongest);
        auto r = makeResult(
            1.0, [](size_t) { return 200.0; }, tiltedHarmonics(c.tilt, c.strongest));
        TakeTraits t;
        t.setResult(r);
        ASSERT_EQ(t.tone.size(), r->f0.size());
        if (std::isnan(c.expected))
        {
            EXPECT_TRUE(std::isnan(t.tone[50]));
            // A take mean of -1 stands for no value; real ones lie between 0 and 1.
            EXPECT_EQ(t.toneMean, -1.0);
        }
        else
        {
            EXPECT_NEAR(t.tone[50], c.expected, 0.01);
            EXPECT_NEAR(t.toneMean, c.expected, 0.01);
        }
    }
}

TEST(TakeTraitsLanes, RingFollowsTheRingBandAgainstTheBody)
{
    // Ring depends on the ring band's level less the body's: -30 dB gives 0, -5 dB gives 1, and
    // -17.5 dB lies halfway. The last row, 20 dB above the body, is held at 1.
    const struct
    {
        double bodyDb, ringDb, expected;
    } cases[] = { { -30.0, -60.0, 0.0 }, { -40.0, -57.5, 0.5 }, { -40.0, -45.0, 1.0 }, { -40.0, -20.0, 1.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bodyDb << " / " << c.ringDb);
        auto r = makeResult(
            1.0, [](size_t i) { return i < 10 ? 0.0 : 200.0; }, {}, spectrumColumn(c.bodyDb, c.ringDb));
        TakeTraits t;
        t.setResult(r);
        EXPECT_TRUE(std::isnan(t.ring[5])) << "unvoiced frames have no Ring";
        EXPECT_NEAR(t.ring[50], c.expected, 0.01);
        EXPECT_NEAR(t.ringMean, c.expected, 0.01);
    }
}

TEST(TakeTraitsLanes, AirFollowsTheHarmonicsToNoiseRatio)
{
    auto r = makeResult(1.0, [](size_t) { return 200.0; });
    // Air falls as the ratio rises: 6 dB and less give 1, 26 dB and more give 0, and 16 dB gives
    // (26 - 16) / 20 = 0.5.
    const float hnr[] = { 30.0f, 26.0f, 16.0f, 6.0f, -10.0f, kNaN };
    const float air[] = { 0.0f, 0.0f, 0.5f, 1.0f, 1.0f, kNaN };
    TakeTraits t;
    t.setResult(r);
    t.setTraits(makeTraits(r.get(), 6, [&](int, size_t k) { return hnr[k]; }));
    ASSERT_EQ(t.air.size(), 6u);
    for (size_t k = 0; k < 6; ++k)
    {
        if (std::isnan(air[k]))
            EXPECT_TRUE(std::isnan(t.air[k]));
        else
            EXPECT_FLOAT_EQ(t.air[k], air[k]) << k;
    }
    // The NaN frame is left out of the count as well as the sum: 0 + 0 + 0.5 + 1 + 1 over five
    // frames, not six.
    EXPECT_DOUBLE_EQ(t.airMean, 2.5 / 5.0);

    t.setTraits(nullptr);
    EXPECT_TRUE(t.air.empty());
    EXPECT_EQ(t.airMean, -1.0);
}

// The curves come from the Retuner after the take, and a new take comes
// before its own curves: the Air lane shows curves only under the take they
// were measured on (or a copy of the same analysis, which the Retuner tags
// with the copy as soon as it has it), never the take before's.
TEST(TakeTraitsLanes, AirShowsOnlyTheCurvesOfTheShownTake)
{
    auto first = makeResult(1.0, [](size_t) { return 200.0; });
    auto copy = std::make_shared<AnalysisResult>(*first); // an undo: the same analysis
    auto next = makeResult(1.0, [](size_t) { return 200.0; });
    const auto curves = [](const AnalysisResult* of, float hnr) {
        return makeTraits(of, 4, [hnr](int, size_t) { return hnr; });
    };
    TakeTraits t;
    struct Step
    {
        const char* name;
        std::function<void()> apply;
        double airMean;
    };
    // The steps run on one object, so each starts from what the step before left and their order
    // cannot be changed. Curves of 16 dB give 0.5 and those of 6 dB give 1.0, which tells the old
    // take's curves from the new one's. The late curves in the fifth step carry the tag of the
    // copy, not of the take now shown.
    const Step steps[] = {
        { "the take and then its curves", [&] { t.setResult(first); t.setTraits(curves(first.get(), 16.0f)); }, 0.5 },
        { "a copy of the same analysis before its tagged curves", [&] { t.setResult(copy); }, 0.5 },
        { "the curves tagged with the copy", [&] { t.setTraits(curves(copy.get(), 16.0f)); }, 0.5 },
        { "a new take while the old curves are held", [&] { t.setResult(next); }, -1.0 },
        { "the old take's curves arriving late", [&] { t.setTraits(curves(copy.get(), 16.0f)); }, -1.0 },
        { "the new take's curves", [&] { t.setTraits(curves(next.get(), 6.0f)); }, 1.0 },
        { "no curves", [&] { t.setTraits(nullptr); }, -1.0 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.apply();
        EXPECT_DOUBLE_EQ(t.airMean, step.airMean);
        // The lane must be emptied together with its mean, so that nothing of the old take is left
        // to draw.
        EXPECT_EQ(t.air.size(), step.airMean >= 0.0 ? 4u : 0u);
    }
}

TEST(TakeTraitsLanes, LanesStartAtTheFirstPitchFrame)
{
    auto r = makeResult(
        1.0, [](size_t) { return 200.0; }, tiltedHarmonics(-15.0, 2), spectrumColumn(-40.0, -57.5));
    r->f0Start = 0.05; // the pitch line starts 5 take frames in
    TakeTraits t;
    t.setResult(r);
    // Lanes count frames from the start of the take, so five NaN frames come before the first
    // pitch frame.
    ASSERT_EQ(t.tone.size(), r->f0.size() + 5);
    ASSERT_EQ(t.ring.size(), r->f0.size() + 5);
    for (size_t k = 0; k < 5; ++k)
        EXPECT_TRUE(std::isnan(t.tone[k]) && std::isnan(t.ring[k]));
    EXPECT_NEAR(laneAt(t.tone, 5), 0.5, 0.01);
    EXPECT_NEAR(laneAt(t.ring, 5), 0.5, 0.01);
}

TEST(TakeTraitsLanes, UnusableLayersLeaveTheirMeasuresEmpty)
{
    auto r = makeResult(
        2.0, [](size_t) { return 200.0; }, tiltedHarmonics(-15.0, 2), spectrumColumn(-40.0, -57.5));
    r->notes = { note(0.2, 1.0) };
    // The harmonics layer holds 32 bytes for a pitch frame. One byte short makes the whole layer
    // unusable, not just its last frame.
    r->harmonics = std::make_shared<std::vector<uint8_t>>(r->f0.size() * 32 - 1, 255); // one byte short
    r->spectrum = std::make_shared<std::vector<uint8_t>>(199, 128);                    // not one column
    TakeTraits t = measured(r);
    EXPECT_EQ(t.toneMean, -1.0);
    EXPECT_EQ(t.ringMean, -1.0);
    for (size_t k = 0; k < t.tone.size(); ++k)
        ASSERT_TRUE(std::isnan(t.tone[k]) && std::isnan(t.ring[k])) << k;
    // The ladder list keeps one entry for a note even when nothing could be measured, so it can be
    // indexed like the notes.
    ASSERT_EQ(t.noteLadders.size(), 1u);
    EXPECT_TRUE(std::isnan(t.noteLadders[0][0]));
    EXPECT_TRUE(std::isnan(t.ladder[0]));
    // No spectrum: no levels, so no shimmer and no Steady.
    EXPECT_TRUE(t.measured);
    // Steady needs both the pitch jitter and the shimmer, so a take without levels has none
    // although its pitch is good.
    EXPECT_TRUE(std::isnan(t.means[4]));
    for (size_t k = 0; k < t.shimmer.size(); ++k)
        ASSERT_TRUE(std::isnan(t.shimmer[k]) && std::isnan(t.smooth.steady[k])) << k;
}

TEST(TakeTraitsCurves, TraitsCopiedSmoothedAndAveragedInCardOrder)
{
    // Pitch alternating 10 cents either side of 220 Hz: every pitch jitter is
    // |(-10) - 2 * 10 + (-10)| = 40 cents; a level that never changes has no
    // jitter at all.
    auto r = makeResult(
        3.0, [](size_t i) { return 220.0 * std::pow(2.0, (i % 2 ? 10.0 : -10.0) / 1200.0); }, {},
        spectrumColumn(-30.0, -40.0));
    // The five values differ, so a curve copied to the wrong place shows. The checks below fix
    // which argument feeds which curve, and the order of the means: ringing, pressed, clear,
    // bright, steady.
    TakeTraits t = measured(r, constantTraits(*r, 16.0f, 21.0f, -17.0f, 2.5f, -8.0f));
    ASSERT_TRUE(t.measured);
    const size_t n = r->f0.size();
    ASSERT_EQ(t.raw.ringing.size(), n);
    ASSERT_EQ(t.smooth.steady.size(), n);
    EXPECT_FLOAT_EQ(t.raw.ringing[100], -17.0f);
    EXPECT_FLOAT_EQ(t.raw.pressed[100], -8.0f);
    EXPECT_FLOAT_EQ(t.raw.clear[100], 21.0f);
    EXPECT_FLOAT_EQ(t.raw.bright[100], 2.5f);
    EXPECT_NEAR(t.means[0], -17.0, 1e-5);
    EXPECT_NEAR(t.means[1], -8.0, 1e-5);
    EXPECT_NEAR(t.means[2], 21.0, 1e-5);
    EXPECT_NEAR(t.means[3], 2.5, 1e-5);

    // Frame 100 is 10 cents flat and its neighbours are 10 cents sharp: |10 + 20 + 10| = 40.
    EXPECT_NEAR(t.jitter[100], 40.0f, 1e-3); // the f0 line is single precision
    EXPECT_FLOAT_EQ(t.shimmer[100], 0.0f);
    EXPECT_TRUE(std::isnan(t.jitter[0])) << "the first frame has no second difference";
    // Steady is minus the sum of the logarithms of jitter and shimmer, each raised by 0.001 so
    // that a perfectly even level does not give the logarithm of 0. Here it is -(3.689 - 6.908),
    // about 3.22.
    const float steady = -(std::log(40.0f + 0.001f) + std::log(0.001f));
    EXPECT_NEAR(t.smooth.steady[150], steady, 1e-4);
    EXPECT_NEAR(t.means[4], steady, 1e-4);
}

TEST(TakeTraitsCurves, FrameVibratoFromTheAutocorrelationOfLongPhrases)
{
    // The 25-frame moving mean the cents are detrended against passes part of
    // a 20-frame period with the opposite sign, so the detrended wave is
    // (1 - g) times the sung one.
    const double g = std::sin(25.0 * kPi / 20.0) / (25.0 * std::sin(kPi / 20.0));
    // Two phrases of whole periods after detrending: 124 frames with 50 cents,
    // 224 frames with 20 cents.
    const auto first = vibratoPhrase(10, 124, 50.0);
    const auto second = vibratoPhrase(200, 224, 20.0);
    // The phrases do not overlap and each is 0 outside its own frames, so the sum is one phrase or
    // the other, or unvoiced. A full 25-frame window fits 100 times into 124 frames and 200 times
    // into 224, which makes 5 and 10 periods of 20 frames.
    auto r = makeResult(5.0, [&](size_t i) { return first(i) + second(i); });
    TakeTraits t = measured(r);
    ASSERT_TRUE(t.measured);
    EXPECT_FLOAT_EQ(t.vibratoRate[60], 5.0f);
    // g is about -0.181, so detrending enlarges the wave: 50 cents are measured as about 59.
    EXPECT_NEAR(t.vibratoDepth[60], 50.0 * (1.0 - g), 0.01);
    EXPECT_FLOAT_EQ(t.vibratoRate[300], 5.0f);
    EXPECT_NEAR(t.vibratoDepth[300], 20.0 * (1.0 - g), 0.01);
    EXPECT_FLOAT_EQ(t.vibratoRate[10], 5.0f) << "written over the whole phrase";
    EXPECT_FLOAT_EQ(t.vibratoRate[133], 5.0f);
    // The phrase covers frames 10 to 133; the frames on either side and the gap before the second
    // phrase stay NaN.
    EXPECT_TRUE(std::isnan(t.vibratoRate[9]) && std::isnan(t.vibratoRate[134]) && std::isnan(t.vibratoRate[150]));
    // The mean weighs each phrase by its length: 1.181 * (6200 + 4480) / 348 is about 36.2 cents,
    // where an equal weight for both would give 41.3.
    EXPECT_NEAR(t.vibratoDepthMean, (1.0 - g) * (50.0 * 124 + 20.0 * 224) / (124 + 224), 0.01);
}

TEST(TakeTraitsCurves, PhrasesShorterThan64FramesHaveNoFrameVibrato)
{
    // 63 and 64 stand on either side of the limit. Frame 50 lies inside the phrase for all four
    // lengths, so a NaN there comes from the length and not from a missing pitch.
    for (const size_t length : { 59u, 60u, 63u, 64u })
    {
        SCOPED_TRACE(length);
        auto r = makeResult(2.0, vibratoPhrase(20, length, 40.0));
        TakeTraits t = measured(r);
        if (length < 64)
        {
            EXPECT_TRUE(std::isnan(t.vibratoRate[50]));
            EXPECT_TRUE(std::isnan(t.vibratoDepthMean));
        }
        else
        {
            EXPECT_FLOAT_EQ(t.vibratoRate[50], 5.0f);
            EXPECT_GT(t.vibratoDepthMean, 30.0);
        }
    }
}

TEST(TakeTraitsCurves, TakeWithoutPitchIsMeasuredAsEmpty)
{
    auto r = makeResult(
        2.0, [](size_t) { return 0.0; }, tiltedHarmonics(-15.0, 2), spectrumColumn(-40.0, -50.0));
    // The Retuner leaves unvoiced frames NaN in every curve.
    TakeTraits t = measured(r, makeTraits(r.get(), 201, [](int, size_t) { return kNaN; }));
    // A take with nothing to measure still counts as measured, since its own curves did arrive.
    // The lane means then read -1, while the curve means, the ladder and the vibrato depth read
    // NaN.
    EXPECT_TRUE(t.measured);
    EXPECT_EQ(t.toneMean, -1.0);
    EXPECT_EQ(t.ringMean, -1.0);
    EXPECT_TRUE(std::isnan(t.vibratoDepthMean));
    EXPECT_TRUE(std::isnan(t.ladder[0]));
    for (const double m : t.means)
        EXPECT_TRUE(std::isnan(m));
}

TEST(TakeTraitsCurves, CurvesOfAnotherResultLeaveTheTakeUnmeasured)
{
    auto r = makeResult(2.0, [](size_t) { return 220.0; });
    TakeTraits t = measured(r, constantTraits(*r, 16.0f, 21.0f));
    ASSERT_TRUE(t.measured);
    ASSERT_NEAR(t.means[2], 21.0, 1e-5);

    AnalysisResult copy = *r; // an edited copy is another object
    // The copy has the same contents but another address, and the curves are tagged with that
    // address. A clear value of 5 instead of 21 would show if they were used.
    t.setTraits(constantTraits(copy, 16.0f, 5.0f));
    t.measureTake();
    EXPECT_FALSE(t.measured);
    EXPECT_NEAR(t.means[2], 21.0, 1e-5) << "the last measures stay until curves of this result come";

    // The right tag is not enough: curves with no frames leave the take unmeasured too.
    t.setTraits(makeTraits(r.get(), 0, [](int, size_t) { return 0.0f; })); // no curves measured
    t.measureTake();
    EXPECT_FALSE(t.measured);
}

TEST(TakeTraitsCurves, PitchAndNoteVibratoPerNote)
{
    auto r = makeResult(3.0, vibratoPhrase(0, 301, 50.0, 5.5));
    r->notes = { note(0.5, 1.0), note(2.0, 0.2) };
    TakeTraits t;
    t.setResult(r);
    EXPECT_EQ(t.pitch.size(), 302u);
    ASSERT_EQ(t.noteDeviations.size(), 2u);
    ASSERT_EQ(t.noteVibrato.size(), 2u);
    // A note of 1.0 s has one deviation for each 10 ms frame.
    EXPECT_EQ(t.noteDeviations[0].size(), 100u);
    // A period of 5.5 Hz is 18.2 frames, not a whole number, so the rate is checked with some
    // room.
    EXPECT_NEAR(t.noteVibrato[0].rate, 5.5, 0.3);
    EXPECT_NEAR(t.noteVibrato[0].depth, 50.0, 5.0);
    EXPECT_EQ(t.noteVibrato[1].rate, 0.0) << "shorter than 0.3 s";
}

TEST(TakeTraitsLadders, NoteLaddersFromLoudFramesOfNotesOfATenthOfASecondAndMore)
{
    auto r = makeResult(
        3.0, [](size_t) { return 200.0; }, tiltedHarmonics(-6.0));
    // Notes at 0.5..1.0 s and 1.5..2.0 s: loud frames with known levels; 2.2 s
    // too short; 2.5..2.9 s only quiet frames.
    auto& bytes = *r->harmonics;
    // Clears all 32 bytes of a frame before writing the levels given, so the harmonics not listed
    // are silent and nothing of the take's own tilt remains.
    const auto frame = [&](size_t f, std::initializer_list<uint8_t> levels) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(f * 32),
                  bytes.begin() + static_cast<std::ptrdiff_t>(f * 32 + 32), 0);
        std::copy(levels.begin(), levels.end(), bytes.begin() + static_cast<std::ptrdiff_t>(f * 32));
    };
    // The loud frames reach 10 frames past the note on both sides, so frames at its edges have the
    // same levels as the rest.
    for (size_t f = 40; f < 110; ++f)
        frame(f, { 255, 204, 153, 51, 0, 255, 204, 153, 51, 0 });
    for (size_t f = 140; f < 210; ++f)
        frame(f, { 255, 153, 153, 153, 153, 153, 153, 153, 153, 153 });
    // 249 is one below the level a frame must reach to count as loud, so this note has no frame to
    // measure.
    for (size_t f = 240; f < 300; ++f)
        frame(f, { 249, 200, 100 });
    r->notes = { note(0.5, 0.5), note(1.5, 0.5), note(2.2, 0.08), note(2.5, 0.4) };
    TakeTraits t;
    t.setResult(r);
    ASSERT_EQ(t.noteLadders.size(), 4u);
    // A byte covers 40 dB in 255 steps, with 255 at 0 dB: 204 is 51 steps down, or -8 dB, and 0 is
    // -40 dB.
    const float first[] = { 0.0f, -8.0f, -16.0f, -32.0f, -40.0f, 0.0f, -8.0f, -16.0f, -32.0f, -40.0f };
    for (size_t k = 0; k < 10; ++k)
    {
        EXPECT_NEAR(t.noteLadders[0][k], first[k], 1e-4) << k;
        EXPECT_NEAR(t.noteLadders[1][k], k == 0 ? 0.0f : -16.0f, 1e-4) << k;
        // The take's ladder is the mean of the two ladders that could be measured, and the two NaN
        // notes do not spoil it. For the second harmonic that is (-8 - 16) / 2 = -12 dB.
        EXPECT_NEAR(t.ladder[k], (first[k] + (k == 0 ? 0.0f : -16.0f)) / 2.0f, 1e-4) << k;
    }
    EXPECT_TRUE(std::isnan(t.noteLadders[2][0])) << "fewer than five frames";
    EXPECT_TRUE(std::isnan(t.noteLadders[3][0])) << "no frame reaches 250";
}

TEST(TakeTraitsVowels, NoteVowelFromThePhoneLine)
{
    // Phones: "a" at 0.0, a consonant at 1.0, "e" at 1.4, "i" at 3.0, "o" at 9.0.
    const std::vector<float> times = { 0.0f, 1.0f, 1.4f, 3.0f, 9.0f };
    // Class 0 marks a consonant; it is also the answer for a note without a vowel.
    const std::vector<uint8_t> vowels = { 1, 0, 2, 3, 4 };
    const struct
    {
        double start, length;
        uint8_t expected;
        const char* why;
    } cases[] = {
        { 0.2, 0.4, 1, "the vowel sung at the middle" },
        { 0.8, 0.8, 2, "a consonant at the middle: the first vowel after it" },
        { 0.8, 0.4, 0, "a consonant at the middle and no vowel before the end" },
        { 2.8, 0.4, 3, "a phone starting exactly at the middle is at it" },
        { 6.0, 2.0, 0, "a vowel begun 4 s before the middle is too old" },
        { 6.0, 4.0, 4, "too old: the next vowel before the end" },
    };
    // In the second case the middle is 1.2 s, inside the consonant, and "e" at 1.4 s comes before
    // the end at 1.6 s. In the third the note ends at 1.2 s, before "e" begins. In the last the
    // middle is 8.0 s, where "i" is 5 s old, and "o" at 9.0 s comes before the end at 10.0 s.
    for (const auto& c : cases)
        EXPECT_EQ(noteVowelClass(times, vowels, c.start, c.length), c.expected) << c.why;
    EXPECT_EQ(noteVowelClass({}, {}, 0.0, 1.0), 0);
}

TEST(SmoothLane, MedianThenMeanOverNumbers)
{
    // With one neighbour on each side, frame 0 sees 1 and 5 and takes the upper, 5; frame 1 sees
    // 1, 5 and 2 and takes 2. Frame 3 stays NaN although both its neighbours are numbers, so gaps
    // are not filled.
    const std::vector<float> gappy = { 1.0f, 5.0f, 2.0f, kNaN, 9.0f };
    const struct
    {
        std::vector<float> in;
        unsigned medianHalf;
        int minCount;
        unsigned meanHalf;
        std::vector<float> expected;
        const char* what;
    } cases[] = {
        { gappy, 1, 1, 0, { 5.0f, 2.0f, 5.0f, kNaN, 9.0f }, "median of rank floor(c/2): the upper middle of two" },
        { gappy, 1, 3, 0, { kNaN, 2.0f, kNaN, kNaN, kNaN }, "too few numbers give no median" },
        { gappy, 1, 3, 1, { kNaN, 2.0f, kNaN, kNaN, kNaN }, "a frame without median counts in no mean" },
        { { 1.0f, 2.0f, kNaN, 4.0f, 6.0f }, 0, 1, 1, { 1.5f, 1.5f, kNaN, 5.0f, 5.0f }, "a plain mean over numbers" },
        { {}, 20, 10, 50, {}, "empty" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The output starts with an old value, which must be replaced; for an empty input it must
        // be gone altogether.
        std::vector<float> out = { 7.0f };
        smoothLane(out, c.in, c.medianHalf, c.minCount, c.meanHalf);
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (std::isnan(c.expected[i]))
                EXPECT_TRUE(std::isnan(out[i])) << i;
            else
                EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
        }
    }
}

namespace
{
/** Four notes of 0.6 s: three sung on "a", the last on "e". */
std::shared_ptr<AnalysisResult> threeAsAndAnE()
{
    // All notes are sung on the same spectrum, so their ladders agree and a vowel's ladder must
    // equal that of any one of its notes.
    auto r = makeResult(
        6.0, [](size_t) { return 200.0; }, tiltedHarmonics(-15.0, 2), spectrumColumn(-40.0, -57.5));
    r->notes = { note(0.5, 0.6), note(1.5, 0.6), note(2.5, 0.6), note(3.5, 0.6) };
    return r;
}

std::shared_ptr<Analysis::PhoneLine> vowelPhones()
{
    auto line = std::make_shared<Analysis::PhoneLine>();
    // "a" runs from 0.4 s, so it is 2.4 s old at the middle of the third note, 2.8 s, and still
    // counts. The fourth note's middle, 3.8 s, falls in the "e" begun at 3.4 s.
    line->times = { 0.4f, 3.3f, 3.4f };
    line->vowels = { 1, 0, 2 };
    return line;
}
} // namespace

TEST(TakeTraitsVowels, VowelLaddersFromThreeMeasuredNotesOfAClass)
{
    auto r = threeAsAndAnE();
    TakeTraits t;
    t.setResult(r);
    EXPECT_TRUE(t.noteVowels.empty()) << "no phone line yet";
    t.setPhones(vowelPhones());
    EXPECT_EQ(t.noteVowels, (std::vector<uint8_t> { 1, 1, 1, 2 }));
    EXPECT_EQ(t.vowelNotes[1], 3);
    EXPECT_EQ(t.vowelNotes[2], 1);
    for (size_t k = 0; k < 10; ++k)
        EXPECT_FLOAT_EQ(t.vowelLadders[1][k], t.noteLadders[0][k]) << k;
    EXPECT_TRUE(std::isnan(t.vowelLadders[2][0])) << "one note is not enough";

    // A note too short for a ladder has a vowel but does not count for it.
    auto shorter = std::make_shared<AnalysisResult>(*r);
    // The shortened note now has its middle at 1.54 s, still in the "a", so its class stays while
    // its ladder is lost.
    shorter->notes[1].length = 0.08;
    t.setResult(shorter); // the same transcription: its phone line stays
    ASSERT_NE(t.phones, nullptr);
    EXPECT_EQ(t.noteVowels, (std::vector<uint8_t> { 1, 1, 1, 2 }));
    // Two measured notes are below the three a vowel's ladder needs, so the ladder is taken back
    // and not kept from before.
    EXPECT_EQ(t.vowelNotes[1], 2);
    EXPECT_TRUE(std::isnan(t.vowelLadders[1][0]));
}

TEST(TakeTraitsVowels, AnotherTranscriptionDropsTheVowels)
{
    TakeTraits t;
    t.setResult(threeAsAndAnE());
    t.setPhones(vowelPhones());
    ASSERT_FALSE(std::isnan(t.vowelLadders[1][0]));

    // Another transcription without a harmonics layer: no ladders, and none of
    // the vowels measured on the notes it replaces.
    auto other = threeAsAndAnE();
    other->harmonics = std::make_shared<std::vector<uint8_t>>();
    t.setResult(other);
    EXPECT_EQ(t.phones, nullptr);
    EXPECT_TRUE(t.noteVowels.empty());
    EXPECT_TRUE(std::isnan(t.vowelLadders[1][0]));
    EXPECT_EQ(t.vowelNotes[1], 0);

    // The vowel classes come from the notes' times alone, so they return with the phone line even
    // though no ladder can be measured.
    t.setPhones(vowelPhones());
    EXPECT_EQ(t.noteVowels.size(), 4u);
    EXPECT_EQ(t.vowelNotes[1], 0) << "no note has a ladder";
    // Taking the result away also drops the phone line and the vowels derived from it.
    t.setResult(nullptr);
    EXPECT_TRUE(t.noteVowels.empty());
    EXPECT_EQ(t.phones, nullptr);
}
