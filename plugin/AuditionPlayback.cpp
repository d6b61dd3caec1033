#include "plugin/AuditionPlayback.h"

#include "plugin/WideLanes.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double attackSec = 0.004;
constexpr double releaseSec = 0.03;
constexpr double holdFadeSec = 0.08;  // samples into the held tone
constexpr double takeOverSec = 0.015; // a new sound of the same audition over the one before
constexpr double toneGlideSec = 0.04; // the held tone's pitch and partials follow a new sound
constexpr double maxHoldSec = 8.0;
constexpr double silentPartial = 1e-6;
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

using PartialLanes = double __attribute__((vector_size(32)));

/** `count` partials (a multiple of 4) turned by their steps over m samples,
    their sounding added to sums[i] lane by lane (lane j the partials j, j + 4,
    ... in that order): the held tone's partial loop with the samples inside,
    so each partial's phase stays in a register across them. The arithmetic
    and its order per sample are heldTone's. */
template <int Vectors>
__attribute__((always_inline)) inline void turnPartials(double* phaseCos, double* phaseSin, const double* stepCos,
                                                        const double* stepSin, const double* weight, PartialLanes* sums,
                                                        int m) noexcept
{
    PartialLanes c[Vectors], s[Vectors], sc[Vectors], ss[Vectors], w[Vectors];
    for (int v = 0; v < Vectors; ++v)
    {
        std::memcpy(&c[v], phaseCos + 4 * v, sizeof(PartialLanes));
        std::memcpy(&s[v], phaseSin + 4 * v, sizeof(PartialLanes));
        std::memcpy(&sc[v], stepCos + 4 * v, sizeof(PartialLanes));
        std::memcpy(&ss[v], stepSin + 4 * v, sizeof(PartialLanes));
        std::memcpy(&w[v], weight + 4 * v, sizeof(PartialLanes));
    }
    for (int i = 0; i < m; ++i)
    {
        PartialLanes sum = sums[i];
        for (int v = 0; v < Vectors; ++v)
        {
            const PartialLanes nc = c[v] * sc[v] - s[v] * ss[v];
            const PartialLanes ns = s[v] * sc[v] + c[v] * ss[v];
            c[v] = nc;
            s[v] = ns;
            sum += ns * w[v];
        }
        sums[i] = sum;
    }
    for (int v = 0; v < Vectors; ++v)
    {
        std::memcpy(phaseCos + 4 * v, &c[v], sizeof(PartialLanes));
        std::memcpy(phaseSin + 4 * v, &s[v], sizeof(PartialLanes));
    }
}
} // namespace

SV_WIDE_LANES void AuditionPlayback::run(juce::AudioBuffer<float>& buffer, int outputChannels, int n, double rate,
                                         Audition& audition, bool holdOn, float level) noexcept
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
    const double glide = 1.0 - std::exp(-1.0 / (rate * toneGlideSec));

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
    if (hasTone)
        prepareTone(glide);
    const bool mayHold = holdOn && hasTone;
    const auto gain = (float)outputGain * level;

    // A block that sounds the settled tone throughout (the mouse down, the
    // tone faded in, its pitch and every partial's amplitude standing where
    // their glides leave them, none crossing the threshold: the usual case
    // while a note is held) takes the tone a stretch of samples at a time,
    // the same samples as heldTone gives one by one.
    const bool settledTone = hasTone && active && holdMix > 0.0f && heldPitch > 0.0 && amplitudesSettled &&
                             crossingCount == 0 && heldPitch + glide * (current->toneHz - heldPitch) == heldPitch &&
                             heldPitch / rate == turnsPerStep;
    alignas(32) double tone[toneStretch];
    int toneFrom = 0, toneTo = 0;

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
        if (settledTone)
        {
            if (i == toneTo)
            {
                toneFrom = i;
                toneTo = std::min(n, i + toneStretch);
                settledStretch(tone, toneTo - toneFrom);
            }
            v += holdMix * tone[i - toneFrom];
        }
        else if (holdMix > 0.0f && hasTone)
        {
            v += holdMix * heldTone(rate, glide);
        }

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

AuditionPlayback::AuditionPlayback() noexcept
{
    phaseCos.fill(1.0); // every partial's phase starts at 0
}

void AuditionPlayback::prepareTone(double glide) noexcept
{
    // Each partial's amplitude glides monotonically from where it is towards
    // its target, so one that starts and ends on the same side of the
    // 1e-6 threshold stays there all block: it sounds (and its phase moves)
    // throughout, or not at all. Only one that crosses it is followed sample
    // by sample. The margins keep a rounding at the threshold out of the
    // steady cases.
    const std::vector<float>& partials = current->harmonics;
    const int count = std::min((int)partials.size(), maxPartials);
    int lastMoving = 0;
    crossingCount = 0;
    for (int k = 0; k < maxPartials; ++k)
    {
        const double target = k < count ? partials[(size_t)k] : 0.0;
        const double from = heldPitch <= 0.0 ? target : amplitudes[(size_t)k];
        partialTargets[(size_t)k] = target;
        steady[(size_t)k] = 0.0;
        if (std::min(from, target) >= silentPartial * 1.001)
            steady[(size_t)k] = 1.0;
        else if (std::max(from, target) >= silentPartial * 0.999)
            crossing[(size_t)crossingCount++] = k;
        else
            continue;
        lastMoving = k + 1;
    }
    toneGroups = (lastMoving + partialGroup - 1) / partialGroup;

    // A glide step that leaves an amplitude where it is leaves it there all
    // block (the same amplitude, target and glide each sample), so such a
    // block skips the steps and gives the same samples.
    amplitudesSettled = true;
    for (int k = 0; k < toneGroups * partialGroup; ++k)
    {
        const double a = heldPitch <= 0.0 ? partialTargets[(size_t)k] : amplitudes[(size_t)k];
        amplitudesSettled = amplitudesSettled && a + glide * (partialTargets[(size_t)k] - a) == a;
        settledWeight[(size_t)k] = steady[(size_t)k] * a;
    }

    // The unit phasors drift from the unit circle by a rounding per turn
    // step; pulled back once a block, they never stray measurably.
    for (int k = 0; k < maxPartials; ++k)
    {
        const double c = phaseCos[(size_t)k], s = phaseSin[(size_t)k];
        const double pull = 1.5 - 0.5 * (c * c + s * s);
        phaseCos[(size_t)k] = c * pull;
        phaseSin[(size_t)k] = s * pull;
    }
    setTurns(turnsPerStep);
}

