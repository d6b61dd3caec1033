// The block engine's sample work: gain ramps, the render gain and lag, the
// lead render read directly, through the cubic and at another rate, the
// harmonies over the input, the take played from memory and the limiters.
#include "plugin/BlockEngine.h"

#include "render/RenderLookup.h"
#include "tests/plugin/BlockTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A render at `rate` whose one piece covers take samples [start, start +
    length) with the difference d(k) = 0.001 k (left) and -0.002 k (right). */
std::shared_ptr<Retuned> rampRender(double rate, int64_t start, size_t length, double takeOffset = 0.0)
{
    auto r = std::make_shared<Retuned>();
    r->sampleRate = rate;
    r->takeOffset = takeOffset;
    auto piece = std::make_shared<Retuned::Piece>();
    piece->start = start;
    for (size_t i = 0; i < length; ++i)
    {
        const auto k = static_cast<float>(start + static_cast<int64_t>(i));
        piece->samples.push_back(0.001f * k);
        piece->other.push_back(-0.002f * k);
    }
    r->pieces = { piece };
    return r;
}

juce::AudioBuffer<float> constant(int channels, int n, float value)
{
    juce::AudioBuffer<float> b(channels, n);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill(b.getWritePointer(ch), value, n);
    return b;
}
} // namespace

TEST(BlockEngine, GainRampAndMix)
{
    auto b = constant(2, 4, 1.0f);
    applyGainRamp(b, 4, 1.0f, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_FLOAT_EQ(b.getSample(ch, 0), 1.0f);
        EXPECT_FLOAT_EQ(b.getSample(ch, 3), 0.25f) << "the last sample stops short of the target";
    }
    juce::AudioBuffer<float> cleared(2, 4);
    cleared.clear();
    applyGainRamp(cleared, 4, 0.0f, 1.0f);
    EXPECT_TRUE(cleared.hasBeenCleared()) << "a clear buffer stays clear";

    struct Case
    {
        float mix, track, guide;
    };
    for (const auto& c : { Case { 0.0f, 1.0f, 0.0f }, Case { 0.25f, 1.0f, 0.5f }, Case { 0.5f, 1.0f, 1.0f },
                           Case { 0.75f, 0.5f, 1.0f }, Case { 1.0f, 0.0f, 1.0f } })
    {
        SCOPED_TRACE(c.mix);
        const auto [track, guide] = BlockEngine::mixGains(c.mix);
        EXPECT_FLOAT_EQ(track, c.track);
        EXPECT_FLOAT_EQ(guide, c.guide);
    }
}

TEST(BlockEngine, RenderGainRisesIn50msAndFadesExponentially)
{
    // 64-sample blocks at 48 kHz: +0.02667 a block, 1 after 38 blocks.
    float g = 0.0f;
    int blocks = 0;
    while (g < 1.0f && blocks < 100)
    {
        const float next = BlockEngine::nextRenderGain(g, 1.0f, 64, 48000.0);
        if (blocks == 0)
        {
            EXPECT_NEAR(next, 64.0 / 2400.0, 1e-7);
        }
        g = next;
        ++blocks;
    }
    EXPECT_EQ(blocks, 38);

    // Down to 0: the gain is multiplied by 0.97333 a block, about -60 dB
    // after 255 blocks.
    g = 1.0f;
    for (int k = 0; k < 255; ++k)
    {
        const float next = BlockEngine::nextRenderGain(g, 0.0f, 64, 48000.0);
        ASSERT_NEAR(next / g, 1.0 - 64.0 / 2400.0, 1e-5);
        g = next;
    }
    EXPECT_NEAR(20.0 * std::log10(g), -60.0, 0.5);

    // A fraction of 1 or more reaches the target at once.
    EXPECT_EQ(BlockEngine::nextRenderGain(1.0f, 0.25f, 2400, 48000.0), 0.25f);
    EXPECT_EQ(BlockEngine::nextRenderGain(0.5f, 0.5f, 64, 48000.0), 0.5f);
}

TEST(BlockEngine, RenderLagDriftsSlowlyAndJumpsFar)
{
    double lag = 3.0;
    for (int k = 1; k <= 6; ++k)
    {
        lag = BlockEngine::nextRenderLag(lag, 3.3);
        EXPECT_NEAR(lag, std::min(3.0 + 0.05 * k, 3.3), 1e-12) << k;
    }
    EXPECT_DOUBLE_EQ(BlockEngine::nextRenderLag(3.0, 9.0), 9.0);
    EXPECT_DOUBLE_EQ(BlockEngine::nextRenderLag(3.0, 5.05), 3.05) << "a move of up to 2 samples drifts";
    EXPECT_DOUBLE_EQ(BlockEngine::nextRenderLag(3.0, 5.06), 5.06) << "a move of more than 2 samples jumps";
}

