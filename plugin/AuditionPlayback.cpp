#include "plugin/AuditionPlayback.h"

#include "plugin/FastSine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double attackSec = 0.004;
constexpr double releaseSec = 0.03;
constexpr double holdFadeSec = 0.08;  // samples into the held tone
constexpr double takeOverSec = 0.015; // a new sound of the same audition over the one before
constexpr double toneGlideSec = 0.04; // the held tone's pitch and partials follow a new sound
constexpr double maxHoldSec = 8.0;
constexpr float silentPartial = 1e-6f;
constexpr double outputGain = 0.9;

/** The sound's samples linearly interpolated at a position; 0 before the
    first sample and from the last one on. */
double sampleAt(const Audition::Sound& sound, double position) noexcept
{
    if (position < 0.0)
        return 0.0;
    const auto k = (size_t)position;
    if (k + 1 >= sound.samples.size())
        return 0.0;
    const double f = position - (double)k;
    return sound.samples[k] + f * (sound.samples[k + 1] - sound.samples[k]);
}
} // namespace

void AuditionPlayback::run(juce::AudioBuffer<float>& buffer, int outputChannels, int n, double rate, Audition& audition,
                           bool holdOn, float level) noexcept
{
    outputChannels = std::min(outputChannels, buffer.getNumChannels());
    n = std::min(n, buffer.getNumSamples());
    if (n <= 0 || !(rate > 0.0))
        return;

    const int32_t id = audition.auditionCounter.load();
    const bool active = audition.auditionActive.load();

    if (id != lastId)
    {
        // A new click: start from nothing.
        lastId = id;
        envelope = 0.0f;
        holdMix = 0.0f;
        position = 0.0;
        heldPitch = 0.0;
        current = previous = nullptr;
        currentMark = nullptr;
        audition.playingSound.store(nullptr);
        audition.fadingSound.store(nullptr);
    }
    pickUp(audition, id);

    if (current == nullptr || (!active && envelope <= 0.0f))
        return;

    const double step = current->sampleRate / rate;
    const auto glide = (float)(1.0 - std::exp(-1.0 / (rate * toneGlideSec)));

    if (!active || holdMix < 1.0f)
    {
        holdTime = 0.0;
    }
    else
    {
        holdTime += n / rate;
        if (holdTime > maxHoldSec)
            audition.auditionActive.store(false); // the held note fades out from the next block
    }

    const auto attackStep = (float)(1.0 / (rate * attackSec));
    const auto releaseStep = (float)(1.0 / (rate * releaseSec));
    const auto holdStep = (float)(1.0 / (rate * holdFadeSec));
    const auto takeOverStep = (float)(1.0 / (rate * takeOverSec));
    const bool hasTone = current->toneHz > 0.0;
    const bool mayHold = holdOn && hasTone;
    const auto gain = (float)outputGain * level;

    for (int i = 0; i < n; ++i)
    {
        if (!active)
        {
            envelope = std::max(envelope - releaseStep, 0.0f);
            if (envelope <= 0.0f)
                break;
        }
        else
        {
            envelope = std::min(envelope + attackStep, 1.0f);
            if (mayHold && position >= current->holdPosition)
                holdMix = std::min(holdMix + holdStep, 1.0f);
        }

        double v = 0.0;
        if (holdMix < 1.0f)
        {
            v = sampleAt(*current, position);
            if (previous != nullptr && crossfade < 1.0f)
                v = sampleAt(*previous, previousPosition) * (1.0 - crossfade) + v * crossfade;
            v *= 1.0 - holdMix;
        }
        if (holdMix > 0.0f && hasTone)
            v += holdMix * heldTone(rate, glide);

        if (previous != nullptr && crossfade < 1.0f)
        {
            crossfade = std::min(crossfade + takeOverStep, 1.0f);
            previousPosition += step;
        }
        position += step;

        const auto out = (float)(envelope * v) * gain;
        for (int c = 0; c < outputChannels; ++c)
            buffer.getWritePointer(c)[i] += out;
    }
}

void AuditionPlayback::pickUp(Audition& audition, int32_t id) noexcept
{
    Audition::Sound* const newest = audition.latestSound.load();
    if (newest == nullptr || newest == current)
        return;

    // Check the newcomer in the mark that does not hold the current sound:
    // the previous sound, which a take-over drops anyway, loses its mark
    // there, and the current sound keeps its own throughout.
    std::atomic<Audition::Sound*>& spare =
        currentMark == &audition.playingSound ? audition.fadingSound : audition.playingSound;
    Audition::Sound* const candidate = audition.markLatest(spare);
    if (candidate == nullptr || candidate == current || candidate->requestId != id)
    {
        // Not this audition's (a new click's id is seen next block) or
        // replaced over and over while being checked: nothing taken, and the
        // previous sound, no longer marked, is not read again.
        spare.store(nullptr);
        previous = nullptr;
        return;
    }

    if (current == nullptr)
    {
        position = 0.0;
    }
    else
    {
        previous = current;
        previousPosition = position;
        crossfade = 0.0f;
    }
    current = candidate;
    currentMark = &spare;
}

float AuditionPlayback::heldTone(double rate, float glide) noexcept
{
    const std::vector<float>& partials = current->harmonics;
    const int partialCount = std::min((int)partials.size(), maxPartials);
    if (heldPitch <= 0.0)
    {
        heldPitch = current->toneHz;
        for (int k = 0; k < maxPartials; ++k)
            amplitudes[(size_t)k] = k < partialCount ? partials[(size_t)k] : 0.0f;
    }
    heldPitch += glide * (current->toneHz - heldPitch);
    const double turnsPerSample = heldPitch / rate;

    double tone = 0.0;
    for (int k = 0; k < maxPartials; ++k)
    {
        float& amplitude = amplitudes[(size_t)k];
        const float target = k < partialCount ? partials[(size_t)k] : 0.0f;
        amplitude += glide * (target - amplitude);
        if (amplitude >= silentPartial)
        {
            double& phase = phases[(size_t)k];
            phase += turnsPerSample * (k + 1);
            phase -= std::floor(phase);
            tone += fastSinTurns(phase) * amplitude;
        }
    }
    return (float)tone;
}
