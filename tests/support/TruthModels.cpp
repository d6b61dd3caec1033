/*
 * Builds per-frame truth tables from a synthetic take and hands out functions that answer model
 * calls from them. The constructor computes the take's log-mel grid, indexes each frame by a hash
 * of its values, and fills the pitch, note and intended tables. A call is then placed by finding
 * one of its rows in that index, and the table rows from there on are copied out. The exception is
 * ctxSegmenter, which only passes on values its input already carries. All the functions share one
 * State, including the call counter.
 */
#include "tests/support/TruthModels.h"

#include "voicelib/ctx/CtxPasses.h"
#include "voicelib/frontend/LogMel.h"
#include "voicelib/frontend/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace svtest
{
namespace
{

constexpr size_t kBands = 128;
constexpr size_t kBins = 360;
// Class 0 stands for no note, and classes 1 to 88 for MIDI keys 21 to 108.
constexpr size_t kClasses = 89;

// Hashes the exact bits of the floats, so two frames meet only if they were computed identically.
// That is why each path to a lookup must use the same grid values as the constructor.
uint64_t hashFrame(const float* v)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t b = 0; b < kBands; ++b)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v[b], sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    }
    return h;
}

// One band that differs from the pad value is enough to make the row count as a real frame.
bool isPad(const float* v)
{
    for (size_t b = 0; b < kBands; ++b)
        if (v[b] != voice::kCtxPad)
            return false;
    return true;
}

} // namespace

// The tables and the index are written only while the constructor runs; after that just calls
// changes, and it is atomic, so concurrent calls are counted correctly.
struct TruthModels::State
{
    size_t frames = 0;
    std::vector<float> grid;     // frames x 128 grid values, frame-major
    std::vector<float> pitch;    // frames x 360
    std::vector<float> notes;    // frames x 3
    std::vector<float> intended; // frames x 89
    std::unordered_multimap<uint64_t, size_t> index;
    mutable std::atomic<size_t> calls { 0 };

    // The take frame of row 0 of a call whose rows are `count` grid frames;
    // -1 when no frame can be placed.
    long locate(const std::vector<float>& rows, size_t count) const
    {
        // Rows that are padding, or that match no take frame or several, are passed over, since
        // they cannot fix a position. If row 3 is the first with a single match, at take frame 10,
        // the call starts at frame 7.
        for (size_t i = 0; i < count; ++i)
        {
            const float* v = rows.data() + i * kBands;
            if (isPad(v))
                continue;
            const auto [lo, hi] = index.equal_range(hashFrame(v));
            long found = -1;
            int matches = 0;
            // Equal hashes do not prove equal frames, so the bytes are compared as well. Repeated
            // take frames all stay in the multimap, which is what lets the count expose an
            // ambiguous row.
            for (auto it = lo; it != hi; ++it)
                if (std::memcmp(grid.data() + it->second * kBands, v, kBands * sizeof(float)) == 0)
                {
                    found = static_cast<long>(it->second);
                    ++matches;
                }
            if (matches == 1)
                return found - static_cast<long>(i);
        }
        return -1;
    }

    // Copies `width` truth values a frame for the rows' frames.
    std::vector<float> answer(const std::vector<float>& rows, size_t count, const std::vector<float>& truth,
                              size_t width) const
    {
        std::vector<float> out(count * width, 0.0f);
        const long offset = locate(rows, count);
        if (offset == -1 && count > 0)
            return out;
        // One offset serves the whole call, so the rows must be consecutive frames. Rows outside
        // the take and padding rows keep the zeros that out was filled with.
        for (size_t i = 0; i < count; ++i)
        {
            const long k = offset + static_cast<long>(i);
            if (k < 0 || k >= static_cast<long>(frames) || isPad(rows.data() + i * kBands))
                continue;
            std::copy_n(truth.begin() + k * static_cast<long>(width), width,
                        out.begin() + static_cast<long>(i * width));
        }
        return out;
    }
};

