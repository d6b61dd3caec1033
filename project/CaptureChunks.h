#pragma once

// What the DAW plays through the insert, kept for three hours of project time
// (counted from timeline sample 0) in 360 slots of 30 s per channel. Channel 0
// holds the mid signal (the mean of the input channels), channel 1, made only
// when the processor has more than one input channel, the side signal
// ((input 0 - input 1) / 2): the same split as a composed take. Timeline sample
// s lives in slot s / chunkLength at index s % chunkLength.
//
// Slots are made on demand (make) so that an instance that only ever hears a
// short stretch holds only its chunks; the timer makes the slot under the play
// position and the next one ahead of time, so the audio thread never
// allocates in real time: it writes only into published chunks and skips the
// samples of a slot that is still missing.
//
// Publication: a chunk is zero-filled first and then published with a release
// store; readers load with acquire and read a null pointer as silence. A chunk
// is freed only after its pointer was cleared, and only by releaseAll, which
// runs outside processing (a new project rate).
//
// Threads: make and releaseAll are [[ any_thread ]] except the audio thread in
// real time (they take chunkMutex and allocate or free); write and sampleAt
// are [[ audio_thread ]]-safe (no locks, no allocation); read is
// [[ message_thread ]] (or a worker's).

#include "voicelib/frontend/FiniteSamples.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CaptureChunks
{
public:
    static constexpr int kSlots = 360;            ///< 360 x 30 s = three hours
    static constexpr double kChunkSeconds = 30.0; ///< of project time a slot holds
    static constexpr int kChannels = 2;           ///< mid, side

    CaptureChunks();
    ~CaptureChunks();

    /** Samples per chunk: (int64)(project rate x 30), set by prepareToPlay
        after releaseAll; 0 until then. */
    std::atomic<int64_t> chunkLength { 0 };

    /** Captured samples whose mid sum was not a finite number and went in as
        silence, since the owner last took the count (exchange(0)). The audio
        thread adds once per block. [[ any_thread ]] */
    std::atomic<int64_t> nonFinite { 0 };

    /** Held while chunks are made or freed. */
    std::mutex chunkMutex;

    /** Makes slot `slot` (0..359) unless its channel-0 chunk exists: a
        zero-filled chunk of chunkLength samples for channel 0, and, with
        `side`, one for channel 1 (replacing any earlier one). Throws
        std::bad_alloc when the memory cannot be had (a chunk length whose
        byte size overflows included); nothing is published then. */
    void make(int slot, bool side);

    /** Clears every published pointer, then frees every chunk. */
    void releaseAll();

    /** The published chunk of a channel's slot, or null. [[ any_thread ]] */
    float* chunk(int channel, int slot) const noexcept
    {
        return published[channel][slot].load(std::memory_order_acquire);
    }

    /** True when timeline sample s has a published channel-0 chunk. */
    bool holds(int64_t s) const noexcept;

    /** The sample at timeline sample s of a channel; 0 without a chunk, for a
        negative sample or one past three hours. [[ any_thread ]] */
    float sampleAt(int channel, int64_t s) const noexcept;

    /** Samples [first, first + count) of a channel, silence where no chunk is.
        [[ message_thread ]] */
    std::vector<float> read(int channel, int64_t first, int64_t count) const;

    /** The number of timeline samples the slots cover: 360 x chunkLength. */
    int64_t capacity() const noexcept { return kSlots * chunkLength.load(std::memory_order_relaxed); }

    /** Writes a block of `n` samples of `inputChannels` channels captured at
        timeline sample t (>= 0) into the published chunks: channel 0 the mean
        of the inputs, channel 1 (two or more inputs and a published chunk)
        (input 0 - input 1) / 2; a sample that is not usable (not finite, or
        far beyond full scale: voice::usableSample) is stored as 0 (and
        counted in nonFinite).
        Samples past three hours are dropped. Before a slot with no channel-0
        chunk is written, `makeMissing(slot)` is asked to make it (an offline
        render may; in real time it returns false and the slot's samples are
        skipped). Returns the end of the written range, min(t + n, capacity).
        [[ audio_thread ]]: no locks or allocation beyond what makeMissing does. */
    template <typename MakeMissing>
    int64_t write(const float* const* input, int inputChannels, int n, int64_t t, MakeMissing&& makeMissing) noexcept;

    /** Lays a whole take into the capture (a restored or resampled take):
        mid[i] goes to channel 0 at timeline sample first + i and, when `side`
        is given, side[i] (while i < its size) to channel 1 where that slot
        has a channel-1 chunk. A slot without a channel-0 chunk is made first
        by `makeSlot(slot)`; false leaves the slot out. Samples before
        timeline sample 0 or past the capacity are left out. Returns the laid
        range [max(first, 0), min(first + size of mid, capacity)), empty
        (b <= a) when nothing of the take falls inside. [[ message_thread ]]:
        plain copies, as the capture's own writes are. */
    template <typename MakeSlot>
    std::pair<int64_t, int64_t> lay(int64_t first, const std::vector<float>& mid, const std::vector<float>* side,
                                    MakeSlot&& makeSlot);

private:
    std::unique_ptr<float[]> owned[kChannels][kSlots];
    std::atomic<float*> published[kChannels][kSlots];
};

