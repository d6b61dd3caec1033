/*
 * Renders one block of a track sample by sample: it ramps gains, mixes rendered differences and
 * harmony voices into a buffer, fills a buffer from a take held in memory, and limits peaks. The
 * next... functions give a gain or lag for the end of a block from its starting value, in the form
 * that addLead and addHarmonies take as parameters. Those two add to what the buffer already
 * holds, while playFromMemory overwrites it, so anything to be mixed on top has to come later.
 * limitFile scales the finished sum and is the one function here that keeps state in the object;
 * the look-up hints belong to the caller.
 */
#include "plugin/BlockEngine.h"

#include "render/RenderLookup.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kRampSeconds = 0.05;     // the render gain's rise time and fall time constant
constexpr double kLagStep = 0.05;         // samples a block while the lag drifts
constexpr double kLagJump = 2.0;          // samples: a larger move is taken at once
constexpr double kDirectLag = 0.001;      // samples: below this the render is read sample by sample
constexpr float kCeiling = 0.977f;        // the limiters' ceiling
constexpr double kFileReleaseSeconds = 0.1;

/** The Catmull-Rom cubic through y0..y3 at fraction f between y1 and y2. */
inline float catmullRom(float y0, float y1, float y2, float y3, float f) noexcept
{
    // Horner form of the cubic. It gives exactly y1 at f = 0 and y2 at f = 1, so neighbouring
    // segments join without a step; at f = 0.5 it is (9 (y1 + y2) - y0 - y3) / 16.
    return y1 + f * (0.5f * (y2 - y0) +
                     f * (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3 + f * (1.5f * (y1 - y2) + 0.5f * (y3 - y0))));
}

/** The sample at `seconds`: rounded, not truncated, since a time made from
    a sample index (t / rate) multiplied back can fall a hair short of it,
    and the differences would then land a sample early in some blocks. */
inline int64_t toSample(double seconds, double rate) noexcept
{
    return std::llround(seconds * rate);
}

/** Adds a difference pair to the first `inputs` channels at sample i. */
inline void addPair(float* const* out, int inputs, int i, float d0, float d1) noexcept
{
    // Channel 0 is written unconditionally, so callers must have checked that inputs >= 1. A mono
    // block takes d0 alone.
    out[0][i] += d0;
    if (inputs > 1)
        out[1][i] += d1;
    const float mean = 0.5f * (d0 + d1);
    for (int ch = 2; ch < inputs; ++ch)
        out[ch][i] += mean;
}
} // namespace

void applyGainRamp(juce::AudioBuffer<float>& buffer, int n, float from, float to) noexcept
{
    // Clamping n before the division makes the ramp span the samples that exist, so its slope
    // still heads for `to` at the end of a short buffer.
    n = std::min(n, buffer.getNumSamples());
    // A cleared buffer is silent whatever the gain, and asking JUCE for a write pointer would drop
    // its cleared mark.
    if (buffer.getNumChannels() < 1 || n < 1 || buffer.hasBeenCleared())
        return;
    const float step = (to - from) / static_cast<float>(n);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = buffer.getWritePointer(ch);
        for (int i = 0; i < n; ++i)
            data[i] *= from + static_cast<float>(i) * step;
    }
}

std::pair<float, float> BlockEngine::mixGains(float mix) noexcept
{
    // Both gains are 1 at mix = 0.5 and only one falls on either side: 0.25 gives { 1, 0.5 } and
    // 0.75 gives { 0.5, 1 }.
    return { std::clamp(2.0f * (1.0f - mix), 0.0f, 1.0f), std::clamp(2.0f * mix, 0.0f, 1.0f) };
}

float BlockEngine::nextRenderGain(float g0, float target, int n, double rate) noexcept
{
    // Scaling by the larger of the two gains makes a rise to `target` linear and a fall
    // proportional to the current gain. With n = 480 at 48 kHz the fraction is 480 / 2400 = 0.2: a
    // rise from 0 to 1 takes five blocks, a fall from 1 towards 0 goes 0.8, 0.64 and so on.
    const auto step = static_cast<float>(std::max(target, g0) * static_cast<double>(n) / (kRampSeconds * rate));
    // The min and max stop the step at `target`, which matters when a block is longer than the 50
    // ms and the step exceeds the distance left.
    return g0 <= target ? std::min(g0 + step, target) : std::max(g0 - step, target);
}

