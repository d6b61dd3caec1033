/*
 * Compares the hinted lookups of rendered samples with plain scans that need no hint. The lookups
 * take a position by reference and carry it from call to call, so the tests drive them along
 * random walks, backwards, and with stale or oversized hints; the answer must not depend on the
 * hint. Reference functions recompute the expected value from scratch, for the first channel, the
 * second channel and a harmony voice with delay, wobble and fades. Fixed seeds make a failing
 * layout repeatable, and hand-worked cases cover the edges.
 */
#include "render/RenderLookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
using Pieces = std::vector<std::shared_ptr<Retuned::Piece>>;

// The base identifies the piece and the 0.001 steps the sample, so a wrong piece or an offset by
// one gives a different value. The second channel is negated to tell it from the first; without
// it, other stays empty.
std::shared_ptr<Retuned::Piece> piece(int64_t start, size_t length, float base, bool second)
{
    auto p = std::make_shared<Retuned::Piece>();
    p->start = start;
    for (size_t i = 0; i < length; ++i)
    {
        p->samples.push_back(base + static_cast<float>(i) * 0.001f);
        if (second)
            p->other.push_back(-base - static_cast<float>(i) * 0.001f);
    }
    return p;
}

/** Sorted, non-overlapping pieces with random gaps (none, too), lengths
    (empty, too) and second channels. */
Pieces randomPieces(std::mt19937& rng)
{
    Pieces pieces;
    int64_t at = std::uniform_int_distribution<int64_t>(-20, 20)(rng);
    const int count = std::uniform_int_distribution<int>(0, 9)(rng);
    for (int i = 0; i < count; ++i)
    {
        // About half of the pieces touch the one before. The first may start below 0, and a length
        // of 0 gives a piece that covers no index and has to be skipped.
        at += std::uniform_int_distribution<int64_t>(0, 1)(rng) == 0
                  ? 0
                  : std::uniform_int_distribution<int64_t>(1, 30)(rng);
        const size_t length = std::uniform_int_distribution<size_t>(0, 25)(rng);
        pieces.push_back(
            piece(at, length, static_cast<float>(i + 1), std::uniform_int_distribution<int>(0, 1)(rng) == 1));
        at += static_cast<int64_t>(length);
    }
    return pieces;
}

// The same answers without hints: a scan over every piece.
const Retuned::Piece* covering(const Pieces& pieces, int64_t index)
{
    for (const auto& p : pieces)
        if (index >= p->start && index < p->start + static_cast<int64_t>(p->samples.size()))
            return p.get();
    return nullptr;
}

float referenceSample(const Pieces& pieces, int64_t index)
{
    const auto* p = covering(pieces, index);
    return p == nullptr ? 0.0f : p->samples[static_cast<size_t>(index - p->start)];
}

float referenceSecond(const Pieces& pieces, int64_t index)
{
    const auto* p = covering(pieces, index);
    if (p == nullptr)
        return 0.0f;
    const auto k = static_cast<size_t>(index - p->start);
    // Where a piece has no second channel at this position, the second output repeats the first.
    return k < p->other.size() ? p->other[k] : p->samples[k];
}

float referenceHarmony(const HarmonyMix::Voice& v, int64_t index, bool offline)
{
    double fraction = 0.0;
    if (v.wobble != nullptr && !v.wobble->empty() && v.samplesPerFrame > 0.0)
    {
        const auto& w = *v.wobble;
        const double x = static_cast<double>(index) / v.samplesPerFrame;
        // The clamp keeps a negative index from being cast to an unsigned position. Between two
        // frames the wobble is interpolated, and from the last frame on its final value holds.
        const auto j = static_cast<size_t>(std::floor(std::max(x, 0.0)));
        const double b = j + 1 < w.size() ? w[j] + (x - static_cast<double>(j)) * (w[j + 1] - w[j]) : w.back();
        // The wobble is split into whole samples, taken off the index here, and a remainder for
        // mixing: 2.25 moves back by 2 and leaves 0.25.
        index -= static_cast<int64_t>(std::floor(b));
        fraction = b - std::floor(b);
    }
    if (v.render == nullptr || v.render->audio == nullptr)
        return 0.0f;
    const auto& base = *v.render->audio;
    // The delay comes off after the wobble was looked up at the output index. From here on the
    // index is a position in the take, which is also what the spans refer to.
    index -= v.delaySamples;
    if (index < 0 || index >= static_cast<int64_t>(base.size()))
        return 0.0f;
    const int64_t d = v.fadeSamples;
    for (const auto& [a, e] : v.spans)
    {
        // The first span whose fade-out has not ended decides the result. Where the fades of two
        // neighbours overlap, the earlier span wins and they are not summed.
        if (e + d <= index)
            continue;
        double g = 1.0;
        if (index < a - d)
            return 0.0f;
        // Rises from 0 at a - d to 1 at a, and falls from 1 at e to 0 at e + d. With d = 0 neither
        // branch can be reached, since the checks above leave just a <= index < e, so there is no
        // division by zero.
        if (index < a)
            g = static_cast<double>(index + d - a) / static_cast<double>(d);
        else if (index >= e)
            g = 1.0 - static_cast<double>(index - e) / static_cast<double>(d);
        const auto& pieces = v.render->pieces;
        double h = base[static_cast<size_t>(index)] + referenceSample(pieces, index);
        // Equals (1 - fraction) times this sample plus fraction times the one before. At index 0
        // there is no earlier sample, so it is used unmixed.
        if (fraction > 0.0 && index > 0)
            h += fraction * (base[static_cast<size_t>(index - 1)] + referenceSample(pieces, index - 1) - h);
        return static_cast<float>(h * g * (offline ? v.gainIgnoringSolo : v.gain));
    }
    return 0.0f;
}

