#include "plugin/GuideReverb.h"

#include "plugin/WideLanes.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// Delays at 44.1 kHz, and the right side's extra length.
constexpr int combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
constexpr int allPassTunings[] = { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;
constexpr double smoothingSec = 0.01;
constexpr float inputGain = 0.015f;

// The all-pass's steps, in the reference's order; its "undenormalise" (add
// and take away 0.1) also rounds, so it stays for the same sound. The combs'
// steps are written out in processStereo.
inline float allPass(float* line, int index, float input) noexcept
{
    const float buffered = line[index];
    float temp = input + (buffered * 0.5f);
    JUCE_UNDENORMALISE(temp);
    line[index] = temp;
    return buffered - input;
}

// The m samples from a line's position, as the one or two stretches of its
// memory they fill before and after it wraps (m is at most the line's
// size): f(stretch start, first sample, stretch length). Stretch by stretch,
// a line's samples are copied without a wrap test on each.
template <typename Line, typename F>
inline void forStretches(const Line& line, int m, F&& f) noexcept
{
    const int first = std::min(m, line.size - line.index);
    f(line.data + line.index, 0, first);
    if (first < m)
        f(line.data, first, m - first);
}
} // namespace

void GuideReverb::setSampleRate(double sampleRate)
{
    jassert(sampleRate > 0.0);
    const int rate = (int)sampleRate;
    std::array<std::array<int, combCount>, 2> combSizes {};
    std::array<std::array<int, allPassCount>, 2> allPassSizes {};
    size_t total = 0;
    for (int side = 0; side < 2; ++side)
    {
        for (int i = 0; i < combCount; ++i)
            total += (size_t)(combSizes[side][i] = std::max(1, rate * (combTunings[i] + side * stereoSpread) / 44100));
        for (int i = 0; i < allPassCount; ++i)
            total +=
                (size_t)(allPassSizes[side][i] = std::max(1, rate * (allPassTunings[i] + side * stereoSpread) / 44100));
    }
    memory.assign(total, 0.0f);
    float* next = memory.data();
    for (int side = 0; side < 2; ++side)
    {
        for (int i = 0; i < combCount; ++i)
        {
            combs[side][i] = { next, combSizes[side][i], 0 };
            next += combSizes[side][i];
        }
        for (int i = 0; i < allPassCount; ++i)
        {
            allPasses[side][i] = { next, allPassSizes[side][i], 0 };
            next += allPassSizes[side][i];
        }
    }
    for (auto& side : combLast)
        side.fill(0.0f);
    shortestLine = std::numeric_limits<int>::max();
    for (const auto& side : combSizes)
        for (const int size : side)
            shortestLine = std::min(shortestLine, size);
    for (const auto& side : allPassSizes)
        for (const int size : side)
            shortestLine = std::min(shortestLine, size);

    for (auto* value : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        value->reset(sampleRate, smoothingSec);
}

void GuideReverb::setParameters(const juce::Reverb::Parameters& p) noexcept
{
    const float wet = p.wetLevel * 3.0f;
    dryGain.setTargetValue(p.dryLevel * 2.0f);
    wetGain1.setTargetValue(0.5f * wet * (1.0f + p.width));
    wetGain2.setTargetValue(0.5f * wet * (1.0f - p.width));
    const bool frozen = p.freezeMode >= 0.5f;
    gain = frozen ? 0.0f : inputGain;
    damping.setTargetValue(frozen ? 0.0f : p.damping * 0.4f);
    feedback.setTargetValue(frozen ? 1.0f : p.roomSize * 0.28f + 0.7f);
}

void GuideReverb::reset() noexcept
{
    // A silent line gives the same output wherever its position stands.
    std::fill(memory.begin(), memory.end(), 0.0f);
    for (auto& side : combLast)
        side.fill(0.0f);
}

SV_WIDE_LANES void GuideReverb::processStereo(float* left, float* right, int n) noexcept
{
    if (memory.empty())
        return;
    // The samples go in spans no longer than the shortest line: within one,
    // no line reads a value the same span writes. So each comb's outputs of
    // the span are read at once, the eight combs of a side run side by side
    // in vector lanes (each lane the reference's steps for its comb, its
    // damping carried sample to sample), their new values are written at
    // once, and every all-pass runs over the span elementwise.
    using Lanes = float __attribute__((vector_size(combCount * sizeof(float))));
    const int span = std::min(shortestLine, maxSpan);
    alignas(32) float input[maxSpan], damp[maxSpan], fb[maxSpan];
    alignas(32) float outputs[maxSpan * combCount], written[maxSpan * combCount];
    alignas(32) float sums[2][maxSpan];
    for (int i0 = 0; i0 < n; i0 += span)
    {
        const int m = std::min(span, n - i0);
        for (int i = 0; i < m; ++i)
        {
            input[i] = (left[i0 + i] + right[i0 + i]) * gain;
            damp[i] = damping.getNextValue();
            fb[i] = feedback.getNextValue();
        }
        for (int side = 0; side < 2; ++side)
        {
            auto& sideCombs = combs[(size_t)side];
            for (int j = 0; j < combCount; ++j)
            {
                const Line& c = sideCombs[(size_t)j];
                forStretches(c, m, [&](const float* line, int i, int run) {
                    for (int r = 0; r < run; ++r)
                        outputs[(i + r) * combCount + j] = line[r];
                });
            }
            Lanes last;
            std::memcpy(&last, combLast[(size_t)side].data(), sizeof last);
            for (int i = 0; i < m; ++i)
            {
                Lanes output;
                std::memcpy(&output, outputs + i * combCount, sizeof output);
                last = (output * (1.0f - damp[i])) + (last * damp[i]);
                JUCE_UNDENORMALISE(last);
                Lanes temp = input[i] + (last * fb[i]);
                JUCE_UNDENORMALISE(temp);
                std::memcpy(written + i * combCount, &temp, sizeof temp);
                // The side's sum in the reference's order.
                float sum = 0.0f;
                for (int j = 0; j < combCount; ++j)
                    sum += output[j];
                sums[side][i] = sum;
            }
            std::memcpy(combLast[(size_t)side].data(), &last, sizeof last);
            for (int j = 0; j < combCount; ++j)
            {
                Line& c = sideCombs[(size_t)j];
                forStretches(c, m, [&](float* line, int i, int run) {
                    for (int r = 0; r < run; ++r)
                        line[r] = written[(i + r) * combCount + j];
                });
                c.index += m;
                if (c.index >= c.size)
                    c.index -= c.size;
            }

            // The all-passes in series, each over the span in one or two
            // stretches of its line.
            float* const x = sums[side];
            for (int j = 0; j < allPassCount; ++j)
            {
                Line& a = allPasses[(size_t)side][(size_t)j];
                for (int i = 0; i < m;)
                {
                    const int run = std::min(m - i, a.size - a.index);
                    float* const line = a.data + a.index;
                    for (int r = 0; r < run; ++r)
                        x[i + r] = allPass(line, r, x[i + r]);
                    i += run;
                    a.index += run;
                    if (a.index == a.size)
                        a.index = 0;
                }
            }
        }
        for (int i = 0; i < m; ++i)
        {
            const float outL = sums[0][i], outR = sums[1][i];
            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();
            left[i0 + i] = outL * wet1 + outR * wet2 + left[i0 + i] * dry;
            right[i0 + i] = outR * wet1 + outL * wet2 + right[i0 + i] * dry;
        }
    }
}
