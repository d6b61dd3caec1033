#include "plugin/TempoMap.h"

#include <cmath>
#include <new>
#include <type_traits>

#include <sys/mman.h>

struct TempoMap::Slot
{
    std::atomic<std::uint32_t> sequence { 0 }; // odd while a writer holds the slot
    std::atomic<std::uint8_t> ready { 0 };     // 1 when the slot holds an entry
    std::atomic<double> time { 0.0 };
    std::atomic<double> ppq { 0.0 };
    std::atomic<double> bpm { 0.0 };
    std::atomic<double> barStart { 0.0 };
    std::atomic<std::int32_t> meter { 0 }; // numerator << 8 | denominator
};

namespace
{
// A writer finishes a slot within a few stores; a handful of tries covers a
// preempted writer only rarely, and then the write or read is simply skipped.
constexpr int maxTries = 8;

struct Copy
{
    bool ready = false;
    double time = 0.0, ppq = 0.0, bpm = 0.0, barStart = 0.0;
    std::int32_t meter = 0;
};

/** A consistent copy of the slot, or false when no stable copy was had. */
template <typename SlotType>
bool readSlot(const SlotType& slot, Copy& copy, std::uint32_t& sequence)
{
    for (int attempt = 0; attempt < maxTries; ++attempt)
    {
        const auto before = slot.sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;

        // Acquire loads keep the second look at the counter after the copy.
        copy.ready = slot.ready.load(std::memory_order_acquire) == 1;
        copy.time = slot.time.load(std::memory_order_acquire);
        copy.ppq = slot.ppq.load(std::memory_order_acquire);
        copy.bpm = slot.bpm.load(std::memory_order_acquire);
        copy.barStart = slot.barStart.load(std::memory_order_acquire);
        copy.meter = slot.meter.load(std::memory_order_acquire);

        if (slot.sequence.load(std::memory_order_relaxed) == before)
        {
            sequence = before;
            return true;
        }
    }
    return false;
}

// How far (quarter notes) a position may lie from the one a slot's tempo
// predicts and still continue it, for the writer and for changes() alike.
// DAWs that keep their timeline in ticks report the beat position to the
// nearest tick, off their sample clock by up to half a tick either way: two
// positions at 960 ticks a quarter note can disagree by 0.00104, at 1920 by
// half that. A writer tighter than that moved a reopened project's saved
// anchor to wherever the DAW stood, so an untouched project saved other
// bytes. (1 ms at 120 bpm: nothing a bar grid or a MIDI file shows.)
constexpr double continuesWithin = 0.002;

/** True when the bar starts differ by a whole number of bars. */
bool sameBarGrid(double barStartA, double barStartB, double barQuarters)
{
    const double g = std::fmod(std::abs(barStartA - barStartB), barQuarters);
    return g < 1e-4 || barQuarters - g < 1e-4;
}
} // namespace

// Every processor has a map, and most never meet a DAW's tempo (the app,
// a plug-in that is only opened): the slots are an anonymous mapping, pages
// the system hands out zeroed on first touch, so a map costs no time and no
// memory until a slot is written (then one page of about 85 slots, 8 s of
// the project). (calloc would do the same only while the allocator takes a
// fresh mapping for the block; after a free it may hand back used memory
// and zero all 5 MB.) All-zero bytes are exactly the state a Slot starts
// in: lock-free atomics of these sizes are their values' plain bytes.
static_assert(std::is_standard_layout_v<TempoMap::Slot> && std::is_trivially_destructible_v<TempoMap::Slot>);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<std::uint8_t>::is_always_lock_free &&
              std::atomic<double>::is_always_lock_free && std::atomic<std::int32_t>::is_always_lock_free);

