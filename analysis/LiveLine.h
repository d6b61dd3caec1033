#pragma once

#include "analysis/Analysis.h"
#include "voicelib/notes/VoiceTypes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/*
    The live pitch line: while the host plays and the plug-in captures, the
    pitch of what was just heard, long before the take is transcribed.

    The processor's timer cuts chunks of captured audio (about 13 s before
    the span to write, 0.64 s of span, 0.32 s after) and queues them; this
    thread ("Sorvane Voriz live line", one per processor, started by the
    feeder at low priority) takes the newest chunk, runs the shared context
    model over it and the voice library's line decoding, and writes the pitch
    in hertz into 10 ms slots of the capture timeline. Only the newest chunk
    is analysed: older queued chunks are dropped, and the newest one's span
    is stretched back over theirs as far as its audio reaches with 0.32 s of
    lead, so the line never lags more than one chunk's work.

    Slots: 1,080,000 slots of 10 ms (three hours), slot s for the time
    s x 0.01 s, in 180 blocks of one minute (6000 floats, zero at first)
    made only when a pitch lands in them, so a silent minute costs nothing.
    A block is published with a release store of its pointer and never freed
    before the LiveLine; readers acquire the pointer (null reads as all
    zeros) and read each slot as a relaxed atomic float, without a lock. A
    reader may see a chunk half written: that is only a partly drawn line for
    one paint. `generation` rises after every chunk written (and when the
    owner zeroes a transcribed span), so a painter knows to look again.

    Threads: push(), clearSpan() and the constructor and destructor are
    [[ message_thread ]]; pitchAt(), `published` and `generation` are
    [[ any_thread ]] and never block; everything else runs on the live-line
    thread.
*/
class LiveLine : public juce::Thread
{
public:
    /** One queued piece of capture. */
    struct Chunk
    {
        std::vector<float> samples; ///< mono captured audio
        double sampleRate = 0.0;    ///< Hz
        double start = 0.0;         ///< capture-timeline seconds of samples[0]
        double from = 0.0;          ///< first time whose slots this chunk writes, s
        double until = 0.0;         ///< slots at this time and later are not written from it, s
    };

    static constexpr int kBlocks = 180;      ///< one-minute blocks
    static constexpr int kBlockSlots = 6000; ///< 10 ms slots a block
    static constexpr int64_t kSlots = int64_t(kBlocks) * kBlockSlots;
    static constexpr size_t kQueueLimit = 15; ///< chunks kept queued before the newest

    /** Made, not started. [[ message_thread ]] */
    LiveLine();

    /** Asks the thread to exit, wakes it and waits without a time limit (a
        chunk being analysed is finished first). [[ message_thread ]] */
    ~LiveLine() override;

    /** The feeder's step: drops chunks from the front while more than 15 are
        queued, queues `chunk`, starts the thread (low priority) when it is not
        running, and signals `wake`. [[ message_thread ]] */
    void push(Chunk chunk);

    /** The pitch in Hz at `slot`, 0 for none or outside the timeline.
        Lock-free. [[ any_thread ]] */
    float pitchAt(int64_t slot) const noexcept;

    /** Zeroes the slots of a transcribed span, ⌊offset ÷ 0.01⌋ to
        ⌈(offset + length) ÷ 0.01⌉ (clamped to the timeline), in the blocks
        that exist, then raises `generation`. [[ message_thread ]] */
    void clearSpan(double offset, double length);

    /** One pass of the thread's loop (steps 1 to 11); false when it found the
        queue empty or took an empty chunk. The thread calls it; a test may
        call it on a LiveLine that was never started. */
    bool runPass();

    /** The `from` of the newest chunk after the stretch over the other queued
        chunks: the earliest of their `from`s that is earlier than its own and
        not earlier than its `start` + 0.32 s, else its own. */
    static double stretchedFrom(const Chunk& newest, const std::deque<Chunk>& queued);

    /** Writes the decoded `line` of `chunk` into the slots: frames from
        `from` (less 1e-9) up to `until` (less 1e-9), the frame's f0 where it
        is above 0 with confidence at least 0.45, else 0 (written only into
        blocks that exist). Does not raise `generation`. */
    void writeSlots(const voice::Line& line, const Chunk& chunk);

    std::array<std::unique_ptr<float[]>, kBlocks> blocks;  ///< live-line thread; the owned blocks
    std::array<std::atomic<float*>, kBlocks> published {}; ///< readers' view; null until the block exists
    std::atomic<int32_t> generation { 0 };                 ///< raised after every chunk written; notified

    std::mutex queueMutex;    ///< guards `queue`
    std::deque<Chunk> queue;  ///< queueMutex
    juce::WaitableEvent wake; ///< signalled by the feeder after each push (automatic reset)

    /** The context model; taken from Analysis::sharedCtx with the first chunk
        unless set before the thread starts. */
    Analysis::ContextModel model;
    bool disabled = false; ///< no model could be had: chunks are taken and dropped from then on

    /** Told, on the live-line thread, why the context model could not be
        had; the owner logs it (without one it goes to JUCE's logger). Set
        before the thread starts. */
    std::function<void(const juce::String&)> onModelFailed;

private:
    void run() override;
    void analyseChunk(const Chunk& chunk);
};