TEST(BlockEngine, LeadRenderDirectCubicAndOtherRate)
{
    const double rate = 48000.0;
    const auto render = rampRender(rate, 100, 400, 0.5); // the take starts 0.5 s into the timeline
    const double blockStart = 0.5 + 128.0 / rate;        // take sample 128

    struct Case
    {
        const char* name;
        double lag;
        bool cubic;
    };
    for (const auto& c : { Case { "no lag", 0.0, false }, Case { "0.0005: still direct", 0.0005, false },
                           Case { "0.4: the cubic", 0.4, true } })
    {
        SCOPED_TRACE(c.name);
        auto b = constant(3, 256, 0.1f);
        size_t hint = 0;
        BlockEngine::addLead(b, 3, 256, blockStart, rate, { render.get(), &hint, 1.0f, 1.0f, c.lag });
        for (int i : { 0, 50, 200, 255 })
        {
            // A ramp is reproduced exactly by the cubic: d(k - lag).
            const double k = 128 + i - (c.cubic ? c.lag : 0.0);
            EXPECT_NEAR(b.getSample(0, i), 0.1 + 0.001 * k, 1e-5) << i;
            EXPECT_NEAR(b.getSample(1, i), 0.1 - 0.002 * k, 1e-5) << i;
            EXPECT_NEAR(b.getSample(2, i), 0.1 - 0.0005 * k, 1e-5) << i << ": further channels get the mean";
        }
    }

    // Gain ramp from 0 to 1 across the block; outside the piece nothing.
    auto b = constant(2, 512, 0.0f);
    size_t hint = 0;
    BlockEngine::addLead(b, 2, 512, 0.5, rate, { render.get(), &hint, 0.0f, 1.0f, 0.0 });
    EXPECT_EQ(b.getSample(0, 99), 0.0f);
    EXPECT_NEAR(b.getSample(0, 256), 0.5 * 0.256, 1e-6);
    EXPECT_EQ(b.getSample(0, 500), 0.0f) << "past the piece";

    // A render at half the rate is read by linear interpolation.
    const auto half = rampRender(24000.0, 0, 1000, 0.0);
    auto slow = constant(1, 64, 0.0f);
    hint = 0;
    BlockEngine::addLead(slow, 1, 64, 100.0 / rate, rate, { half.get(), &hint, 1.0f, 1.0f, 0.0 });
    EXPECT_NEAR(slow.getSample(0, 1), 0.001 * 50.5, 1e-6);
    EXPECT_NEAR(slow.getSample(0, 2), 0.001 * 51.0, 1e-6);
}

TEST(BlockEngine, TheTakeFromMemoryWithItsDifferences)
{
    const double rate = 48000.0;
    ComposedTake take;
    take.rate = rate;
    take.mid = std::make_shared<const std::vector<float>>(1000, 0.5f);
    take.side = std::make_shared<const std::vector<float>>(1000, 0.1f);
    const auto render = rampRender(rate, 0, 1000);
    size_t hint = 0;
    std::array<size_t, 4> pieceHints {}, spanHints {};

    BlockEngine::Memory memory;
    memory.take = &take;
    memory.x0 = 900.0;
    memory.lead = render.get();
    memory.leadHint = &hint;
    memory.pieceHints = &pieceHints;
    memory.spanHints = &spanHints;
    auto b = constant(3, 200, -9.0f);
    BlockEngine::playFromMemory(b, 3, 200, rate, memory);
    EXPECT_NEAR(b.getSample(0, 0), 0.6 + 0.9, 1e-5) << "mid + side + the difference";
    EXPECT_NEAR(b.getSample(1, 0), 0.4 - 1.8, 1e-5);
    EXPECT_NEAR(b.getSample(2, 0), 0.5 * ((0.6 + 0.9) + (0.4 - 1.8)), 1e-5);
    EXPECT_NEAR(b.getSample(0, 99), 0.5 * 1.0 + 0.1 * 1.0 + 0.999, 1e-5) << "the last sample: its next is 0";
    EXPECT_EQ(b.getSample(0, 100), -9.0f) << "past the take's end the block is left";

    // The ruler loop: reaching its end jumps back by its length.
    memory.x0 = 0.0;
    memory.lead = nullptr;
    memory.loop = true;
    memory.loopStart = 0.0;
    memory.loopEnd = 10.0 / rate;
    auto looped = constant(1, 30, 0.0f);
    auto mid = std::make_shared<std::vector<float>>(1000);
    for (size_t i = 0; i < mid->size(); ++i)
        (*mid)[i] = static_cast<float>(i);
    take.mid = mid;
    take.side = nullptr;
    BlockEngine::playFromMemory(looped, 1, 30, rate, memory);
    EXPECT_FLOAT_EQ(looped.getSample(0, 9), 9.0f);
    EXPECT_FLOAT_EQ(looped.getSample(0, 10), 0.0f);
    EXPECT_FLOAT_EQ(looped.getSample(0, 25), 5.0f);
}