namespace
{
constexpr size_t slotBytes = sizeof(TempoMap::Slot) * TempoMap::slotCount;

TempoMap::Slot* mapZeroedSlots()
{
    void* p = ::mmap(nullptr, slotBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<TempoMap::Slot*>(p);
}
} // namespace

void TempoMap::FreeSlots::operator()(Slot* s) const noexcept
{
    ::munmap(s, slotBytes);
}

namespace
{
std::uint64_t nextGeneration()
{
    static std::atomic<std::uint64_t> count { 0 };
    return count.fetch_add(1, std::memory_order_relaxed) + 1;
}
} // namespace

TempoMap::TempoMap() : generation(nextGeneration()), slots(mapZeroedSlots()) {}

TempoMap::~TempoMap() = default;

int TempoMap::slotIndex(double timeSec)
{
    if (!(timeSec >= 0.0))
        return -1;
    const double s = timeSec / slotSeconds;
    if (!(s < (double)slotCount))
        return -1;
    return (int)s;
}

void TempoMap::write(const Entry& e)
{
    const int index = slotIndex(e.time);
    if (index < 0 || !(e.bpm > 0.0 && e.bpm < 2000.0) || !std::isfinite(e.ppq) || !std::isfinite(e.barStart) ||
        e.numerator < 1 || e.numerator > 64 || e.denominator < 1 || e.denominator > 64)
        return;

    const std::int32_t meter = (e.numerator << 8) | e.denominator;
    const double barQuarters = e.numerator * 4.0 / e.denominator;
    auto& slot = slots[(size_t)index];

    for (int attempt = 0; attempt < maxTries; ++attempt)
    {
        Copy old;
        std::uint32_t sequence = 0;
        if (!readSlot(slot, old, sequence))
            return;

        if (old.ready && std::abs(old.bpm - e.bpm) < 1e-6 && old.meter == meter &&
            std::abs((e.time - old.time) * old.bpm / 60.0 + old.ppq - e.ppq) < continuesWithin &&
            sameBarGrid(old.barStart, e.barStart, barQuarters))
            return;

        if (!slot.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire,
                                                   std::memory_order_relaxed))
            continue; // another writer got in between: look again

        // Release stores: a reader that sees any new value also sees the odd counter.
        slot.time.store(e.time, std::memory_order_release);
        slot.ppq.store(e.ppq, std::memory_order_release);
        slot.bpm.store(e.bpm, std::memory_order_release);
        slot.barStart.store(e.barStart, std::memory_order_release);
        slot.meter.store(meter, std::memory_order_release);
        slot.ready.store(1, std::memory_order_release);
        slot.sequence.store(sequence + 2, std::memory_order_release);

        writes.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
}

std::vector<TempoMap::Entry> TempoMap::entries() const
{
    std::vector<Entry> list;
    if (writes.load(std::memory_order_acquire) == 0)
        return list;

    for (int i = 0; i < slotCount; ++i)
    {
        const auto& slot = slots[(size_t)i];
        if (slot.ready.load(std::memory_order_acquire) != 1)
            continue;

        Copy copy;
        std::uint32_t sequence = 0;
        if (!readSlot(slot, copy, sequence) || !copy.ready)
            continue;

        Entry e;
        e.time = copy.time;
        e.ppq = copy.ppq;
        e.bpm = copy.bpm;
        e.barStart = copy.barStart;
        e.numerator = copy.meter >> 8;
        e.denominator = copy.meter & 0xFF;

        if (e.bpm > 0.0 && e.numerator >= 1 && e.denominator >= 1)
            list.push_back(e);
    }
    return list;
}

std::vector<TempoMap::Entry> TempoMap::changes() const
{
    std::vector<Entry> kept;

    for (const auto& e : entries())
    {
        if (!kept.empty())
        {
            const auto& k = kept.back();
            const double barQuarters = k.numerator * 4.0 / k.denominator;

            if (std::abs(k.bpm - e.bpm) < 1e-6 && k.numerator == e.numerator && k.denominator == e.denominator &&
                std::abs(k.ppq + (e.time - k.time) * k.bpm / 60.0 - e.ppq) < continuesWithin &&
                sameBarGrid(k.barStart, e.barStart, barQuarters))
                continue;
        }
        kept.push_back(e);
    }
    return kept;
}

void TempoMap::clear()
{
    // Nothing written yet (a write under way lands as if after the clear):
    // the slots are not even read, so their pages stay unmade.
    if (writes.load(std::memory_order_acquire) == 0)
    {
        generation.store(nextGeneration(), std::memory_order_release);
        return;
    }
    for (int i = 0; i < slotCount; ++i)
    {
        auto& slot = slots[(size_t)i];
        // A slot never written stays as it is.
        if (slot.sequence.load(std::memory_order_relaxed) == 0)
            continue;

        for (int attempt = 0; attempt < maxTries; ++attempt)
        {
            auto sequence = slot.sequence.load(std::memory_order_relaxed);
            if ((sequence & 1u) != 0)
                continue;
            if (!slot.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire,
                                                       std::memory_order_relaxed))
                continue;

            slot.ready.store(0, std::memory_order_release);
            slot.sequence.store(sequence + 2, std::memory_order_release);
            break;
        }
    }
    writes.store(0, std::memory_order_release);
    // Last, so that a reader who sees the new generation sees the log
    // emptied: one that kept what it made of the log before sees it is
    // gone, whatever the write count comes to.
    generation.store(nextGeneration(), std::memory_order_release);
}
