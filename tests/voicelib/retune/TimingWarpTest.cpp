/*
 * Pins down how a take is re-timed when its frames are asked to play from other source times. Most
 * tests build an identity time table, displace some frames, and hand it with a signal to planWarp,
 * which yields sample spans and the grains that fill them. applyWarp then renders such a plan, and
 * warpTake and warpSignals run both steps in one call. Expected spans are worked out at 44100 Hz,
 * where a 10 ms frame is 441 samples. The last test takes the whole path, from moved notes through
 * timeAnchors and sourceTimes to audio.
 */
#include "voicelib/notes/Units.h"
#include "voicelib/retune/TimingWarp.h"

#include "tests/support/SyntheticTake.h"
#include "voicelib/retune/FrameMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace voice::retune;

namespace
{
constexpr double kRate = 44100.0;

// Entry i is the source time in seconds heard at output frame i, so i * 0.01 means nothing moves.
// One second of audio needs 101 entries, because both ends count.
std::vector<double> identityTimes(size_t frames)
{
    std::vector<double> t(frames);
    for (size_t i = 0; i < frames; ++i)
        t[i] = static_cast<double>(i) * 0.01;
    return t;
}

// The same seed gives the same samples on each run, since the unsigned arithmetic wraps in a
// defined way. Dropping the low 8 bits leaves 24, so the values lie from -0.5 up to just below
// 0.5.
std::vector<float> noise(size_t count, unsigned seed)
{
    std::vector<float> x(count);
    uint32_t s = seed * 2654435761u + 1;
    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<double>(s >> 8) / 16777216.0 - 0.5);
    }
    return x;
}
} // namespace

TEST(TimingWarp, IdentityTimesGiveNoSpansAndTheSameSamples)
{
    const std::vector<float> x = noise(44100, 1);
    std::vector<double> times = identityTimes(101);
    times[40] += 0.4 / kRate; // under half a sample: not displaced
    const WarpPlan plan = planWarp(x.data(), x.size(), times, {}, kRate);
    EXPECT_TRUE(plan.spans.empty());
    // Exact equality is intended: without a span, no sample may pass through a fade or an
    // overlap-add.
    EXPECT_EQ(warpTake(x.data(), x.size(), times, {}, kRate), x);

    // A grain of 0 marks a plan that holds nothing to render.
    EXPECT_EQ(planWarp(x.data(), x.size(), { 0.0 }, {}, kRate).grain, 0) << "fewer than 2 source times";
    EXPECT_EQ(planWarp(x.data(), 0, times, {}, kRate).grain, 0) << "no samples";
    EXPECT_TRUE(warpTake(x.data(), 0, times, {}, kRate).empty());
}

TEST(TimingWarp, GrainFollowsTheLowestPitch)
{
    struct Case
    {
        std::vector<double> pitch;
        int grain;
        int hop;
    };
    // The lowest pitch above zero decides; zeros stand for unvoiced frames and are passed over.
    // Two of its periods make the grain, held between 20 and 60 ms (882 and 2646 samples), and the
    // hop is half of it. At 60 Hz a period is 44100 / 60 = 735 samples, giving 1470 and 735.
    const Case cases[] = {
        { {}, 882, 441 },                    // no pitch: 10 ms period
        { { 0.0, 100.0, 220.0 }, 882, 441 }, // two periods of 100 Hz = 20 ms
        { { 500.0 }, 882, 441 },             // 4 ms raised to 20 ms
        { { 60.0, 0.0, 300.0 }, 1470, 735 }, // 2 x 735 samples
        { { 20.0 }, 2646, 1323 },            // lowered to 60 ms
    };
    const std::vector<float> x = noise(44100, 2);
    std::vector<double> times = identityTimes(101);
    for (size_t i = 30; i < 60; ++i)
        times[i] += 0.05;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.grain);
        const WarpPlan plan = planWarp(x.data(), x.size(), times, c.pitch, kRate);
        EXPECT_EQ(plan.grain, c.grain);
        EXPECT_EQ(plan.hop, c.hop);
    }
}

