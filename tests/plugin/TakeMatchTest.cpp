#include "plugin/TakeMatch.h"

#include "tests/plugin/BlockTable.h"

#include "voicelib/notes/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace
{
/** A captured take: noise from timeline sample 0, band-limited like a voice
    (two one-pole low-passes at 3 kHz), in capture chunks of 50 ms; the
    chunks from `missingFromSec` on were never made (silence). */
struct NoiseTake
{
    NoiseTake(double sampleRate, double seconds, uint32_t seed = 7, double missingFromSec = 1e9)
    {
        std::mt19937 random(seed);
        std::normal_distribution<float> noise(0.0f, 0.3f);
        const double a = 1.0 - std::exp(-2.0 * voice::kPi * 3000.0 / sampleRate);
        double y1 = 0.0, y2 = 0.0;
        samples.resize((size_t)(sampleRate * seconds));
        for (auto& x : samples)
        {
            y1 += a * (noise(random) - y1);
            y2 += a * (y1 - y2);
            x = (float)y2;
        }

        const auto length = (int64_t)(sampleRate * 0.05);
        capture.chunkLength = length;
        for (int slot = 0; slot * length < (int64_t)samples.size(); ++slot)
            if ((double)(slot * length) / sampleRate < missingFromSec)
                capture.make(slot, false);
        const float* input[] = { samples.data() };
        capture.write(input, 1, (int)samples.size(), 0, [](int) { return false; });
    }

    float at(int64_t s) const { return s >= 0 && s < (int64_t)samples.size() ? samples[(size_t)s] : 0.0f; }

    TakeMatch::Take take() const
    {
        TakeMatch::Take t;
        t.capture = &capture;
        t.heardStart = 0;
        t.heardEnd = (int64_t)samples.size();
        return t;
    }

    std::vector<float> samples;
    CaptureChunks capture;
};

/** What the DAW plays: the take moved by `delay` samples (positive = later)
    and scaled, on `channels` identical channels. */
struct Playback
{
    const NoiseTake& take;
    int64_t delay = 0;
    float gain = 1.0f;
    bool silent = false;
    const NoiseTake* noise = nullptr; // other noise mixed in, at noiseGain
    float noiseGain = 0.0f;

    float at(int64_t s) const
    {
        if (silent)
            return 0.0f;
        return gain * take.at(s - delay) + (noise != nullptr ? noiseGain * noise->at(s) : 0.0f);
    }
};

struct Trace
{
    TakeMatch::Status status;
    int64_t firstMismatch = -1; // samples fed when the flag was first seen set
    int64_t firstLowScore = -1; // samples fed before the first block whose score fell under 0.92
};

/** Feeds `seconds` of playback from timeline sample `start` in the pattern's
    blocks, as a stereo input. */
Trace feed(TakeMatch& match, const Playback& playback, const TakeMatch::Take& take, double sampleRate, int64_t start,
           double seconds, const blocktable::Pattern& pattern)
{
    const int total = (int)(seconds * sampleRate);
    std::vector<float> left((size_t)total), right((size_t)total);
    for (int i = 0; i < total; ++i)
        left[(size_t)i] = right[(size_t)i] = playback.at(start + i);

    Trace trace;
    blocktable::forEachBlock(total, pattern, [&](int offset, int n) {
        const float* channels[] = { left.data() + offset, right.data() + offset };
        match.run(channels, 2, n, start + offset, take);
        if (trace.firstMismatch < 0 && match.isMismatch())
            trace.firstMismatch = offset + n;
        if (trace.firstLowScore < 0 && match.getStatus().score < 0.92)
            trace.firstLowScore = offset;
    });
    trace.status = match.getStatus();
    return trace;
}
} // namespace