double BlockEngine::nextRenderLag(double lag, double target) noexcept
{
    const double stepped = lag + std::clamp(target - lag, -kLagStep, kLagStep);
    // The distance is measured after the drift step. From lag 0, a target of 1 gives 0.05, while a
    // target of 3 leaves 2.95, more than 2, and is taken at once.
    return std::abs(target - stepped) <= kLagJump ? stepped : target;
}

void BlockEngine::addLead(juce::AudioBuffer<float>& buffer, int inputs, int n, double blockStart, double rate,
                          const Lead& lead) noexcept
{
    inputs = std::min(inputs, buffer.getNumChannels());
    n = std::min(n, buffer.getNumSamples());
    // The hint is dereferenced further down without a check of its own, so a Lead with a render
    // must also carry a hint. Returning before the write pointers are fetched leaves a cleared
    // buffer marked as cleared.
    if (lead.render == nullptr || inputs < 1 || n < 1)
        return;
    const Retuned& r = *lead.render;
    float* const* out = buffer.getArrayOfWritePointers();
    const float gainStep = (lead.g1 - lead.g0) / static_cast<float>(n);
    size_t& hint = *lead.hint;

    if (r.sampleRate == rate)
    {
        // The block start and the take offset are rounded separately, so the render stays on one
        // fixed sample grid from block to block. A block at 1 s with an offset of 0.25 s at 48 kHz
        // starts at render sample 48000 - 12000 = 36000.
        const int64_t k0 = toSample(blockStart, rate) - toSample(r.takeOffset, rate);
        if (std::abs(lead.lag) <= kDirectLag)
        {
            for (int i = 0; i < n; ++i)
            {
                float d0 = 0.0f, d1 = 0.0f;
                renderedSamplesAt(r, k0 + i, hint, d0, d1);
                // Where the render holds no difference, the DAW's own sample is left exactly as it
                // came.
                if (d0 != 0.0f || d1 != 0.0f)
                {
                    const float g = lead.g0 + static_cast<float>(i) * gainStep;
                    addPair(out, inputs, i, g * d0, g * d1);
                }
            }
            return;
        }
        for (int i = 0; i < n; ++i)
        {
            // A positive lag reads earlier in the render. For k0 + i = 100 and a lag of 1.25, x is
            // 98.75, so k = 98 and f = 0.75, and the cubic takes samples 97 to 100. The gain still
            // follows i, the position in the block.
            const double x = static_cast<double>(k0 + i) - lead.lag;
            const auto k = static_cast<int64_t>(x);
            const auto f = static_cast<float>(x - static_cast<double>(k));
            float a[4], b[4];
            for (int t = 0; t < 4; ++t)
                renderedSamplesAt(r, k - 1 + t, hint, a[t], b[t]);
            const float d0 = catmullRom(a[0], a[1], a[2], a[3], f);
            const float d1 = catmullRom(b[0], b[1], b[2], b[3], f);
            if (d0 != 0.0f || d1 != 0.0f)
            {
                const float g = lead.g0 + static_cast<float>(i) * gainStep;
                addPair(out, inputs, i, g * d0, g * d1);
            }
        }
        return;
    }

    if (!(r.sampleRate > 0.0))
        return;
    // Another rate (until the rate following re-renders): linear
    // interpolation, without the lag.
    double x = r.sampleRate * (blockStart - r.takeOffset);
    // Render samples per output sample: 44100 / 48000 = 0.91875 for a 44.1 kHz render in a 48 kHz
    // project.
    const double step = r.sampleRate / rate;
    for (int i = 0; i < n; ++i, x += step)
    {
        const auto k = static_cast<int64_t>(x);
        const auto f = static_cast<float>(x - static_cast<double>(k));
        float a0 = 0.0f, b0 = 0.0f, a1 = 0.0f, b1 = 0.0f;
        renderedSamplesAt(r, k, hint, a0, b0);
        renderedSamplesAt(r, k + 1, hint, a1, b1);
        const float d0 = a0 + f * (a1 - a0);
        const float d1 = b0 + f * (b1 - b0);
        if (d0 != 0.0f || d1 != 0.0f)
        {
            const float g = lead.g0 + static_cast<float>(i) * gainStep;
            addPair(out, inputs, i, g * d0, g * d1);
        }
    }
}

