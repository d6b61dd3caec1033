/*
 * Hashes samples and per-frame curve values by their bit patterns so that equal inputs can be
 * recognised, and turns frame ranges into urgency and sample positions. The functions are pure and
 * share no state.
 */
#include "render/RenderRecords.h"

#include "voicelib/notes/Units.h"

#include <algorithm>
#include <bit>
#include <cmath>

uint64_t pieceKey(int64_t begin, int64_t end, const std::vector<float>* working, const std::vector<float>* audio,
                  const std::vector<float>* workingLeft, const std::vector<float>* workingRight)
{
    constexpr uint64_t prime = 0x100000001b3ull;
    uint64_t h = 0x14650fb0739d0383ull;
    for (const std::vector<float>* signal : { working, audio, workingLeft, workingRight })
    {
        if (signal == nullptr)
            continue;
        // Clamped to the signal at both ends, so a range reaching past it hashes just the samples
        // that exist.
        const int64_t last = std::min(static_cast<int64_t>(signal->size()), end);
        for (int64_t i = std::max<int64_t>(begin, 0); i < last; ++i)
            h = (h ^ std::bit_cast<uint32_t>((*signal)[static_cast<size_t>(i)])) * prime;
        // Marks where a signal ends, so moving samples from one signal to the next changes the
        // key; an empty signal still counts, a null one does not.
        h = (h ^ 0x9e3779b97f4a7c15ull) * prime;
    }
    return h;
}

uint64_t curveKey(const RenderSegment& segment, size_t k)
{
    constexpr uint64_t prime = 0x100000001b3ull;
    uint64_t h = 0x14650fb0739d0383ull;
    const auto mix = [&](const std::vector<double>& curve) {
        // A curve too short for frame k mixes in a NaN pattern, which no finite value shares.
        const uint64_t bits = k < curve.size() ? std::bit_cast<uint64_t>(curve[k]) : 0x7ff8dead0000beefull;
        for (int shift = 0; shift < 64; shift += 16)
            h = (h ^ ((bits >> shift) & 0xffffu)) * prime;
    };
    mix(segment.targetHz);
    mix(segment.vibratoKeep);
    mix(segment.formantShift);
    mix(segment.levelChange);
    // Adding 1 keeps an unset flag (1) apart from a missing one (0).
    h = (h ^ (k < segment.edited.size() ? segment.edited[k] + 1u : 0u)) * prime;
    return h == 0 ? 1 : h;
}

double frameDistance(int64_t first, int64_t end, double playSeconds)
{
    const double s = static_cast<double>(first) * voice::kFrameSeconds;
    const double e = static_cast<double>(end) * voice::kFrameSeconds;
    // With 10 ms frames, [100, 200) gives 0.75 at play position 0.25 s, 0 at 1.5 s and 1000000.5
    // at 2.5 s.
    if (e < playSeconds)
        return playSeconds - e + 1000000.0;
    return std::max(s - playSeconds, 0.0);
}

std::pair<int64_t, int64_t> frameSamples(int64_t first, int64_t end, double hop)
{
    // Both ends round alike, so adjacent ranges meet without gap or overlap: at hop 220.5, [0, 1)
    // gives [0, 221) and [1, 2) gives [221, 441).
    return { std::llround(hop * static_cast<double>(first)), std::llround(hop * static_cast<double>(end)) };
}