/** A walk over indexes: mostly small steps forward, sometimes a jump either
    way (before the first piece and past the last, too). */
int64_t nextIndex(std::mt19937& rng, int64_t index)
{
    // Six in ten steps go 0 to 3 forward, so an index may repeat; two go back by up to 40; two
    // land anywhere from -60 to 400, wherever the walk was.
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    if (kind < 6)
        return index + std::uniform_int_distribution<int64_t>(0, 3)(rng);
    if (kind < 8)
        return index - std::uniform_int_distribution<int64_t>(1, 40)(rng);
    return std::uniform_int_distribution<int64_t>(-60, 400)(rng);
}
} // namespace

TEST(RenderLookup, PiecesMatchAScanOverRandomLayoutsAndWalks)
{
    std::mt19937 rng(7);
    for (int layout = 0; layout < 300; ++layout)
    {
        Retuned render;
        render.pieces = randomPieces(rng);
        // Each lookup keeps its own hint so that one cannot repair the other's. Just the first is
        // deliberately spoilt further down.
        size_t hint = 0, hint2 = 0;
        int64_t index = std::uniform_int_distribution<int64_t>(-30, 30)(rng);
        for (int step = 0; step < 400; ++step)
        {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", step " << step << ", index " << index);
            ASSERT_EQ(pieceSampleAt(render.pieces, index, hint), referenceSample(render.pieces, index));
            float first = 0.0f, second = 0.0f;
            renderedSamplesAt(render, index, hint2, first, second);
            ASSERT_EQ(first, referenceSample(render.pieces, index));
            ASSERT_EQ(second, referenceSecond(render.pieces, index));
            // Now and then a hint that is stale or beyond the list.
            if (std::uniform_int_distribution<int>(0, 30)(rng) == 0)
                hint = std::uniform_int_distribution<size_t>(0, 50)(rng);
            index = nextIndex(rng, index);
        }
    }
}

TEST(RenderLookup, BackwardsWalk)
{
    std::mt19937 rng(11);
    for (int layout = 0; layout < 100; ++layout)
    {
        const auto pieces = randomPieces(rng);
        size_t hint = 0;
        // Going down, the wanted piece lies at or before the hint, so stepping forward from it is
        // not enough. Pieces start at -20 or later, so the walk ends before the first one.
        for (int64_t index = 400; index >= -40; --index)
            ASSERT_EQ(pieceSampleAt(pieces, index, hint), referenceSample(pieces, index)) << "index " << index;
    }
}

TEST(RenderLookup, PieceEdges)
{
    const Pieces pieces = { piece(10, 5, 1.0f, false), piece(15, 5, 2.0f, false), piece(30, 5, 3.0f, false) };
    struct Case
    {
        int64_t index;
        size_t hint;
        float value;
    };
    // The pieces cover 10 to 14, 15 to 19 and 30 to 34. Index 14 is the first piece's fifth
    // sample, 1 + 4 * 0.001 = 1.004, and hint 3 is one past the last piece.
    const Case cases[] = {
        { 14, 0, 1.004f },  { 15, 0, 2.0f }, // at a piece's end: the next piece's first sample
        { 20, 1, 0.0f },                     // at a piece's end before a gap: 0
        { 9, 0, 0.0f },     { 35, 2, 0.0f }, // before the first, at the last's end
        { 31, 99, 3.001f },                  // a hint beyond the list searches
        { 12, 3, 1.002f },                   // a hint past the index searches back
    };
    for (const auto& c : cases)
    {
        size_t hint = c.hint;
        EXPECT_FLOAT_EQ(pieceSampleAt(pieces, c.index, hint), c.value) << "index " << c.index;
    }
    size_t hint = 0;
    EXPECT_EQ(pieceSampleAt({}, 3, hint), 0.0f);
}