// The DAW plays a noise take moved, scaled or not at all; the detector finds
// the lag and level, and flags a take that is too far off, whatever the
// host's blocks.
TEST(TakeMatch, FindsLagLevelAndMismatch)
{
    struct Case
    {
        const char* name;
        double rate;
        int64_t delay;
        float gain;
        bool inputSilent;
        bool takeSilent;
        // expected
        bool mismatch;
        double lagSamples, ratio;
        double minScore, maxScore;
    };
    const Case cases[] = {
        { "identical", 44100.0, 0, 1.0f, false, false, false, 0.0, 1.0, 0.99, 1.01 },
        { "identical at 96 kHz", 96000.0, 0, 1.0f, false, false, false, 0.0, 1.0, 0.99, 1.01 },
        { "2 ms late", 44100.0, 88, 1.0f, false, false, false, 88.0, 1.0, 0.99, 1.01 },
        { "2 ms early", 44100.0, -88, 1.0f, false, false, false, -88.0, 1.0, 0.99, 1.01 },
        { "6 dB quieter", 44100.0, 0, 0.5f, false, false, false, 0.0, 0.5, 0.99, 1.01 },
        // Beyond the +-5 ms window: no confident comparison, so lag and level
        // keep their starting values.
        { "20 ms late", 44100.0, 882, 1.0f, false, false, true, 0.0, 1.0, -0.5, 0.5 },
        { "singing into a silent passage", 44100.0, 0, 1.0f, false, true, true, 0.0, 1.0, 0.0, 0.0 },
        { "silent input", 44100.0, 0, 1.0f, true, false, false, 0.0, 1.0, 1.0, 1.0 },
    };
    for (const auto& c : cases)
        for (const auto& p : blocktable::patterns())
        {
            SCOPED_TRACE(std::string(c.name) + ", " + p.name);
            // A silent passage: the capture chunks under it were never made.
            const NoiseTake take(c.rate, 1.0, 7, c.takeSilent ? 0.1 : 1e9);
            const NoiseTake sung(c.rate, 1.0); // same seed: the take's own noise
            const Playback playback { sung, c.delay, c.gain, c.inputSilent };

            const double seconds = 0.6;
            TakeMatch match;
            match.prepare(c.rate, blocktable::largestBlock(p, (int)(seconds * c.rate)));
            const auto trace = feed(match, playback, take.take(), c.rate, (int64_t)(0.1 * c.rate), seconds, p);

            EXPECT_EQ(trace.status.mismatch, c.mismatch);
            EXPECT_GE(trace.status.score, c.minScore);
            EXPECT_LE(trace.status.score, c.maxScore);
            EXPECT_NEAR(match.getLagSamples(), c.lagSamples, 0.3);
            EXPECT_NEAR(trace.status.lagMs, c.mismatch ? trace.status.lagMs : c.lagSamples * 1000.0 / c.rate, 0.01);
            EXPECT_NEAR(match.getLevelRatio(), c.ratio, 0.02);
            if (c.mismatch)
            {
                // Not before 250 ms of run (and 150 ms of bad blocks), and at
                // the first verdict after that.
                const int64_t needed = (int64_t)(0.25 * c.rate);
                EXPECT_GE(trace.firstMismatch, needed);
                EXPECT_LE(trace.firstMismatch, needed + blocktable::largestBlock(p, (int)(seconds * c.rate)) + 128);
            }
        }
}

