#include "voicelib/retune/SegmentRender.h"

#include "voicelib/retune/PitchScale.h"
#include "voicelib/retune/SegmentBuffers.h"

#include "tests/support/PitchProbe.h"
#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

namespace
{

using voice::retune::renderSegment;

struct Piece
{
    svtest::SynthTake take;
    std::vector<double> sourceHz;
    std::vector<unsigned char> mask; // the first note's frames
};

// Two sung notes with a breath between; only the first is changed.
Piece twoNotes()
{
    svtest::SynthConfig config;
    config.breaths = { { 0.62, 0.2, 0.01 } };
    Piece p;
    p.take = svtest::makeSyntheticTake(config, { { 0.1, 0.5, 57.0, 0.1, svtest::Vowel::a },
                                                 { 0.85, 0.45, 62.0, 0.1, svtest::Vowel::e } });
    const size_t frames = static_cast<size_t>(std::floor(p.take.samples.size() / 441.0)) + 1;
    p.sourceHz.assign(frames, 0.0);
    for (size_t i = 0; i < frames && i < p.take.f0.size(); ++i)
        p.sourceHz[i] = p.take.f0[i];
    p.mask.assign(frames, 0);
    for (size_t i = 0; i < 70; ++i)
        p.mask[i] = p.sourceHz[i] > 0.0 ? 1 : 0;
    return p;
}

std::vector<double> shiftedTarget(const std::vector<double>& source, double semitones)
{
    std::vector<double> target(source);
    for (auto& hz : target)
        hz *= std::pow(2.0, semitones / 12.0);
    return target;
}

std::vector<float> render(const Piece& p, const std::vector<double>& target,
                          const std::vector<double>* formant = nullptr, const std::vector<double>* scale = nullptr,
                          const voice::retune::ParallelFor* executor = nullptr, double* progress = nullptr)
{
    return renderSegment(p.take.samples.data(), p.take.samples.size(), p.take.sampleRate, p.sourceHz, target, p.mask,
                         progress, formant, nullptr, scale, nullptr, executor);
}

} // namespace

TEST(SegmentRender, NothingToChangeReturnsTheInputTimesTheLevel)
{
    const auto p = twoNotes();
    const auto& x = p.take.samples;
    EXPECT_TRUE(renderSegment(x.data(), 0, 44100.0, p.sourceHz, p.sourceHz, p.mask, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr)
                    .empty());

    const std::vector<unsigned char> none(p.sourceHz.size(), 0);
    double progress = -1.0;
    EXPECT_EQ(renderSegment(x.data(), x.size(), 44100.0, p.sourceHz, p.sourceHz, none, &progress, nullptr, nullptr,
                            nullptr, nullptr, nullptr),
              x);
    EXPECT_EQ(progress, -1.0); // the early return writes no progress

    const std::vector<double> zeroLevel(p.sourceHz.size(), 0.0);
    EXPECT_EQ(renderSegment(x.data(), x.size(), 44100.0, p.sourceHz, p.sourceHz, none, nullptr, nullptr, &zeroLevel,
                            nullptr, nullptr, nullptr),
              x);
    const std::vector<double> plusSix(p.sourceHz.size(), 6.0);
    const auto louder = renderSegment(x.data(), x.size(), 44100.0, p.sourceHz, p.sourceHz, none, nullptr, nullptr,
                                      &plusSix, nullptr, nullptr, nullptr);
    for (size_t j = 0; j < x.size(); j += 101)
        ASSERT_EQ(louder[j], static_cast<float>(static_cast<double>(x[j]) * std::pow(10.0, 6.0 / 20.0))) << j;
}

