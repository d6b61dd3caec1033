#include "plugin/GuideReverb.h"

#include "plugin/WideLanes.h"

namespace
{
// Delays at 44.1 kHz, and the right side's extra length.
constexpr int combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
constexpr int allPassTunings[] = { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;
constexpr double smoothingSec = 0.01;
constexpr float inputGain = 0.015f;

// The steps of the reference's arithmetic, in its order; its "undenormalise"
// (add and take away 0.1) also rounds, so it stays for the same sound.
inline float comb(float* line, int index, float& last, float input, float damp, float feedback) noexcept
{
    const float output = line[index];
    last = (output * (1.0f - damp)) + (last * damp);
    JUCE_UNDENORMALISE(last);
    float temp = input + (last * feedback);
    JUCE_UNDENORMALISE(temp);
    line[index] = temp;
    return output;
}

inline float allPass(float* line, int index, float input) noexcept
{
    const float buffered = line[index];
    float temp = input + (buffered * 0.5f);
    JUCE_UNDENORMALISE(temp);
    line[index] = temp;
    return buffered - input;
}

inline void advance(int& index, int size) noexcept
{
    if (++index == size)
        index = 0;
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
    auto& combsL = combs[0];
    auto& combsR = combs[1];
    auto& lastL = combLast[0];
    auto& lastR = combLast[1];
    for (int i = 0; i < n; ++i)
    {
        const float input = (left[i] + right[i]) * gain;
        const float damp = damping.getNextValue();
        const float fb = feedback.getNextValue();

        // The combs in parallel, each side's sum in the reference's order.
        float outL = 0.0f, outR = 0.0f;
        for (int j = 0; j < combCount; ++j)
        {
            outL += comb(combsL[j].data, combsL[j].index, lastL[j], input, damp, fb);
            outR += comb(combsR[j].data, combsR[j].index, lastR[j], input, damp, fb);
            advance(combsL[j].index, combsL[j].size);
            advance(combsR[j].index, combsR[j].size);
        }
        // The all-passes in series.
        for (int j = 0; j < allPassCount; ++j)
        {
            Line& l = allPasses[0][j];
            Line& r = allPasses[1][j];
            outL = allPass(l.data, l.index, outL);
            outR = allPass(r.data, r.index, outR);
            advance(l.index, l.size);
            advance(r.index, r.size);
        }

        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();
        left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
        right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
    }
}