// A run needs continuous playback: jumps restart it, and no verdict comes
// before 250 ms of it. The flag outlives the run and clears once the take is
// found again; lag and level keep their last confident values meanwhile.
// A held note fading out correlates with itself a pitch period away almost
// as well as in place, and the earlier (louder) take under a late lag raises
// the raw correlation there: the take played unchanged must still be found
// in place, at full level, or the edits would go out a period off.
TEST(TakeMatch, AFadingNoteIsFoundInPlace)
{
    const double rate = 48000.0;
    NoiseTake take(rate, 2.0);
    for (size_t i = 0; i < take.samples.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double fade = std::exp(-3.0 * t); // -26 dB a second
        double note = 0.0;
        for (int h = 1; h <= 6; ++h)
            note += std::sin(2.0 * voice::kPi * 220.0 * h * t) / h;
        take.samples[i] = static_cast<float>(0.3 * fade * note);
    }
    const float* input[] = { take.samples.data() };
    take.capture.write(input, 1, (int)take.samples.size(), 0, [](int) { return false; });

    for (const auto& pattern : blocktable::patterns())
    {
        SCOPED_TRACE(pattern.name);
        TakeMatch match;
        match.prepare(rate, 512);
        const auto trace = feed(match, { take }, take.take(), rate, 0, 2.0, pattern);
        EXPECT_NEAR(match.getLagSamples(), 0.0, 0.01);
        EXPECT_NEAR(trace.status.levelRatio, 1.0, 1e-3);
        EXPECT_FALSE(trace.status.mismatch);
    }
}

TEST(TakeMatch, RunsRestartAndTheFlagOutlivesThem)
{
    const double rate = 44100.0;
    NoiseTake take(rate, 8.0);
    const auto& blocks = blocktable::patterns()[2]; // split
    TakeMatch match;
    match.prepare(rate, 2048);

    // 2 ms late and 6 dB quieter: confident values.
    feed(match, { take, 88, 0.5f }, take.take(), rate, 0, 0.5, blocks);
    EXPECT_NEAR(match.getLagSamples(), 88.0, 0.3);
    EXPECT_NEAR(match.getLevelRatio(), 0.5, 0.02);

    // 20 ms off, but the DAW jumps every 200 ms: never 250 ms of run.
    const Playback far { take, 882 };
    for (int k = 0; k < 5; ++k)
    {
        const auto trace = feed(match, far, take.take(), rate, (int64_t)((1.0 + 0.5 * k) * rate), 0.2, blocks);
        EXPECT_FALSE(trace.status.mismatch) << k;
    }

    // Played on: the flag is set; lag and level stay as they were.
    EXPECT_TRUE(feed(match, far, take.take(), rate, (int64_t)(4.0 * rate), 0.5, blocks).status.mismatch);
    EXPECT_NEAR(match.getLagSamples(), 88.0, 0.3);
    EXPECT_NEAR(match.getLevelRatio(), 0.5, 0.02);

    // The DAW stops: the flag stays until a later run finds the take again.
    match.reset();
    EXPECT_TRUE(match.isMismatch());
    const auto found = feed(match, { take, 0 }, take.take(), rate, (int64_t)(5.0 * rate), 0.3, blocks);
    EXPECT_FALSE(found.status.mismatch);
    EXPECT_GT(found.status.score, 0.97);
    EXPECT_NEAR(match.getLagSamples(), 0.0, 0.3);
    EXPECT_NEAR(match.getLevelRatio(), 1.0, 0.02);

    // A run that found the take and then goes bad sets the flag once 0.15 s
    // of blocks were bad (from the first block whose score fell under 0.92),
    // not a block sooner or later. Blocks of 128 samples: each is one span
    // the detector judges at 44.1 kHz.
    const blocktable::Pattern small { "128", { 128 } };
    const auto badRun = static_cast<int64_t>(0.15 * rate);
    {
        TakeMatch fresh;
        fresh.prepare(rate, 2048);
        feed(fresh, { take, 0 }, take.take(), rate, static_cast<int64_t>(6.0 * rate), 0.5, small);
        ASSERT_FALSE(fresh.isMismatch());
        const auto bad = feed(fresh, far, take.take(), rate, static_cast<int64_t>(6.5 * rate), 0.4, small);
        ASSERT_GE(bad.firstLowScore, 0);
        ASSERT_GE(bad.firstMismatch, 0);
        EXPECT_GE(bad.firstMismatch - bad.firstLowScore, badRun);
        EXPECT_LT(bad.firstMismatch - bad.firstLowScore, badRun + 128);
    }

    // The take found again under other noise: a score between 0.92 and 0.97
    // keeps the flag, one above 0.97 clears it.
    {
        TakeMatch fresh;
        fresh.prepare(rate, 2048);
        ASSERT_TRUE(feed(fresh, far, take.take(), rate, static_cast<int64_t>(1.0 * rate), 0.5, blocks).status.mismatch);
        fresh.reset();
        const NoiseTake other(rate, 8.0, 99);
        const auto under = feed(fresh, { take, 0, 1.0f, false, &other, 0.29f }, take.take(), rate,
                                static_cast<int64_t>(2.0 * rate), 0.5, blocks);
        EXPECT_GT(under.status.score, 0.92);
        EXPECT_LT(under.status.score, 0.97);
        EXPECT_TRUE(under.status.mismatch) << "found at " << under.status.score;
        const auto above = feed(fresh, { take, 0, 1.0f, false, &other, 0.2f }, take.take(), rate,
                                static_cast<int64_t>(2.5 * rate), 0.5, blocks);
        EXPECT_GT(above.status.score, 0.97);
        EXPECT_LT(above.status.score, 0.99);
        EXPECT_FALSE(above.status.mismatch) << "found at " << above.status.score;
    }
}