TEST(SegmentRender, ShiftedNoteLandsOnTargetAndTheRestIsUntouched)
{
    const auto p = twoNotes();
    const auto& x = p.take.samples;
    for (const double semitones : { -7.0, 2.0 })
    {
        SCOPED_TRACE(semitones);
        const auto target = shiftedTarget(p.sourceHz, semitones);
        double progress = 0.0;
        const auto out = render(p, target, nullptr, nullptr, nullptr, &progress);
        ASSERT_EQ(out.size(), x.size());
        EXPECT_EQ(progress, 1.0);

        // Outside the changed note's frames every sample is the input's.
        size_t changed = 0;
        for (size_t j = 0; j < x.size(); ++j)
        {
            const auto f =
                std::min<size_t>(static_cast<size_t>(std::llround(j / 44100.0 / 0.01)), p.sourceHz.size() - 1);
            if (f >= p.mask.size() || p.mask[f] == 0)
            {
                ASSERT_EQ(out[j], x[j]) << j;
            }
            else
            {
                changed += out[j] != x[j] ? 1 : 0;
            }
        }
        EXPECT_GT(changed, 10000u);

        const auto measured = svtest::probePitch(out, 44100.0, p.sourceHz.size());
        for (const size_t k : svtest::steadyFrames(p.sourceHz, 3, 10.0))
        {
            if (p.mask[k] != 0)
            {
                EXPECT_NEAR(svtest::centsBetween(measured[k], target[k]), 0.0, 5.0) << "frame " << k;
            }
        }
    }
}

TEST(SegmentRender, UnmovedPitchGivesBackTheVoice)
{
    const auto p = twoNotes();
    const auto out = render(p, p.sourceHz);
    double error = 0.0, signal = 0.0;
    for (size_t j = 4410; j < 26460; ++j) // the first note
    {
        error += (out[j] - p.take.samples[j]) * (out[j] - p.take.samples[j]);
        signal += p.take.samples[j] * p.take.samples[j];
    }
    EXPECT_LT(10.0 * std::log10(error / signal), -30.0);
}

// The ceiling of the harmonics to synthesise, for a run of three voiced
// frames between unvoiced ones moved by the same amount throughout: only a
// run moved down by more than half a semitone, or up by 2 to 5 semitones,
// keeps harmonics above 11 kHz, and never above 20 kHz nor 0.45 of the rate.
TEST(SegmentRender, HarmonicCeilingFollowsTheRunsMove)
{
    const struct
    {
        const char* what;
        double rate, semitones, ceiling;
    } cases[] = {
        { "down a semitone at 48 kHz: 20 kHz", 48000.0, -1.0, 20000.0 },
        { "down a semitone at 44.5 kHz: still 20 kHz, under 0.45 of the rate", 44500.0, -1.0, 20000.0 },
        { "down a semitone at 44.1 kHz: 0.45 of the rate", 44100.0, -1.0, 19845.0 },
        { "down 0.4 semitone: 11 kHz", 48000.0, -0.4, 11000.0 },
        { "up 2 semitones: 11 kHz", 48000.0, 2.0, 11000.0 },
        { "up 3.5 semitones: halfway to 20 kHz", 48000.0, 3.5, 15500.0 },
        { "up 5 semitones: 20 kHz", 48000.0, 5.0, 20000.0 },
        { "up 6 semitones: no higher than 20 kHz", 48000.0, 6.0, 20000.0 },
    };
    const std::vector<double> sourceHz = { 0.0, 200.0, 200.0, 200.0, 0.0 };
    const std::vector<unsigned char> voiced = { 0, 1, 1, 1, 0 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const double r = std::pow(2.0, c.semitones / 12.0), lo = std::min(11000.0, 0.45 * c.rate);
        const auto maxHz = voice::retune::harmonicCeiling(sourceHz, voiced, { 1.0, r, r, r, 1.0 }, c.rate);
        ASSERT_EQ(maxHz.size(), 5u);
        EXPECT_EQ(maxHz[0], lo);
        EXPECT_EQ(maxHz[4], lo);
        for (size_t i = 1; i <= 3; ++i)
            EXPECT_NEAR(maxHz[i], c.ceiling, 1e-9) << "frame " << i;
    }
}