TEST(TimingWarp, DisplacedRunsBecomeWidenedMergedSpans)
{
    const std::vector<float> x = noise(88200, 3);
    struct Case
    {
        std::vector<std::pair<size_t, size_t>> runs;    // displaced frame runs
        std::vector<std::pair<int64_t, int64_t>> spans; // expected sample spans
    };
    // A run gains 2 frames on either side, so [20, 40) becomes [18, 42). A run starting at 44
    // widens back to 42 and touches it, so they merge; one starting at 45 reaches only 43 and
    // stays apart. The run up to 201 would end at frame 203, or 89523 samples, beyond the 88200
    // available.
    const Case cases[] = {
        { { { 20, 40 } }, { { 18 * 441, 42 * 441 } } },
        { { { 20, 40 }, { 44, 60 } }, { { 18 * 441, 62 * 441 } } }, // 4 frames apart: one span
        { { { 20, 40 }, { 45, 60 } }, { { 18 * 441, 42 * 441 }, { 43 * 441, 62 * 441 } } },
        { { { 200, 201 } }, {} },                       // [198, 201) frames: 882 samples, not more than a grain
        { { { 195, 201 } }, { { 193 * 441, 88200 } } }, // clipped to the sample count
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.spans.size());
        std::vector<double> times = identityTimes(201);
        for (const auto& [b, e] : c.runs)
            for (size_t i = b; i < e; ++i)
                times[i] -= 0.03;
        const WarpPlan plan = planWarp(x.data(), x.size(), times, {}, kRate);
        ASSERT_EQ(plan.spans.size(), c.spans.size());
        for (size_t k = 0; k < c.spans.size(); ++k)
        {
            EXPECT_EQ(plan.spans[k].start, c.spans[k].first);
            EXPECT_EQ(plan.spans[k].end, c.spans[k].second);
            ASSERT_FALSE(plan.spans[k].grains.empty());
            // Starting one hop early puts the span's first samples under two overlapping grains.
            // The check below asks the same of its end: the last grain's first half must reach it.
            EXPECT_EQ(plan.spans[k].grains.front().first, c.spans[k].first - plan.hop);
            EXPECT_GE(plan.spans[k].grains.back().first + plan.hop, c.spans[k].second);
        }
    }
}

TEST(TimingWarp, SimilaritySearchFindsTheContinuationOfAPeriodicSignal)
{
    // A pure 147 Hz tone (300 samples a period): shifting by any source time
    // must still give grains whose source starts continue the waveform, so
    // the re-timed tone stays a clean tone.
    const std::vector<float> x = [] {
        std::vector<float> v(88200);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<float>(0.5 * std::sin(2.0 * voice::kPi * static_cast<double>(i) / 300.0));
        return v;
    }();
    std::vector<double> times = identityTimes(201);
    // The source advances 7 ms per 10 ms frame, so frame 149 reads from 1.193 s instead of 1.49 s,
    // and frame 150 jumps back to its own time. Both the slow stretch and that jump need grains
    // which join in phase.
    for (size_t i = 50; i < 150; ++i)
        times[i] = 0.5 + (static_cast<double>(i) - 50.0) * 0.007; // slowed down
    const WarpPlan plan = planWarp(x.data(), x.size(), times, std::vector<double>(201, 147.0), kRate);
    ASSERT_EQ(plan.spans.size(), 1u);
    const auto& grains = plan.spans[0].grains;
    for (size_t g = 1; g < grains.size(); ++g)
    {
        // A perfect continuation advances the source by one hop plus whole periods. An advance of
        // 141 gives 141 - 441 = -300, phase 0; 140 gives 299, one sample early and still accepted.
        // The second modulo is needed because % keeps the sign of a negative difference.
        const int64_t phase = ((grains[g].second - grains[g - 1].second - plan.hop) % 300 + 300) % 300;
        EXPECT_TRUE(phase <= 1 || phase >= 299) << "grain " << g << " breaks the period by " << phase;
    }
    const std::vector<float> y = applyWarp(x.data(), x.size(), plan, kRate);
    // The tone's own steepest step is about 0.5 * 2 * pi / 300 = 0.0105, so the limit leaves
    // roughly a third on top for the joins.
    for (size_t i = 1; i < y.size(); ++i)
        ASSERT_LT(std::abs(y[i] - y[i - 1]), 0.014f) << "click at sample " << i;
}

TEST(TimingWarp, SpanBordersBlendLinearlyOverTenMilliseconds)
{
    // Ones in the first half, zeros in the second; grains read only zeros,
    // so the output is 1 - fade inside the span.
    std::vector<float> x(20000, 0.0f);
    std::fill(x.begin(), x.begin() + 10000, 1.0f);
    // The plan is written by hand so that the test depends on applyWarp alone, not on the
    // similarity search.
    WarpPlan plan;
    plan.grain = 882;
    plan.hop = 441;
    WarpSpan span;
    span.start = 1000;
    span.end = 5000;
    // A grain pairs its output start with its source start. The first is (559, 11559) and the last
    // (4969, 15969), which with 882 samples ends before 16851, so all reads stay within the zeros.
    for (int64_t m = span.start - plan.hop; m < span.end; m += plan.hop)
        span.grains.emplace_back(m, 12000 + (m - span.start));
    plan.spans.push_back(span);
    const std::vector<float> y = applyWarp(x.data(), x.size(), plan, kRate);
    for (int64_t j = 0; j < span.end - span.start; ++j)
    {
        // The fade is 0 on the span's first and last sample and reaches 1 after 441 samples. At j
        // = 220 it is about 0.499, leaving 0.501 of the original ones.
        const double fade = std::min({ j / 441.0, (span.end - span.start - 1 - j) / 441.0, 1.0 });
        ASSERT_NEAR(y[static_cast<size_t>(span.start + j)], 1.0 - fade, 1e-6) << j;
    }
    for (int64_t i = 0; i < span.start; ++i)
        ASSERT_EQ(y[static_cast<size_t>(i)], 1.0f);
}