TEST(RenderLookup, HarmonyVoiceMatchesAReferenceOverRandomVoices)
{
    std::mt19937 rng(3);
    for (int layout = 0; layout < 150; ++layout)
    {
        auto render = std::make_shared<Retuned>();
        render->sampleRate = 1000.0;
        auto audio = std::make_shared<std::vector<float>>();
        for (int i = 0; i < 300; ++i)
            audio->push_back(std::sin(0.05f * static_cast<float>(i)));
        render->audio = audio;
        render->pieces = randomPieces(rng);

        HarmonyMix::Voice v;
        v.render = render;
        // The two gains differ so that picking the wrong one for the offline flag shows up.
        v.gain = 0.5f;
        v.gainIgnoringSolo = 0.8f;
        v.delaySamples = std::uniform_int_distribution<int64_t>(0, 20)(rng);
        // Fades reach up to 12 samples on both sides while gaps between spans can be 0, so
        // overlapping fades occur among the layouts.
        v.fadeSamples = std::uniform_int_distribution<int64_t>(1, 12)(rng);
        int64_t at = std::uniform_int_distribution<int64_t>(-5, 30)(rng);
        for (int s = 0, n = std::uniform_int_distribution<int>(0, 5)(rng); s < n; ++s)
        {
            const int64_t length = std::uniform_int_distribution<int64_t>(1, 40)(rng);
            v.spans.emplace_back(at, at + length);
            at += length + std::uniform_int_distribution<int64_t>(0, 30)(rng);
        }
        if (std::uniform_int_distribution<int>(0, 1)(rng) == 1)
        {
            auto wobble = std::make_shared<std::vector<float>>();
            for (int k = 0; k < 40; ++k)
                wobble->push_back(std::uniform_real_distribution<float>(0.0f, 6.0f)(rng));
            v.wobble = wobble;
            // With 10 samples to a frame, the 40 wobble values cover indexes up to 400, as far as
            // a jump of the walk lands.
            v.samplesPerFrame = 10.0;
        }

        const bool offline = layout % 3 == 0;
        size_t pieceHint = 0, spanHint = 0;
        int64_t index = 0;
        for (int step = 0; step < 500; ++step)
        {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", index " << index);
            // A small tolerance, unlike the exact piece comparison, because the value is
            // calculated and the order of the arithmetic may differ.
            ASSERT_NEAR(renderedSampleAt(v, index, pieceHint, spanHint, offline), referenceHarmony(v, index, offline),
                        1e-6);
            index = nextIndex(rng, index);
        }
    }
}

TEST(RenderLookup, HarmonyFadesAndWobble)
{
    // A flat take of 1.0, no difference: the output is the envelope times the gain.
    auto render = std::make_shared<Retuned>();
    render->sampleRate = 44100.0;
    render->audio = std::make_shared<std::vector<float>>(100000, 1.0f);
    HarmonyMix::Voice v;
    v.render = render;
    v.gain = 1.0f;
    v.fadeSamples = 662; // 15 ms at 44.1 kHz
    const int64_t a = 20000, e = 30000;
    v.spans = { { a, e } };
    struct Case
    {
        int64_t index;
        float level;
    };
    // Halfway through a fade is 331 of 662 samples, giving 331 / 662 = 0.5 on either side. The end
    // e is exclusive, so e - 1 is the last index inside the span.
    for (const auto& c : { Case { a - 700, 0.0f }, Case { a - 662, 0.0f }, Case { a - 331, 0.5f }, Case { a, 1.0f },
                           Case { e - 1, 1.0f }, Case { e + 331, 0.5f }, Case { e + 662, 0.0f } })
    {
        size_t pieceHint = 0, spanHint = 0;
        EXPECT_FLOAT_EQ(renderedSampleAt(v, c.index, pieceHint, spanHint, false), c.level) << "index " << c.index;
    }

    // A wobble of 2.25 samples reads index - 2 and index - 3 mixed 0.75 and 0.25.
    auto ramp = std::make_shared<std::vector<float>>(100000);
    for (size_t i = 0; i < ramp->size(); ++i)
        (*ramp)[i] = static_cast<float>(i) * 1e-5f;
    // The voice holds the same render object, so it sees the new audio at once. Index 25000 lies
    // well inside the span, so the envelope is 1 and the result shows the mixing alone.
    render->audio = ramp;
    v.wobble = std::make_shared<std::vector<float>>(1000, 2.25f);
    v.samplesPerFrame = 441.0;
    size_t pieceHint = 0, spanHint = 0;
    const int64_t i = 25000;
    EXPECT_NEAR(renderedSampleAt(v, i, pieceHint, spanHint, false), 0.75f * (*ramp)[i - 2] + 0.25f * (*ramp)[i - 3],
                1e-7);

    // Offline takes the gain that ignores solo.
    v.wobble = nullptr;
    v.gain = 0.0f;
    v.gainIgnoringSolo = 0.5f;
    EXPECT_FLOAT_EQ(renderedSampleAt(v, i, pieceHint, spanHint, false), 0.0f);
    EXPECT_FLOAT_EQ(renderedSampleAt(v, i, pieceHint, spanHint, true), 0.5f * (*ramp)[i]);
}
