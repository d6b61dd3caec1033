#pragma once

#include "project/CaptureChunks.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

/*
    The take match detector. The edited voice is played by adding the
    render's differences to what the DAW sends, which is right only while the
    DAW still plays the very audio that was captured, at the same place and
    level. Block by block, while the DAW plays, the input is cross-correlated
    with the captured take at the same timeline position over lags of +-5 ms.
    The block engine fades the edits out while the mismatch flag is set,
    scales them by the level ratio and shifts them by the lag; the status line
    prints score, lag, level and flag.

    Method: per lag, a dot product of the block's mono input with the take,
    decimated to every s-th timeline sample (s = rate / 22050, so high rates
    cost the same), added to a leaky sum with a 250 ms time constant; the
    input's energy and the take's energy under the input at every lag leak
    alike. The best lag is the largest sum over the root of the take's energy
    at that lag (so a louder stretch of the take, or a pitch period of a
    fading note, cannot outbid the aligned one), refined to a fraction of a
    sample by a parabola through its neighbours; the score is that sum over
    the geometric mean of the input's and the take's energies at that lag. A block is bad when its own correlation at the best lag falls
    below 0.92; 150 ms of bad blocks with the score below 0.92 after at least
    250 ms of continuous playback set the flag, and a score above 0.97 clears
    it. Silence decides nothing, except sound where the take was silent.

    Host blocks shorter than 64 decimated samples are gathered into one span
    before they are judged: a block verdict on a handful of samples is noise
    (with 8-sample blocks even a take 20 ms off would pass one block in thirty
    and restart the bad run), and the decimation runs on the timeline's grid,
    so short or odd-sized blocks weigh every sample alike (started afresh in
    every block, single-sample blocks would count each sample twice and read
    the take as twice as loud). Blocks of 128 samples and more at 44.1 and
    48 kHz are judged one by one.

    Lag convention: a positive lag means the input arrives later than the take.

    Owner: the processor. prepare on the message thread (it sizes the
    scratch); run and reset on the audio thread, no locks, no allocation. The
    status values are atomics the message thread reads.
*/
class TakeMatch
{
public:
    /** What the block engine knows about the take for this block. */
    struct Take
    {
        const CaptureChunks* capture = nullptr; // the captured take; its mid channel is compared
        bool composed = false;                  // the take comes from ARA composition, not from capture
        bool captureOn = false;                 // capturing: the input is the take being made
        bool audioPresent = true;               // the lead render holds the take's real audio
        int64_t heardStart = -1;                // the heard range, timeline samples; -1 = nothing heard
        int64_t heardEnd = 0;
    };

    /** What the status line prints. */
    struct Status
    {
        double score = 1.0;      // normalised correlation at the best lag
        double lagMs = 0.0;      // best lag, ms
        double levelRatio = 1.0; // input level relative to the take, 0..8
        bool mismatch = false;   // the input is not the take: edits off
    };

    /** The 5 ms window (L = rate * 0.005 rounded half away from zero) and the
        scratch for blocks of up to max(4096, samplesPerBlock) samples; the run
        starts afresh. [[ message_thread ]] Allocates. */
    void prepare(double sampleRate, int samplesPerBlock);

    /** Compares the first n samples of the input channels (their mean) with
        the take at timelineSample .. timelineSample + n - 1. Nothing happens
        unless the take is a captured one with its audio present, capture is
        off, timelineSample lies in the heard range, there is an input channel
        and the block fits the scratch. A block that does not follow the last
        one on the timeline starts a new run. [[ audio_thread ]] No locks, no
        allocation. */
    void run(const float* const* input, int inputChannels, int n, int64_t timelineSample, const Take& take) noexcept;

    /** The DAW stands: the run ends (sums, energies and counts to 0). The
        score, lag, level ratio and flag keep their values, so edits stay off
        after a stop until a later run finds the take again. [[ audio_thread ]] */
    void reset() noexcept;

    /** The input is not the take: the edits must be off. [[ any_thread ]] */
    bool isMismatch() const noexcept { return mismatch.load(std::memory_order_relaxed); }

    /** Withdraws the verdict (the take's audio came back, so what it was
        judged against changed). [[ any_thread ]] */
    void clearMismatch() noexcept { mismatch.store(false, std::memory_order_relaxed); }

    /** Input level relative to the take, 0..8, from the last confident
        comparison (score above 0.9). [[ any_thread ]] */
    double getLevelRatio() const noexcept { return levelRatio.load(std::memory_order_relaxed); }

    /** Lag of the input behind the take in samples, from the last confident
        comparison, for the lead render's shift. [[ audio_thread ]] */
    double getLagSamples() const noexcept { return lagSamples; }

    /** [[ any_thread ]] */
    Status getStatus() const noexcept;

    /** The status line's match part: ", match 0.98 at +2.00 ms, level -6.0
        dB", with " (does not match the take: edits off)" when the flag is
        set. [[ message_thread ]] */
    static juce::String statusText(const Status& status);

private:
    void restartRun() noexcept;
    void judgeSpan(const CaptureChunks& capture) noexcept;

    double rate = 0.0;
    int window = 0;                        // L: 5 ms in samples
    int stride = 1;                        // decimation, rate / 22050
    int minSpan = 1;                       // samples gathered before a verdict
    std::vector<double> sums;              // per lag index m (lag m - L), the leaky correlation
    std::vector<double> lastSpan;          // per lag index, the last span's correlation alone
    std::vector<double> lagEnergies;       // per lag index, the leaky energy of the take under the input
    std::vector<double> lastSpanEnergies;  // per lag index, the last span's take energy alone
    std::vector<double> takePrefix;        // running sums of the reference's squares
    std::vector<float> reference;          // the take around the span: 2L + span samples
    std::vector<float> inputMono;          // the span's mono input
    std::vector<float> decimatedInput;     // every s-th input sample on the timeline grid
    std::vector<float> decimatedReference; // the reference split into its s phases

    double inputEnergy = 0.0, takeEnergy = 0.0;
    int64_t samplesInRun = 0;
    int64_t mismatchRun = 0;
    int64_t expectedNext = -1; // where the next block should start; -1 = no run
    int64_t spanStart = 0;     // timeline sample of inputMono[0]
    int spanLength = 0;        // samples gathered in inputMono
    double lagSamples = 0.0;

    std::atomic<double> score { 1.0 };
    std::atomic<double> lagMs { 0.0 };
    std::atomic<double> levelRatio { 1.0 };
    std::atomic<bool> mismatch { false };
};
