#pragma once

#include "project/CaptureChunks.h"
#include "project/HeardMap.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

/*
    Following a new project sample rate. The take an instance holds was
    captured, composed or read at the old rate; when the DAW changes the rate
    the take is resampled to the new one on a thread of its own (a long take
    takes seconds, which the message thread must not spend), and the message
    thread then swaps the new audio in, lays a captured take into the capture
    again at its place and tells the user in the status line.

    A composed take (ARA regions, an opened file) keeps its second signal
    only when it has one; a captured take's second buffer is resampled only
    when it is exactly as long as the take, else it becomes empty (a side
    signal that does not line up with the take would be played against the
    wrong samples).

    The message thread tells a stale result by identity: the result carries
    the audio it was made from (`source`, which it also keeps alive, so the
    address cannot be reused), and is dropped when the take it would replace
    is no longer that audio, or when the project rate no longer equals the
    rate it was made for (a newer change superseded it).

    RateFollower owns the one following thread. Starting a thread can fail
    (the platform refuses to create one: std::thread's constructor throws
    std::system_error); the follower reports that instead of letting it out,
    so the caller can keep the change pending and try again on its next tick.

    Threads: the resample functions are [[ any_thread ]] (the following
    thread's body) and only read the shared, immutable old audio;
    refillCapture and rateStatusText are [[ message_thread ]]; RateFollower is
    [[ message_thread ]] (its thread runs the body it was given).
*/

/** What a following thread is given. */
struct RateChange
{
    std::shared_ptr<const std::vector<float>> audio;  ///< the take at the old rate
    std::shared_ptr<const std::vector<float>> second; ///< its second signal, may be null
    double oldRate = 0.0;                             ///< Hz
    double newRate = 0.0;                             ///< Hz: the project rate now
};

/** What it hands back. */
struct ResampledTake
{
    std::shared_ptr<const std::vector<float>> source; ///< the audio that was resampled (identity)
    std::shared_ptr<std::vector<float>> audio;        ///< at newRate
    /** At newRate. A composed take: null when it had none. A captured take:
        never null, empty when it was not as long as the take. */
    std::shared_ptr<std::vector<float>> second;
    double oldRate = 0.0; ///< Hz
    double newRate = 0.0; ///< Hz
};

/** One signal at the new rate: voice::resampleHq when the rates differ and
    both are above 0, else a copy. */
std::vector<float> resampledTo(const std::vector<float>& samples, double oldRate, double newRate);

/** A composed or read take at the new rate; the second signal only when one
    exists. [[ any_thread ]] */
ResampledTake resampleComposedTake(const RateChange& change);

/** A captured take at the new rate; its second buffer resampled only when it
    has exactly as many samples as the take, else an empty vector.
    [[ any_thread ]] */
ResampledTake resampleCapturedTake(const RateChange& change);

/** Lays a captured take at the new rate into the capture: `audio` from
    timeline sample M = round(takeOffset x rate) on, clamped to the capture,
    with `second` into channel 1 when it is as long as `audio`; then the heard
    range is exactly the laid range [N, L) and it is marked heard with every
    earlier mark cleared. Nothing when N >= L. Slots are made by
    `makeSlot(slot)`. Returns [N, L). [[ message_thread ]] */
std::pair<int64_t, int64_t> refillCapture(CaptureChunks& chunks, HeardMap& heard, double takeOffset, double rate,
                                          const std::vector<float>& audio, const std::vector<float>& second,
                                          const std::function<bool(int)>& makeSlot);

/** The status line after a rate change: `status` up to its first
    " · the project" (so repeated changes do not pile up), then
    " · the project runs at 48.0 kHz now: the take (heard at 44.1 kHz)
    resampled, its edits sung again" with the two rates in kHz to one
    decimal. */
juce::String rateStatusText(const juce::String& status, double newRate, double oldRate);

/** The one rate-following thread of a processor. [[ message_thread ]] */
class RateFollower
{
public:
    /** Makes a thread running a body; throws what std::thread's constructor
        throws. Tests give one that fails. */
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    RateFollower();
    ~RateFollower(); ///< joins a running following

    /** Waits for a running following to end. */
    void join();

    /** Joins a running following, then runs `body` on a new thread. When the
        thread cannot be started, returns false with `error` saying why
        (nothing runs; no exception leaves). */
    bool start(std::function<void()> body, juce::String& error);

    /** Replaces how threads are made (tests). */
    void setStarter(ThreadStarter starter);

private:
    ThreadStarter starter;
    std::thread resampler;

    JUCE_DECLARE_NON_COPYABLE(RateFollower)
};
