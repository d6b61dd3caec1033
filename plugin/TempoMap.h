#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/*
    The host's tempo and meter as the project plays, so notes can later be
    laid on the DAW's bar grid, exported with the DAW's tempo and saved.

    Project time is cut into 108,000 slots of 0.1 s (three hours). Each slot
    keeps the first write of its window while tempo, meter and bar grid
    continue, and is rewritten when any of them changes within the window.
    A position within 0.002 quarter notes of the one the slot's tempo
    predicts continues it (a DAW counting in ticks rounds its positions),
    so a reopened project keeps the anchors it saved.

    Each slot is published through a sequence counter (a seqlock): a writer
    claims the slot by moving the counter from even to odd with a
    compare-exchange, stores the fields and makes it even again. A reader
    copies a slot only between two equal, even readings of the counter, so it
    never keeps a mix of two writes; the fields are atomics (release stores,
    acquire loads, plain moves on x86), so the copies are not data races. Two writers (the audio thread and the project
    state reader) cannot both hold a slot: the second retries a few times
    and, failing that, drops its write, so the writer never waits.

    Threads: write() is [[ audio_thread ]] (also the state reader's thread):
    constant time, no locks, no allocation, no system call. entries(),
    changes() and clear() are [[ any_thread ]] except the audio thread
    (entries scans all 5 MB of slots once any write happened).
*/
class TempoMap
{
public:
    struct Entry
    {
        double time = 0.0;     // project time, seconds
        double ppq = 0.0;      // play-head position, quarter notes
        double bpm = 120.0;    // quarter notes per minute
        double barStart = 0.0; // quarter-note position of the bar holding ppq
        int numerator = 4;
        int denominator = 4;
    };

    static constexpr int slotCount = 108000;
    static constexpr double slotSeconds = 0.1;

    /** Reserves every slot, empty; no page is touched until a slot is
        written. */
    TempoMap();
    ~TempoMap();

    /** [[ audio_thread ]] Records e in its slot unless e is invalid (time
        outside 0..10,800 s, bpm outside (0, 2000), non-finite ppq or bar
        start, numerator or denominator outside 1..64) or the slot already
        agrees with it. No locks, no allocation. */
    void write(const Entry& e);

    /** Every filled slot, in slot order. */
    std::vector<Entry> entries() const;

    /** The entries without those that only continue the one kept before. */
    std::vector<Entry> changes() const;

    /** Empties every slot, resets the write count and moves the log on to
        a new generation (before a saved tempo log is loaded). */
    void clear();

    /** The slot of a time: trunc(timeSec / 0.1) (a division, as the slots
        were always cut), or -1 when the time is negative, NaN or at least
        10,800 s. */
    static int slotIndex(double timeSec);

    /** Incremented after every slot write; 0 lets readers skip the scan. */
    std::atomic<int> writes { 0 };

    /** Names what this log holds since it was made or last cleared, drawn
        from one count for every log of the process: no other log (another
        track's) and no later filling of this one (a saved log loaded) has
        the same, where the write counts may well be equal. A reader keeping
        what it made of the log keys it on this, read before `writes`. */
    std::atomic<std::uint64_t> generation;

    struct Slot;

private:
    struct FreeSlots
    {
        void operator()(Slot* s) const noexcept;
    };
    std::unique_ptr<Slot[], FreeSlots> slots;
};
