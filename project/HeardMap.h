#pragma once

// Which stretches of project time the instance has heard: the range the
// capture covers, one flag per second and one bit per 10 ms, over three hours
// counted from timeline sample 0.
//
// The audio thread marks what it captures (markCaptured); composers and
// restores lay a whole take at once (markHeard with clearFirst). The seconds
// flags pick the part of a long range that was really listened to
// (keptRange); the 10 ms bits tell whether a take was played through without
// a gap (heardCompletely), which is when a reopened take's audio can be
// rebuilt from the capture.
//
// Layout: second k covers samples [k * rate, (k + 1) * rate); 10 ms slot j is
// bit (j mod 100) of the 128-bit mask of second j / 100 (bits 0..63 in the
// first word, 64..99 in the second; 100..127 unused).
//
// Threads: markCaptured is [[ audio_thread ]] (no locks, no allocation:
// relaxed atomic stores and ORs into arrays made in the constructor); the
// others are [[ message_thread ]] (or a composer's or restore's thread),
// reading what the audio thread writes without a lock. Setting a mark is
// idempotent; clearing happens only when a composer or restore replaces the
// take (or the project rate changes, outside processing).

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

class HeardMap
{
public:
    static constexpr int64_t kSeconds = 10800;        ///< three hours of flags
    static constexpr int64_t kSlots = kSeconds * 100; ///< 10 ms slots

    /** Allocates every flag and bit, cleared; nothing heard. */
    HeardMap();
    ~HeardMap();

    /** Nothing heard: range (-1, 0), every flag and bit cleared, no marked
        second. [[ message_thread ]], never while the audio thread marks. */
    void reset();

    /** The timeline samples of the take to transcribe: the heard range, or,
        when it is longer than 20 minutes, the island of heard seconds (gaps of
        at most 60 unheard seconds) holding the last marked second, else the
        island with the most heard seconds (the later one on a tie).
        [[ message_thread ]] */
    std::pair<int64_t, int64_t> keptRange(double rate) const;

    /** Marks timeline samples [first, end) heard (seconds and 10 ms slots),
        after clearing every mark when clearFirst. Leaves heardStart and
        heardEnd alone: the caller sets those. [[ message_thread ]] */
    void markHeard(int64_t first, int64_t end, bool clearFirst, double rate);

    /** True when every 10 ms slot of [from, to) seconds of project time was
        heard. [[ message_thread ]] */
    bool heardCompletely(double from, double to, double rate) const;

    /** The audio path's marks for captured samples [t, e): every second whose
        chunk was there (`chunkThere(sample)` answers for the second's first
        captured sample) gets its flag, its 10 ms slots and becomes the last
        marked second; the heard range widens to [t, e). [[ audio_thread ]] */
    template <typename ChunkThere>
    void markCaptured(int64_t t, int64_t e, double rate, ChunkThere&& chunkThere) noexcept;

    bool secondHeard(int64_t k) const noexcept;
    bool slotHeard(int64_t j) const noexcept;

    std::atomic<int64_t> heardStart { -1 };      ///< first heard timeline sample; -1 = nothing heard
    std::atomic<int64_t> heardEnd { 0 };         ///< one past the last heard timeline sample
    std::atomic<int64_t> lastHeardSecond { -1 }; ///< second the audio path marked last; -1 = none

private:
    struct Mask
    {
        std::atomic<uint64_t> low { 0 };  ///< slots 0..63 of the second
        std::atomic<uint64_t> high { 0 }; ///< slots 64..99 of the second
    };

    /** Sets slots [j0, j1] (clamped to the map) with atomic ORs. */
    void setSlots(int64_t j0, int64_t j1) noexcept;
    void clearMarks() noexcept;

    std::unique_ptr<std::atomic<uint8_t>[]> heardSeconds; ///< kSeconds flags
    std::unique_ptr<Mask[]> heardSlots;                   ///< kSeconds masks
};

template <typename ChunkThere>
void HeardMap::markCaptured(int64_t t, int64_t e, double rate, ChunkThere&& chunkThere) noexcept
{
    if (e <= t || !(rate > 0.0))
        return;
    const int64_t firstSecond = static_cast<int64_t>(static_cast<double>(t) / rate);
    int64_t lastSecond = static_cast<int64_t>(static_cast<double>(e - 1) / rate);
    if (lastSecond >= kSeconds)
        lastSecond = kSeconds - 1;
    for (int64_t k = firstSecond; k <= lastSecond && k < kSeconds; ++k)
    {
        const int64_t secondStart = static_cast<int64_t>(static_cast<double>(k) * rate);
        const int64_t secondEnd = static_cast<int64_t>(rate * static_cast<double>(k + 1));
        if (!chunkThere(secondStart > t ? secondStart : t))
            continue;
        heardSeconds[k].store(1, std::memory_order_relaxed);
        lastHeardSecond.store(k, std::memory_order_relaxed);
        const int64_t a = secondStart > t ? secondStart : t;
        const int64_t b = secondEnd < e ? secondEnd : e;
        if (a < b)
            setSlots(static_cast<int64_t>(static_cast<double>(a) * 100.0 / rate),
                     static_cast<int64_t>(static_cast<double>(b - 1) * 100.0 / rate));
    }
    const int64_t start = heardStart.load(std::memory_order_relaxed);
    if (start < 0 || t < start)
        heardStart.store(t, std::memory_order_relaxed);
    if (e > heardEnd.load(std::memory_order_relaxed))
        heardEnd.store(e, std::memory_order_relaxed);
}
