/*
 * Keeps a record of heard project time at two grains, a flag per second and a bit per 10 ms, and
 * answers two questions from it. Marks are set with relaxed atomic stores and ORs, so setting one
 * twice changes nothing and readers take no lock. The second flags, with the heard range and the
 * last marked second, let keptRange narrow a long range to one island; heardCompletely walks the
 * slot bits and stops at the first gap. A caller replacing a take clears through markHeard and
 * stores the range itself.
 */
#include "project/HeardMap.h"

#include <algorithm>
#include <cmath>

namespace
{
// A range longer than this is narrowed to the island that was listened to.
constexpr double kWholeRangeSeconds = 1200.0;
// Heard seconds at most this far apart (60 unheard between) form one island.
constexpr int64_t kIslandStep = 61;

/** The bits lo..hi (0 <= lo <= hi <= 63) of a word. */
uint64_t bitRange(int lo, int hi)
{
    // Shifting a 64-bit word by 64 is undefined, so hi = 63 takes the all-ones branch. For lo = 3,
    // hi = 5: 0b111111 & ~0b111 = 0b111000.
    const uint64_t upTo = hi >= 63 ? ~uint64_t { 0 } : (uint64_t { 1 } << (hi + 1)) - 1;
    return upTo & ~((uint64_t { 1 } << lo) - 1);
}
} // namespace

HeardMap::HeardMap()
    : heardSeconds(std::make_unique<std::atomic<uint8_t>[]>(kSeconds)), heardSlots(std::make_unique<Mask[]>(kSeconds))
{}

HeardMap::~HeardMap() = default;

void HeardMap::reset()
{
    heardStart.store(-1);
    heardEnd.store(0);
    clearMarks();
}

void HeardMap::clearMarks() noexcept
{
    for (int64_t k = 0; k < kSeconds; ++k)
    {
        heardSeconds[k].store(0, std::memory_order_relaxed);
        heardSlots[k].low.store(0, std::memory_order_relaxed);
        heardSlots[k].high.store(0, std::memory_order_relaxed);
    }
    // Left set, an old second could still choose the island in keptRange once it was marked again.
    lastHeardSecond.store(-1);
}

bool HeardMap::secondHeard(int64_t k) const noexcept
{
    return k >= 0 && k < kSeconds && heardSeconds[k].load(std::memory_order_relaxed) != 0;
}

bool HeardMap::slotHeard(int64_t j) const noexcept
{
    if (j < 0 || j >= kSlots)
        return false;
    // Slot 12370 is second 123, bit 70, so bit 6 of the high word.
    const auto& mask = heardSlots[j / 100];
    const int bit = static_cast<int>(j % 100);
    const uint64_t word =
        bit < 64 ? mask.low.load(std::memory_order_relaxed) : mask.high.load(std::memory_order_relaxed);
    return ((word >> (bit < 64 ? bit : bit - 64)) & 1u) != 0;
}

void HeardMap::setSlots(int64_t j0, int64_t j1) noexcept
{
    j0 = std::max<int64_t>(j0, 0);
    j1 = std::min<int64_t>(j1, kSlots - 1);
    for (int64_t second = j0 / 100; second <= j1 / 100; ++second)
    {
        // Slots 130..250 become bits 30..99 of second 1 and bits 0..50 of second 2; bits 30..99
        // then split into low 30..63 and high 0..35.
        const int lo = static_cast<int>(std::max(j0, second * 100) - second * 100);
        const int hi = static_cast<int>(std::min(j1, second * 100 + 99) - second * 100);
        auto& mask = heardSlots[second];
        if (lo < 64)
            mask.low.fetch_or(bitRange(lo, std::min(hi, 63)), std::memory_order_relaxed);
        if (hi >= 64)
            mask.high.fetch_or(bitRange(std::max(lo, 64) - 64, hi - 64), std::memory_order_relaxed);
    }
}