template <typename MakeMissing>
int64_t CaptureChunks::write(const float* const* input, int inputChannels, int n, int64_t t,
                             MakeMissing&& makeMissing) noexcept
{
    const int64_t length = chunkLength.load(std::memory_order_relaxed);
    if (length <= 0 || inputChannels <= 0 || n <= 0 || t < 0)
        return t;
    const int64_t end = std::min<int64_t>(t + n, kSlots * length);
    const float scale = 1.0f / static_cast<float>(inputChannels);
    int64_t silenced = 0;
    int64_t s = t;
    while (s < end)
    {
        const int slot = static_cast<int>(s / length);
        const int64_t runEnd = std::min<int64_t>(end, (static_cast<int64_t>(slot) + 1) * length);
        float* mid = chunk(0, slot);
        if (mid == nullptr && makeMissing(slot))
            mid = chunk(0, slot);
        if (mid != nullptr)
        {
            float* side = inputChannels > 1 ? chunk(1, slot) : nullptr;
            const int64_t base = static_cast<int64_t>(slot) * length;
            for (int64_t i = s; i < runEnd; ++i)
            {
                const auto k = static_cast<size_t>(i - t);
                float sum = 0.0f;
                for (int c = 0; c < inputChannels; ++c)
                    sum += input[c][k];
                const float m = sum * scale;
                const bool usable = voice::usableSample(m);
                silenced += usable ? 0 : 1;
                mid[i - base] = usable ? m : 0.0f;
                if (side != nullptr)
                {
                    const float d = (input[0][k] - input[1][k]) * 0.5f;
                    side[i - base] = voice::usableSample(d) ? d : 0.0f;
                }
            }
        }
        s = runEnd;
    }
    if (silenced > 0)
        nonFinite.fetch_add(silenced, std::memory_order_relaxed);
    return end;
}

template <typename MakeSlot>
std::pair<int64_t, int64_t> CaptureChunks::lay(int64_t first, const std::vector<float>& mid,
                                               const std::vector<float>* side, MakeSlot&& makeSlot)
{
    const int64_t length = chunkLength.load(std::memory_order_relaxed);
    const int64_t begin = std::max<int64_t>(first, 0);
    const int64_t end = std::min<int64_t>(first + static_cast<int64_t>(mid.size()), kSlots * length);
    if (length <= 0)
        return { begin, begin };
    const int64_t sideEnd = side != nullptr ? first + static_cast<int64_t>(side->size()) : first;
    for (int64_t s = begin; s < end;)
    {
        const int slot = static_cast<int>(s / length);
        const int64_t base = static_cast<int64_t>(slot) * length;
        const int64_t runEnd = std::min<int64_t>(end, base + length);
        float* m = chunk(0, slot);
        if (m == nullptr && makeSlot(slot))
            m = chunk(0, slot);
        if (m != nullptr)
        {
            std::copy(mid.begin() + (s - first), mid.begin() + (runEnd - first), m + (s - base));
            float* d = chunk(1, slot);
            const int64_t sideRunEnd = std::min(runEnd, sideEnd);
            if (d != nullptr && s < sideRunEnd)
                std::copy(side->begin() + (s - first), side->begin() + (sideRunEnd - first), d + (s - base));
        }
        s = runEnd;
    }
    return { begin, end };
}