TEST(BlockEngine, HarmoniesOverTheInput)
{
    const double rate = 48000.0;
    auto render = std::make_shared<Retuned>();
    render->sampleRate = rate;
    render->audio = std::make_shared<std::vector<float>>(48000, 0.25f);
    HarmonyMix mix;
    HarmonyMix::Voice v;
    v.render = render;
    v.spans = { { 0, 48000 } };
    v.gain = 0.5f;
    v.gainIgnoringSolo = 1.0f;
    v.panLeft = 1.25f;
    v.panRight = 0.75f;
    mix.voices = { v };

    std::array<size_t, 4> pieces {}, spans {};
    auto b = constant(3, 64, 0.0f);
    BlockEngine::addHarmonies(b, 3, 64, 0.5, rate, 0.0, mix, pieces, spans, 1.0f, 1.0f, false);
    EXPECT_FLOAT_EQ(b.getSample(0, 10), 0.25f * 0.5f * 1.25f);
    EXPECT_FLOAT_EQ(b.getSample(1, 10), 0.25f * 0.5f * 0.75f);
    EXPECT_FLOAT_EQ(b.getSample(2, 10), 0.25f * 0.5f);
    auto offline = constant(1, 64, 0.0f);
    BlockEngine::addHarmonies(offline, 1, 64, 0.5, rate, 0.0, mix, pieces, spans, 1.0f, 1.0f, true);
    EXPECT_FLOAT_EQ(offline.getSample(0, 10), 0.25f) << "offline: the gain that ignores solo, no pan";

    auto otherRate = std::make_shared<Retuned>(*render);
    otherRate->sampleRate = 44100.0;
    mix.voices[0].render = otherRate;
    auto skipped = constant(2, 64, 0.0f);
    BlockEngine::addHarmonies(skipped, 2, 64, 0.5, rate, 0.0, mix, pieces, spans, 1.0f, 1.0f, false);
    EXPECT_EQ(skipped.getSample(0, 10), 0.0f) << "a voice at another rate is skipped over the input";
}

TEST(BlockEngine, Limiters)
{
    // The file-track mix: a peak of 1.954 with the gain at 1 ramps the block
    // from 1 to 0.5; it recovers by at most one step a half second.
    EXPECT_FLOAT_EQ(BlockEngine::nextMixLimiterGain(1.0f, 1.954f, 512, 48000.0), 0.5f);
    EXPECT_NEAR(BlockEngine::nextMixLimiterGain(0.5f, 0.1f, 512, 48000.0), 0.5 + 512.0 / 24001.0, 1e-6);
    EXPECT_FLOAT_EQ(BlockEngine::nextMixLimiterGain(1.0f, 0.9f, 512, 48000.0), 1.0f);

    // File mode's own limiter: instant attack to 0.977, 100 ms release,
    // whatever the block sizes.
    const double rate = 48000.0;
    std::vector<float> signal(9600, 0.1f);
    for (int i = 1000; i < 1100; ++i)
        signal[static_cast<size_t>(i)] = 2.0f;
    std::vector<float> reference;
    for (const auto& pattern : blocktable::patterns())
    {
        SCOPED_TRACE(pattern.name);
        BlockEngine engine;
        std::vector<float> out;
        blocktable::forEachBlock(static_cast<int>(signal.size()), pattern, [&](int offset, int n) {
            juce::AudioBuffer<float> b(1, n);
            b.copyFrom(0, 0, signal.data() + offset, n);
            engine.limitFile(b, 1, n, rate);
            out.insert(out.end(), b.getReadPointer(0), b.getReadPointer(0) + n);
        });
        // (A held peak creeps over by at most one sample's release step
        // before it is caught again.)
        for (float x : out)
            ASSERT_LE(std::abs(x), 0.977f * 1.0003f);
        EXPECT_FLOAT_EQ(out[999], 0.1f);
        EXPECT_FLOAT_EQ(out[1000], 0.977f);
        EXPECT_LT(out[1100], 0.1f) << "released slowly";
        EXPECT_GT(out[9599], 0.09f) << "and comes back";
        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ(out, reference);
    }
}