std::pair<int64_t, int64_t> HeardMap::keptRange(double rate) const
{
    const int64_t first = heardStart.load();
    const int64_t end = heardEnd.load();
    // An unheard map leaves here as (-1, 0); the negated comparison also catches a NaN rate.
    if (first < 0 || end <= first || !(rate > 0.0) || static_cast<double>(end - first) / rate <= kWholeRangeSeconds)
        return { first, end };

    const auto secondOf = [rate](int64_t sample) {
        return std::clamp<int64_t>(static_cast<int64_t>(static_cast<double>(sample) / rate), 0, kSeconds - 1);
    };
    const int64_t s0 = secondOf(first);
    const int64_t s1 = secondOf(end - 1);
    const int64_t marker = lastHeardSecond.load();

    // The island being walked, the best one so far, and the one holding the
    // last marked second (its end follows that island's later heard seconds).
    int64_t islandFirst = -1, islandCount = 0, previous = -1;
    int64_t bestFirst = -1, bestEnd = -1, bestCount = 0;
    int64_t markerFirst = -1, markerEnd = -1;
    bool inMarkerIsland = false;
    for (int64_t k = s0; k <= s1; ++k)
    {
        if (heardSeconds[k].load(std::memory_order_relaxed) == 0)
            continue;
        // Seconds 10 and 71 share an island (60 unheard between); 10 and 72 do not.
        if (islandFirst >= 0 && k - previous <= kIslandStep)
        {
            ++islandCount;
        }
        else
        {
            islandFirst = k;
            islandCount = 1;
            inMarkerIsland = false;
        }
        previous = k;
        // With >= the later island wins a tie, and bestEnd keeps following the best island as it
        // grows.
        if (islandCount >= bestCount)
        {
            bestCount = islandCount;
            bestFirst = islandFirst;
            bestEnd = k;
        }
        if (k == marker)
        {
            inMarkerIsland = true;
            markerFirst = islandFirst;
        }
        if (inMarkerIsland)
            markerEnd = k;
    }

    // The marked island wins even when shorter; without a marker met in the walk, the fullest
    // island is used.
    const int64_t keptFirst = markerFirst >= 0 ? markerFirst : bestFirst;
    const int64_t keptEnd = markerFirst >= 0 ? markerEnd : bestEnd;
    if (keptFirst < 0)
        return { first, end };
    // Widened to whole seconds, then clipped to the heard range.
    const int64_t a = std::max(first, static_cast<int64_t>(std::floor(rate * static_cast<double>(keptFirst))));
    const int64_t b = std::min(end, static_cast<int64_t>(std::ceil(rate * static_cast<double>(keptEnd + 1))));
    return b > a ? std::pair { a, b } : std::pair { first, end };
}

void HeardMap::markHeard(int64_t first, int64_t end, bool clearFirst, double rate)
{
    // Clearing comes before the range check, so an empty range still wipes the old marks.
    if (clearFirst)
        clearMarks();
    if (first >= end || !(rate > 0.0))
        return;
    first = std::max<int64_t>(first, 0);

    const auto wholeRate = static_cast<int64_t>(rate);
    if (wholeRate > 0)
        for (int64_t k = first / wholeRate; k < kSeconds && static_cast<double>(k) * rate < static_cast<double>(end);
             ++k)
            heardSeconds[k].store(1, std::memory_order_relaxed);

    const auto j0 = static_cast<int64_t>(static_cast<double>(first) * 100.0 / rate);
    // The end is exclusive: at 48000 Hz, samples [0, 480) mark slot 0 only.
    const auto j1 = static_cast<int64_t>(static_cast<double>(end - 1) * 100.0 / rate);
    if (j0 <= j1 && j0 < kSlots)
        setSlots(j0, j1);
}

bool HeardMap::heardCompletely(double from, double to, double rate) const
{
    if (!(from < to) || !(rate > 0.0))
        return false;
    // The 0.001 slot of slack absorbs rounding: 0.29 * 100 falls just below 29 yet must give slot
    // 29.
    const double firstSlot = std::max(std::floor(from * 100.0 + 0.001), 0.0);
    const double endSlot = std::ceil(to * 100.0 - 0.001);
    // A non-empty range thinner than the slack, or wholly before zero, covers no slot and counts
    // as heard.
    if (firstSlot >= endSlot)
        return true;
    if (firstSlot > static_cast<double>(kSlots - 1))
        return false;
    // Slots past the map's end were never heard.
    if (endSlot > static_cast<double>(kSlots))
        return false;
    for (auto j = static_cast<int64_t>(firstSlot); j < static_cast<int64_t>(endSlot); ++j)
        if (!slotHeard(j))
            return false;
    return true;
}