// The level compensation smoothed by a Gaussian of 5 frames (weights
// exp(-d^2 / 50)) out to 15 frames each side, each side stopping at the first
// frame without a measure.
TEST(SegmentRender, GainSmoothingIsAGaussianOfFiveFrames)
{
    const auto w = [](double d) { return std::exp(-d * d / 50.0); };
    // 17 measured frames, all 0 dB but 1 dB at frame `at`.
    const auto impulse = [](size_t at) {
        std::vector<double> gain(17, 0.0);
        gain[at] = 1.0;
        return gain;
    };
    double wide = 0.0; // frame 0's weights: itself and the 15 after it
    for (int d = 0; d <= 15; ++d)
        wide += w(d);
    const std::vector<unsigned char> all17(17, 1);
    const struct
    {
        const char* what;
        std::vector<double> gainDb;
        std::vector<unsigned char> gainSet;
        size_t frame;
        double smoothed;
    } cases[] = {
        { "one frame keeps its value", { 3.0 }, { 1 }, 0, 3.0 },
        { "the middle of three", { 0.0, 6.0, 0.0 }, { 1, 1, 1 }, 1, 6.0 / (1.0 + 2.0 * w(1)) },
        { "the first of three", { 0.0, 6.0, 0.0 }, { 1, 1, 1 }, 0, 6.0 * w(1) / (1.0 + w(1) + w(2)) },
        { "a frame 15 away counts", impulse(15), all17, 0, w(15) / wide },
        { "a frame 16 away does not", impulse(16), all17, 0, 0.0 },
        { "a frame without a measure stops the walk", { 6.0, 9.0, 3.0 }, { 1, 0, 1 }, 0, 6.0 },
        { "and is itself 0", { 6.0, 9.0, 3.0 }, { 1, 0, 1 }, 1, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto smoothed = voice::retune::smoothGain(c.gainDb, c.gainSet);
        ASSERT_EQ(smoothed.size(), c.gainDb.size());
        EXPECT_NEAR(smoothed[c.frame], c.smoothed, 1e-12);
    }
}

TEST(SegmentRender, RefinementAndExecutorDoNotChangeTheResult)
{
    const auto p = twoNotes();
    const auto target = shiftedTarget(p.sourceHz, 3.0);
    const auto plain = render(p, target);

    const auto factors = voice::retune::prepareSegment(p.take.samples.data(), p.take.samples.size(), p.sourceHz, p.mask,
                                                       nullptr, 44100.0);
    EXPECT_EQ(render(p, target, nullptr, &factors), plain);
    const std::vector<double> wrongLength(p.sourceHz.size() - 1, 1.02);
    EXPECT_EQ(render(p, target, nullptr, &wrongLength), plain);

    voice::retune::ParallelFor executor = [](size_t count, const std::function<void(size_t)>& body) {
        std::vector<std::thread> threads;
        for (size_t t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (size_t i = count - 1 - t; i < count; i -= 4) // backwards, interleaved
                    body(i);
            });
        for (auto& thread : threads)
            thread.join();
    };
    EXPECT_EQ(render(p, target, nullptr, nullptr, &executor), plain);
}

TEST(SegmentRender, FormantShiftAloneChangesUnvoicedChangedFrames)
{
    auto p = twoNotes();
    // The breath between the notes (frames 65..80) is changed with a formant
    // shift and no pitch; values beyond the clamp and NaN are sanitised.
    p.mask.assign(p.sourceHz.size(), 0);
    std::vector<double> formant(p.sourceHz.size(), 0.0), clamped(p.sourceHz.size(), 0.0);
    for (size_t i = 65; i < 80; ++i)
    {
        p.mask[i] = 1;
        formant[i] = 30.0;
        clamped[i] = 24.0;
    }
    formant[90] = std::nan("");
    const auto out = render(p, p.sourceHz, &formant);
    EXPECT_EQ(render(p, p.sourceHz, &clamped), out);
    double moved = 0.0;
    for (size_t j = 67 * 441; j < 78 * 441; ++j)
        moved += std::abs(out[j] - p.take.samples[j]);
    EXPECT_GT(moved, 0.0);
    for (size_t j = 0; j < 64 * 441; ++j)
        ASSERT_EQ(out[j], p.take.samples[j]) << j;
}