void BlockEngine::addHarmonies(juce::AudioBuffer<float>& buffer, int inputs, int n, double blockStart, double rate,
                               double lag, const HarmonyMix& mix, std::array<size_t, 4>& pieceHints,
                               std::array<size_t, 4>& spanHints, float g0, float g1, bool offline) noexcept
{
    inputs = std::min(inputs, buffer.getNumChannels());
    n = std::min(n, buffer.getNumSamples());
    if (n < 1)
        return;
    const float gainStep = (g1 - g0) / static_cast<float>(n);
    float* const* out = inputs > 0 ? buffer.getArrayOfWritePointers() : nullptr;
    const size_t voices = std::min<size_t>(mix.voices.size(), 4);
    for (size_t j = 0; j < voices; ++j)
    {
        const auto& v = mix.voices[j];
        const float gain = offline ? v.gainIgnoringSolo : v.gain;
        // The gain test is written so that a NaN fails it too. A skipped voice keeps its own hint
        // slots, since the hints are indexed by j and not by the number of voices played.
        if (v.render == nullptr || !(gain > 0.0f) || v.render->sampleRate != rate)
            continue;
        // Only the whole samples of the lag are applied, because harmonies are read without
        // interpolation: a lag of 2.7 shifts them by 2.
        const int64_t k0 =
            toSample(blockStart, rate) - static_cast<int64_t>(lag) - toSample(v.render->takeOffset, rate);
        for (int i = 0; i < n; ++i)
        {
            float s = renderedSampleAt(v, k0 + i, pieceHints[j], spanHints[j], offline);
            if (s == 0.0f || out == nullptr)
                continue;
            s *= g0 + static_cast<float>(i) * gainStep;
            // With a single channel there is nothing to pan across, so the voice goes in without
            // its pan gains.
            if (inputs == 1)
            {
                out[0][i] += s;
                continue;
            }
            out[0][i] += s * v.panLeft;
            out[1][i] += s * v.panRight;
            for (int ch = 2; ch < inputs; ++ch)
                out[ch][i] += s;
        }
    }
}

void BlockEngine::playFromMemory(juce::AudioBuffer<float>& buffer, int outputs, int n, double rate,
                                 const Memory& memory) noexcept
{
    outputs = std::min(outputs, buffer.getNumChannels());
    n = std::min(n, buffer.getNumSamples());
    // Past these checks the hint pointers are used as given: a usable lead needs leadHint, and a
    // voice that plays needs pieceHints and spanHints.
    if (memory.take == nullptr || memory.take->mid == nullptr || outputs < 1 || n < 1 || !(rate > 0.0))
        return;
    const auto& mid = *memory.take->mid;
    const std::vector<float>* side = memory.take->side.get();
    const double c = memory.take->rate;
    if (!(c > 0.0))
        return;
    const size_t size = mid.size();
    const double step = c / rate;
    const double loopEndC = memory.loopEnd * c;
    const double loopShift = (memory.loopEnd - memory.loopStart) * c;
    // Two blocks' length in take samples, for example 960 for n = 480 at equal rates. It bounds
    // how far past the loop end a position still counts as having run over it.
    const double loopWindow = 2.0 * n * c / rate;
    const Retuned* lead = memory.lead != nullptr && memory.lead->sampleRate > 0.0 ? memory.lead : nullptr;
    const double leadScale = lead != nullptr ? lead->sampleRate / c : 0.0;
    const HarmonyMix* h = memory.harmonies;
    const size_t voices = h != nullptr ? std::min<size_t>(h->voices.size(), 4) : 0;
    float* const* out = buffer.getArrayOfWritePointers();

    double x = memory.x0;
    for (int i = 0; i < n; ++i, x += step)
    {
        // Wrapping subtracts the loop length, so the overshoot survives: 10 samples past the end
        // becomes 10 past the start. A position beyond the window plays on unwrapped.
        if (memory.loop && x >= loopEndC && x < loopEndC + loopWindow)
            x -= loopShift;
        if (x < 0.0)
            continue;
        const auto k = static_cast<uint64_t>(x);
        if (k >= size)
            break; // the take ended: the rest of the block is left
        const auto f = static_cast<float>(x - static_cast<double>(k));
        const float m0 = mid[k];
        // The sample after the last one counts as 0, so the final interval fades to silence
        // instead of reading past the vector.
        const float m1 = k + 1 < size ? mid[k + 1] : 0.0f;
        float s = 0.0f;
        if (side != nullptr && k < side->size())
        {
            const float s0 = (*side)[k];
            const float s1 = k + 1 < side->size() ? (*side)[k + 1] : 0.0f;
            s = s0 + f * (s1 - s0);
        }
        const float m = m0 + f * (m1 - m0);
        float left = m + s, right = m - s;

        if (lead != nullptr)
        {
            // The same instant in the render's own samples: position 441 in a 44.1 kHz take is 480
            // in a 48 kHz render. Render sample 0 is thereby lined up with take sample 0.
            const double y = x * leadScale;
            const auto j = static_cast<int64_t>(y);
            const auto g = static_cast<float>(y - static_cast<double>(j));
            float a0 = 0.0f, b0 = 0.0f, a1 = 0.0f, b1 = 0.0f;
            renderedSamplesAt(*lead, j, *memory.leadHint, a0, b0);
            renderedSamplesAt(*lead, j + 1, *memory.leadHint, a1, b1);
            left += a0 + g * (a1 - a0);
            right += b0 + g * (b1 - b0);
        }

        if (h != nullptr)
        {
            // Silencing has to come after the lead is added and before the voices are, so that
            // solo leaves the harmonies alone.
            if (!memory.offline && h->solo)
                left = right = 0.0f;
            for (size_t j = 0; j < voices; ++j)
            {
                const auto& v = h->voices[j];
                const float gain = memory.offline ? v.gainIgnoringSolo : v.gain;
                if (v.render == nullptr || !(v.render->sampleRate > 0.0) || !(gain > 0.0f))
                    continue;
                const float sample =
                    renderedSampleAt(v, static_cast<int64_t>(x * v.render->sampleRate / c), (*memory.pieceHints)[j],
                                     (*memory.spanHints)[j], memory.offline);
                if (outputs < 2)
                {
                    left += sample;
                    right += sample;
                }
                else
                {
                    left += sample * v.panLeft;
                    right += sample * v.panRight;
                }
            }
        }

        out[0][i] = left;
        if (outputs > 1)
            out[1][i] = right;
        for (int ch = 2; ch < outputs; ++ch)
            out[ch][i] = 0.5f * (left + right);
    }
}