void AuditionPlayback::setTurns(double turns) noexcept
{
    // Partial k turns by k times the fundamental's step: its rotation is the
    // fundamental's to the power k. A partial that stands still this block
    // turns by nothing.
    turnsPerStep = turns;
    const double c1 = std::cos(2.0 * voice::kPi * turns), s1 = std::sin(2.0 * voice::kPi * turns);
    double c = c1, s = s1;
    for (size_t k = 0; k < (size_t)maxPartials; ++k)
    {
        turnCos[k] = c;
        turnSin[k] = s;
        stepCos[k] = 1.0 + steady[k] * (c - 1.0);
        stepSin[k] = steady[k] * s;
        const double next = c * c1 - s * s1;
        s = s * c1 + c * s1;
        c = next;
    }
}

__attribute__((always_inline)) inline void AuditionPlayback::settledStretch(double* tone, int m) noexcept
{
    PartialLanes sums[toneStretch] = {};
    const int vectors = toneGroups * partialGroup / 4;
    int v = 0;
    for (; v + 4 <= vectors; v += 4)
        turnPartials<4>(&phaseCos[4 * v], &phaseSin[4 * v], &stepCos[4 * v], &stepSin[4 * v], &settledWeight[4 * v],
                        sums, m);
    for (; v < vectors; v += 2)
        turnPartials<2>(&phaseCos[4 * v], &phaseSin[4 * v], &stepCos[4 * v], &stepSin[4 * v], &settledWeight[4 * v],
                        sums, m);
    for (int i = 0; i < m; ++i)
        tone[i] = (sums[i][0] + sums[i][1]) + (sums[i][2] + sums[i][3]);
}

// Inlined into run, so that its partial loop is built for each of run's
// instruction sets (called apart, it would get the plain one alone).
__attribute__((always_inline)) inline double AuditionPlayback::heldTone(double rate, double glide) noexcept
{
    if (heldPitch <= 0.0)
    {
        heldPitch = current->toneHz;
        amplitudes = partialTargets;
    }
    heldPitch += glide * (current->toneHz - heldPitch);
    if (heldPitch / rate != turnsPerStep)
        setTurns(heldPitch / rate); // only while the pitch glides to a new sound's

    // The steady partials eight at a time, side by side in vector lanes, each
    // phase a unit phasor turned by its step; a silent one (steady 0) turns
    // by nothing and adds nothing.
    alignas(16) std::array<double, maxPartials> sounding;
    if (amplitudesSettled)
        for (int group = 0; group < toneGroups; ++group)
            for (int j = 0; j < partialGroup; ++j)
            {
                const int k = group * partialGroup + j;
                const double c = phaseCos[k] * stepCos[k] - phaseSin[k] * stepSin[k];
                const double s = phaseSin[k] * stepCos[k] + phaseCos[k] * stepSin[k];
                phaseCos[k] = c;
                phaseSin[k] = s;
                sounding[k] = s * settledWeight[k];
            }
    else
        for (int group = 0; group < toneGroups; ++group)
            for (int j = 0; j < partialGroup; ++j)
            {
                const int k = group * partialGroup + j;
                const double a = amplitudes[k] + glide * (partialTargets[k] - amplitudes[k]);
                amplitudes[k] = a;
                const double c = phaseCos[k] * stepCos[k] - phaseSin[k] * stepSin[k];
                const double s = phaseSin[k] * stepCos[k] + phaseCos[k] * stepSin[k];
                phaseCos[k] = c;
                phaseSin[k] = s;
                sounding[k] = s * (steady[k] * a);
            }

    double sums[4] = {};
    for (int k = 0; k < toneGroups * partialGroup; k += 4)
        for (int j = 0; j < 4; ++j)
            sums[j] += sounding[(size_t)(k + j)];

    // Partials crossing the threshold this block: each sample as it stands.
    for (int i = 0; i < crossingCount; ++i)
    {
        const auto k = (size_t)crossing[(size_t)i];
        if (amplitudes[k] >= silentPartial)
        {
            const double c = phaseCos[k] * turnCos[k] - phaseSin[k] * turnSin[k];
            const double s = phaseSin[k] * turnCos[k] + phaseCos[k] * turnSin[k];
            phaseCos[k] = c;
            phaseSin[k] = s;
            sums[0] += s * amplitudes[k];
        }
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}
