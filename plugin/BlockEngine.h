#pragma once

// The sample work of one block of a track: adding the lead voice's rendered
// differences to what the DAW plays, the harmony voices over it, playing a
// composed or opened take from memory with its differences and harmonies,
// the gain ramps and the two peak limiters. The processor's block engine
// (SorvaneVorizProcessor::processTrackBlock) decides what runs; these do it.
//
// The render holds differences (edited voice minus take), so the track plays
// the DAW's own samples plus g x difference: at g = 0 exactly the input, at
// g = 1 exactly the edited voice. The render gain follows the take match
// detector: it rises linearly to 1 in 50 ms and falls by the fraction
// n / (0.05 x rate) of itself per block (a 50 ms exponential fade), so a
// take that stops matching fades its edits out rather than cutting them.
// The render lag follows the detector's lag at 0.05 sample per block, or
// jumps when the lag moves by more than 2 samples; a lag below 0.001 sample
// is read sample by sample, a fractional one through a Catmull-Rom cubic.
//
// State carried from block to block lives in BlockEngine (the audio thread's
// own); the functions are static and take what they read.
//
// Threads: [[ audio_thread ]] (or an offline render's thread), all of it. No
// locks, no allocation, nothing thrown; the caller holds publishLock while
// the snapshots are read.

#include "plugin/RenderSnapshots.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>

/** Multiplies sample i (0 <= i < n) of every channel by from + i (to - from) /
    n. Nothing when the buffer has no channels, n < 1 or it is marked clear.
    The last sample gets from + (n - 1)(to - from) / n; the next block starts
    at `to`. */
void applyGainRamp(juce::AudioBuffer<float>& buffer, int n, float from, float to) noexcept;

class BlockEngine
{
public:
    // Carried from block to block. [[ audio_thread ]]
    float renderGain = 1.0f;      ///< on the lead render and the harmonies
    double renderLag = 0.0;       ///< samples, applied to the lead render
    float lastTrackGain = 1.0f;   ///< the previous block's track gain (ramp start)
    float lastGuideGain = 0.0f;   ///< the previous block's guide gain
    bool guideSounded = false;    ///< the guide voice sounded in the last block
    float fileLimiterGain = 1.0f; ///< file mode's per-sample limiter
    int64_t lastTimelineSample = -1; ///< of the previous call
    int lastBlockSize = 0;
    bool lastBlockOffline = false;
    bool wasPlaying = false;          ///< the previous block was said playing
    int64_t lastStandingPosition = -1; ///< timeline sample of the last block while the DAW stood

    /** The track and guide gains of a mix value 0..1: clamp(2 (1 - mix), 0,
        1) and clamp(2 mix, 0, 1). */
    static std::pair<float, float> mixGains(float mix) noexcept;

    /** The render gain at the end of an n-sample block that starts at `g0`
        and heads for `target`. */
    static float nextRenderGain(float g0, float target, int n, double rate) noexcept;

    /** The render lag after one block heading for `target`. */
    static double nextRenderLag(double lag, double target) noexcept;

    /** What the lead render reads. */
    struct Lead
    {
        const Retuned* render = nullptr;
        size_t* hint = nullptr; ///< the render's piece hint
        float g0 = 1.0f;        ///< gain at the block's first sample ...
        float g1 = 1.0f;        ///< ... heading for this one at sample n
        double lag = 0.0;       ///< samples
    };

    /** Adds the lead render's differences to the first `inputs` channels of an
        n-sample block starting at `blockStart` s of timeline (taken to the
        nearest sample, as is the render's take offset): channel 0 the
        first channel's difference, channel 1 the second's, further channels
        their mean. At the project rate without lag sample by sample, with a
        lag through the Catmull-Rom cubic; a render at another rate is read
        by linear interpolation (no lag). */
    static void addLead(juce::AudioBuffer<float>& buffer, int inputs, int n, double blockStart, double rate,
                        const Lead& lead) noexcept;

    /** Adds the harmony voices at the project rate over the input (at most 4;
        a voice at another rate, without a render or with no gain is
        skipped). `gainRamp` is the render gain from g0 to g1; `offline`
        picks the gains that ignore solo. With no input channel the look-ups
        still run, to keep the hints moving. */
    static void addHarmonies(juce::AudioBuffer<float>& buffer, int inputs, int n, double blockStart, double rate,
                             double lag, const HarmonyMix& mix, std::array<size_t, 4>& pieceHints,
                             std::array<size_t, 4>& spanHints, float g0, float g1, bool offline) noexcept;

    /** A take played from memory: the composed take, its lead differences
        and its harmonies. */
    struct Memory
    {
        const ComposedTake* take = nullptr;
        double x0 = 0.0;            ///< the first sample's position in the take (take samples)
        bool bounded = false;       ///< samples outside [0, take length) are left alone (ARA)
        bool loop = false;          ///< the ruler loop applies (file mode)
        double loopStart = 0.0, loopEnd = 0.0; ///< s
        const Retuned* lead = nullptr; ///< the lead render, or null
        size_t* leadHint = nullptr;
        const HarmonyMix* harmonies = nullptr;
        std::array<size_t, 4>* pieceHints = nullptr;
        std::array<size_t, 4>* spanHints = nullptr;
        bool offline = false; ///< gains ignoring solo, and solo not silencing
    };

    /** Writes the take from memory into an n-sample block (outputs channels):
        channel 0 = mid + side, channel 1 = mid - side, further = their mean,
        each with the lead's differences (at full level) and the harmonies
        added. Samples before the take, or outside it when bounded, are left;
        the block ends where the take ends. */
    static void playFromMemory(juce::AudioBuffer<float>& buffer, int outputs, int n, double rate,
                               const Memory& memory) noexcept;

    /** File mode's limiter over the first `outputs` channels: instant attack
        to keep every sample at or below 0.977, a 100 ms release. */
    void limitFile(juce::AudioBuffer<float>& buffer, int outputs, int n, double rate) noexcept;

    /** The file-track mix limiter: the gain at the end of the block, from the
        mix's peak `peak` and the previous gain `g0` (it recovers by at most
        n / (0.5 rate + 1) per block). */
    static float nextMixLimiterGain(float g0, float peak, int n, double rate) noexcept;
};