void BlockEngine::limitFile(juce::AudioBuffer<float>& buffer, int outputs, int n, double rate) noexcept
{
    outputs = std::min(outputs, buffer.getNumChannels());
    n = std::min(n, buffer.getNumSamples());
    if (outputs < 1 || n < 1 || !(rate > 0.0) || buffer.hasBeenCleared())
        return;
    // One-pole coefficient for a 0.1 s time constant, about 0.000208 per sample at 48 kHz.
    const auto release = static_cast<float>(1.0 - std::exp(-1.0 / (kFileReleaseSeconds * rate)));
    float* const* out = buffer.getArrayOfWritePointers();
    float gain = fileLimiterGain;
    for (int i = 0; i < n; ++i)
    {
        float p = 0.0f;
        for (int ch = 0; ch < outputs; ++ch)
            p = std::max(p, std::abs(out[ch][i]));
        // The peak is taken across all the channels so that one gain serves them and the stereo
        // balance holds. From gain 1, a peak of 1.954 gives 0.977 / 1.954 = 0.5 at once; a silent
        // sample never reaches the division.
        const float target = p * gain > kCeiling ? kCeiling / p : 1.0f;
        if (target < gain)
            gain = target;
        else
            gain += release * (std::min(target, 1.0f) - gain);
        if (gain < 1.0f)
            for (int ch = 0; ch < outputs; ++ch)
                out[ch][i] *= gain;
    }
    // Carried over so that the next block resumes the release where this one stopped. The early
    // return above leaves the gain as it was.
    fileLimiterGain = gain;
}

float BlockEngine::nextMixLimiterGain(float g0, float peak, int n, double rate) noexcept
{
    // A mix that would pass the ceiling at the old gain gets the exact gain that brings its peak
    // there, which is always below g0 and so skips the recovery below.
    float target = peak * g0 > kCeiling ? kCeiling / peak : 1.0f;
    // Recovery is linear, about half a second from 0 to 1: 480 samples at 48 kHz add 480 / 24001,
    // roughly 0.02.
    if (g0 <= target)
        target = std::min(g0 + static_cast<float>(n / (0.5 * rate + 1.0)), 1.0f);
    return target;
}