// A render pass keeps the segment buffers between renders. A kept buffer
// comes back holding whatever the last user left in it, so every render must
// read the same samples as one with fresh buffers; and nothing stays kept
// once the pass ends.
TEST(SegmentRender, BuffersKeptInAPassChangeNoSampleAndGoWithThePass)
{
    using namespace voice::retune;
    const auto p = twoNotes();
    const size_t count = p.take.samples.size();
    ASSERT_EQ(keptSegmentBufferBytes(), 0u);

    // Half a semitone restores the bands over the whole segment; four
    // semitones shape the residual's pulses.
    for (const double semitones : { 0.5, 4.0 })
    {
        SCOPED_TRACE(semitones);
        const auto target = shiftedTarget(p.sourceHz, semitones);
        const auto fresh = render(p, target);
        {
            const SegmentBufferPass pass;
            for (int k = 0; k < 24; ++k)
                giveBackSegmentBuffer(std::vector<double>(count + 1 + static_cast<size_t>(k) * 1000,
                                                          std::numeric_limits<double>::quiet_NaN()));
            ASSERT_GT(keptSegmentBufferBytes(), 0u);
            EXPECT_EQ(render(p, target), fresh);
            EXPECT_EQ(render(p, target), fresh);
        }
        EXPECT_EQ(keptSegmentBufferBytes(), 0u);
    }

    // Inside a pass the next buffer that fits is the one given back; outside
    // one a buffer given back is freed.
    {
        const SegmentBufferPass pass;
        auto first = takeSegmentBuffer(count, 1.0);
        const double* place = first.data();
        giveBackSegmentBuffer(std::move(first));
        const auto second = takeSegmentBuffer(count / 2, 2.0);
        EXPECT_EQ(second.data(), place);
        EXPECT_EQ(second.size(), count / 2);
        EXPECT_EQ(second.back(), 2.0);
    }
    giveBackSegmentBuffer(std::vector<double>(count, 0.0));
    EXPECT_EQ(keptSegmentBufferBytes(), 0u);
}

// Kept warm, the store outlives its last pass with the smallest buffers that
// fit the warm budget; the next pass takes them (the same memory, filled
// anew), and they go with the last warmth. A warmth that ends inside a pass
// leaves the buffers to that pass, which frees them as any pass does.
TEST(SegmentRender, AWarmStoreKeepsItsSmallestBuffersForTheNextPass)
{
    using namespace voice::retune;
    ASSERT_EQ(keptSegmentBufferBytes(), 0u);
    const size_t small = size_t { 1 } << 16;                   // 512 KB
    const size_t whole = kWarmSegmentBytes / sizeof(double); // the whole budget alone
    {
        const SegmentBufferWarmth warmth;
        const double* smallest = nullptr;
        {
            const SegmentBufferPass pass;
            auto large = takeSegmentBuffer(whole, 0.0);
            auto first = takeSegmentBuffer(small, 0.0);
            auto second = takeSegmentBuffer(2 * small, 0.0);
            smallest = first.data();
            giveBackSegmentBuffer(std::move(large));
            giveBackSegmentBuffer(std::move(second));
            giveBackSegmentBuffer(std::move(first));
            ASSERT_GT(keptSegmentBufferBytes(), kWarmSegmentBytes);
        }
        EXPECT_EQ(keptSegmentBufferBytes(), 3 * small * sizeof(double)) << "the two small ones, not the large one";
        {
            const SegmentBufferPass pass;
            auto again = takeSegmentBuffer(small / 2, 3.0);
            EXPECT_EQ(again.data(), smallest);
            EXPECT_EQ(again.size(), small / 2);
            EXPECT_EQ(again.front(), 3.0);
            EXPECT_EQ(again.back(), 3.0);
            giveBackSegmentBuffer(std::move(again));
        }
        EXPECT_EQ(keptSegmentBufferBytes(), 3 * small * sizeof(double));
    }
    EXPECT_EQ(keptSegmentBufferBytes(), 0u);

    {
        const SegmentBufferPass pass;
        std::optional<SegmentBufferWarmth> warmth(std::in_place);
        giveBackSegmentBuffer(takeSegmentBuffer(small, 0.0));
        warmth.reset();
        EXPECT_GT(keptSegmentBufferBytes(), 0u);
    }
    EXPECT_EQ(keptSegmentBufferBytes(), 0u);
}