TEST(TimingWarp, SignalsShareThePlanMeasuredOnTheMid)
{
    const std::vector<float> mid = noise(44100, 5);
    const std::vector<float> other = noise(44100, 6);
    std::vector<double> times = identityTimes(101);
    for (size_t i = 30; i < 70; ++i)
        times[i] += 0.02;
    const WarpPlan plan = planWarp(mid.data(), mid.size(), times, { 180.0 }, kRate);
    ASSERT_FALSE(plan.spans.empty());
    const auto out = warpSignals(mid.data(), { mid.data(), other.data() }, mid.size(), times, { 180.0 }, kRate);
    ASSERT_EQ(out.size(), 2u);
    // The mid is both the measuring signal and the first one rendered, so it must match a plain
    // warp. The other signal must use the mid's grains; a search of its own could pick different
    // source starts and shift the two against each other.
    EXPECT_EQ(out[0], warpTake(mid.data(), mid.size(), times, { 180.0 }, kRate));
    EXPECT_EQ(out[1], applyWarp(other.data(), other.size(), plan, kRate));
}

TEST(TimingWarp, NoteMovedLaterSoundsAtItsNewPlace)
{
    std::vector<svtest::SynthNote> notes(3);
    notes[0] = { .start = 0.3, .length = 0.5, .midi = 60.0 };
    notes[1] = { .start = 1.2, .length = 0.6, .midi = 64.0, .vibratoRateHz = 5.5, .vibratoCents = 40.0 };
    notes[2] = { .start = 2.6, .length = 0.5, .midi = 62.0 };
    const svtest::SynthTake take = svtest::makeSyntheticTake({}, notes);

    const double length = static_cast<double>(take.samples.size()) / kRate;
    std::vector<voice::Note> current;
    std::vector<double> sungStarts, sungEnds;
    for (const auto& n : notes)
    {
        voice::Note note;
        note.start = n.start;
        note.length = n.length;
        note.pitch = n.midi;
        current.push_back(note);
        sungStarts.push_back(n.start);
        sungEnds.push_back(n.start + n.length);
    }
    const double shift = 0.2;
    // Only the edited start moves. The sung starts and ends keep the old place, and that
    // difference is what the anchors turn into displaced source times.
    current[1].start += shift;

    const size_t frames = static_cast<size_t>(static_cast<double>(take.samples.size()) / 441.0) + 1;
    const std::vector<double> times = sourceTimes(timeAnchors(current, sungStarts, sungEnds, length), frames);
    ASSERT_EQ(times.size(), frames);
    const std::vector<double> pitch(take.f0.begin(), take.f0.end());
    const std::vector<float> out = warpTake(take.samples.data(), take.samples.size(), times, pitch, kRate);
    ASSERT_EQ(out.size(), take.samples.size());

    // Cross-correlate the note's new place with the take: the best lag is the move.
    const auto newStart = static_cast<int64_t>((notes[1].start + shift) * kRate);
    const auto newEnd = static_cast<int64_t>((notes[1].start + notes[1].length + shift) * kRate);
    double best = -1e300;
    int64_t bestLag = 0;
    for (int64_t lag = static_cast<int64_t>(0.1 * kRate); lag <= static_cast<int64_t>(0.3 * kRate); ++lag)
    {
        double c = 0.0, e = 0.0;
        for (int64_t i = newStart; i < newEnd; i += 2)
        {
            c += static_cast<double>(out[static_cast<size_t>(i)]) * take.samples[static_cast<size_t>(i - lag)];
            e += static_cast<double>(take.samples[static_cast<size_t>(i - lag)]) *
                 take.samples[static_cast<size_t>(i - lag)];
        }
        // Dividing by the root of the take's energy in the window keeps a louder passage from
        // winning on level alone. The output's energy is the same for each lag, so it can be left
        // out.
        const double score = c / std::sqrt(e + 1e-20);
        if (score > best)
            best = score, bestLag = lag;
    }
    EXPECT_NEAR(static_cast<double>(bestLag) / kRate, shift, 0.002);

    // No clicks: no step between samples larger than the take's own largest.
    float takeStep = 0.0f, outStep = 0.0f;
    for (size_t i = 1; i < out.size(); ++i)
    {
        takeStep = std::max(takeStep, std::abs(take.samples[i] - take.samples[i - 1]));
        outStep = std::max(outStep, std::abs(out[i] - out[i - 1]));
    }
    EXPECT_LE(outStep, takeStep * 1.2f);

    // Far from any displaced frame the samples are untouched.
    for (size_t i = 0; i < static_cast<size_t>(0.7 * kRate); ++i)
        ASSERT_EQ(out[i], take.samples[i]) << i;
}