TruthModels::TruthModels(const SynthTake& take) : state_(std::make_shared<State>())
{
    State& s = *state_;
    const auto x16 = voice::resample(take.samples.data(), take.samples.size(), {}, take.sampleRate, 16000.0);
    const auto mel = voice::logMel(x16.data(), x16.size(), voice::MelConfig {}, {});
    s.frames = mel.size() / kBands;
    const size_t F = s.frames;

    s.grid.resize(F * kBands);
    // logMel's result is read band by band (b * F + k), while the grid is stored frame by frame,
    // so that a whole frame lies in one piece for hashing and comparing.
    for (size_t k = 0; k < F; ++k)
        for (size_t b = 0; b < kBands; ++b)
            s.grid[k * kBands + b] = voice::ctxGridValue(mel[b * F + k]);
    for (size_t k = 0; k < F; ++k)
        s.index.emplace(hashFrame(s.grid.data() + k * kBands), k);

    s.pitch.assign(F * kBins, 0.0f);
    for (size_t k = 0; k < F && k < take.f0.size(); ++k)
    {
        // Unvoiced frames keep an all-zero posterior, and the logarithm below never sees a zero or
        // negative pitch.
        if (take.f0[k] <= 0.0)
            continue;
        // Bins are 20 cents apart, and the position is fractional. 440 Hz gives about 227.7, so
        // bins 224 to 231 are filled and the largest value is about 0.955, at bin 228.
        const double bin = (1200.0 * std::log2(take.f0[k] / 10.0) - 1997.3794084376191) / 20.0;
        for (size_t b = 0; b < kBins; ++b)
        {
            const double d = static_cast<double>(b) - bin;
            if (std::fabs(d) <= 4.0)
                s.pitch[k * kBins + b] = static_cast<float>(std::exp(-0.5 * d * d));
        }
    }

    s.notes.assign(F * 3, 0.0f);
    s.intended.assign(F * kClasses, 0.0f);
    for (size_t k = 0; k < F; ++k)
        s.intended[k * kClasses] = 0.9f;
    auto peak = [&](long at, size_t channel) {
        for (long d = -1; d <= 1; ++d)
        {
            const long k = at + d;
            if (k >= 0 && k < static_cast<long>(F))
            {
                float& v = s.notes[static_cast<size_t>(k) * 3 + channel];
                // Taking the maximum keeps a full peak of 1 from being lowered to 0.5 when another
                // note starts or ends one frame away.
                v = std::max(v, d == 0 ? 1.0f : 0.5f);
            }
        }
    };
    for (const auto& n : take.notes)
    {
        // Times are rounded to the nearest 10 ms frame. A note from 0.234 s lasting 0.5 s gets a =
        // 23 and e = 73; its inside frames are 23 to 72, as the end frame is excluded.
        const auto a = static_cast<long>(std::floor(n.start / 0.01 + 0.5));
        const auto e = static_cast<long>(std::floor((n.start + n.length) / 0.01 + 0.5));
        peak(a, 0);
        peak(e, 1);
        const long key = std::lround(n.midi);
        for (long k = std::max(a, 0L); k < std::min(e, static_cast<long>(F)); ++k)
        {
            s.notes[static_cast<size_t>(k) * 3 + 2] = 1.0f;
            float* row = s.intended.data() + static_cast<size_t>(k) * kClasses;
            // Clears the class 0 value set above, or the class of an earlier overlapping note, so
            // at most one class is set per frame. A key outside 21 to 108 leaves the row all zero.
            std::fill(row, row + kClasses, 0.0f);
            if (key >= 21 && key <= 108)
                row[key - 20] = 0.9f;
        }
    }
}

size_t TruthModels::frames() const
{
    return state_->frames;
}

size_t TruthModels::calls() const
{
    return state_->calls.load();
}

voice::CtxModel TruthModels::ctx() const
{
    // The returned function holds its own shared pointer to the state, so it stays usable after
    // the TruthModels object is gone.
    auto s = state_;
    return [s](const std::vector<float>& chunk) {
        ++s->calls;
        const size_t count = chunk.size() / kBands;
        return std::vector<std::vector<float>> { s->answer(chunk, count, s->pitch, kBins),
                                                 s->answer(chunk, count, s->notes, 3),
                                                 s->answer(chunk, count, s->intended, kClasses) };
    };
}

voice::FrameModel TruthModels::ctxSegmenter() const
{
    auto s = state_;
    return [s](const std::vector<float>& rows, size_t count) {
        ++s->calls;
        // The channel count is worked out from the row size; the fixed value only avoids a
        // division by zero on an empty call. Rows need at least 140 channels for the read below.
        const size_t channels = count == 0 ? 143 : rows.size() / count;
        std::vector<float> out(count * 3);
        for (size_t k = 0; k < count; ++k)
            for (size_t c = 0; c < 3; ++c)
                out[k * 3 + c] = rows[k * channels + 137 + c];
        return out;
    };
}

voice::FrameModel TruthModels::segmenter() const
{
    auto s = state_;
    return [s](const std::vector<float>& rows, size_t count) {
        ++s->calls;
        const size_t channels = count == 0 ? 136 : rows.size() / count;
        // The first 128 channels of a row are taken as its grid values. They are cut out into a
        // tight array because locate and answer step through rows of exactly kBands.
        std::vector<float> grid(count * kBands);
        for (size_t k = 0; k < count; ++k)
            std::copy_n(rows.begin() + static_cast<long>(k * channels), kBands,
                        grid.begin() + static_cast<long>(k * kBands));
        return s->answer(grid, count, s->notes, 3);
    };
}

voice::FrameModel TruthModels::pitch() const
{
    auto s = state_;
    return [s](const std::vector<float>& mel, size_t count) {
        ++s->calls;
        std::vector<float> grid(count * kBands);
        for (size_t k = 0; k < count; ++k)
            for (size_t b = 0; b < kBands; ++b)
                grid[k * kBands + b] = voice::ctxGridValue(mel[b * count + k]);
        return s->answer(grid, count, s->pitch, kBins);
    };
}

} // namespace svtest