// The detector runs only on a captured take it can compare with: otherwise
// nothing changes, however wrong the input.
TEST(TakeMatch, RunsOnlyWhereTheTakeCanBeCompared)
{
    const double rate = 44100.0;
    NoiseTake take(rate, 2.0);
    const CaptureChunks unprepared; // chunk length 0
    struct Case
    {
        const char* name;
        std::function<void(TakeMatch::Take&)> change;
        int channels = 2;
        int blockSize = 512;
    };
    const Case cases[] = {
        { "composed take", [](TakeMatch::Take& t) { t.composed = true; } },
        { "capturing", [](TakeMatch::Take& t) { t.captureOn = true; } },
        { "take audio missing", [](TakeMatch::Take& t) { t.audioPresent = false; } },
        { "no capture", [](TakeMatch::Take& t) { t.capture = nullptr; } },
        { "capture not prepared", [&](TakeMatch::Take& t) { t.capture = &unprepared; } },
        { "before the heard range", [](TakeMatch::Take& t) { t.heardStart = 60000; } },
        { "past the heard range", [](TakeMatch::Take& t) { t.heardEnd = 4410; } },
        { "no input channel", [](TakeMatch::Take&) {}, 0 },
        { "block beyond the scratch", [](TakeMatch::Take&) {}, 2, 5000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TakeMatch match;
        match.prepare(rate, 512);
        auto t = take.take();
        c.change(t);
        std::vector<float> input((size_t)c.blockSize);
        const float* channels[] = { input.data(), input.data() };
        for (int64_t s = 4410; s < (int64_t)(1.0 * rate); s += c.blockSize)
        {
            for (int i = 0; i < c.blockSize; ++i)
                input[(size_t)i] = take.at(s + i - 882);
            match.run(channels, c.channels, c.blockSize, s, t);
        }
        const auto status = match.getStatus();
        EXPECT_FALSE(status.mismatch);
        EXPECT_EQ(status.score, 1.0);
        EXPECT_EQ(status.lagMs, 0.0);
        EXPECT_EQ(status.levelRatio, 1.0);
    }
}

TEST(TakeMatch, StatusText)
{
    struct Case
    {
        TakeMatch::Status status;
        const char* text;
    };
    const Case cases[] = {
        { {}, ", match 1.00 at +0.00 ms, level +0.0 dB" },
        { { 0.0, 0.0, 0.0, false }, ", match 0.00 at +0.00 ms, level -120.0 dB" },
        { { 0.9876, -2.004, 0.5, false }, ", match 0.99 at -2.00 ms, level -6.0 dB" },
        { { 0.1234, 2.5, 8.0, true }, ", match 0.12 at +2.50 ms, level +18.1 dB (does not match the take: edits off)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TakeMatch::statusText(c.status), juce::String(c.text));
}
