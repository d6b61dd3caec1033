/*
 * Works out the numbers behind a note's shape: its measured level, the level it is evened towards,
 * its scale's pitch classes and its retune speed. The two level functions form a chain, since
 * typicalLevels takes levels in the same index order as the notes, as noteLevels returns them,
 * with NaN marking a note that has none. The scale and speed functions stand alone.
 */
#include "voicelib/retune/NoteShape.h"

#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace voice::retune
{

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The two tables pair up by index, so they need equal lengths, and internalSpeed's search relies
// on the first one ascending.
constexpr double kSpeedUi[] = { 0, 5, 10, 20, 35, 50, 75, 100, 150, 200, 300, 400 };
constexpr double kSpeedInternal[] = { 0, 46, 72, 122, 184, 222, 300, 368, 510, 614, 1000, 1343 };

// The element at position floor(count / 2) of the sorted values (the upper
// median for even counts); the values are reordered.
double upperMedian(std::vector<double>& values)
{
    // The values must not be empty. Four values give index 2, the third smallest.
    auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

} // namespace

std::vector<double> noteLevels(const std::vector<Note>& notes, const std::vector<double>& pitch,
                               const std::vector<double>& levelDb)
{
    const size_t frames = std::min(levelDb.size(), pitch.size());
    std::vector<double> levels(notes.size(), kNaN);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const double start = notes[i].start;
        const double end = start + notes[i].length;
        if (!std::isfinite(start) || !std::isfinite(end))
            continue;
        // A start of 0.123 s gives frame 13, the first at or after it. The index stays a double
        // until it is known to be below `frames`, so a very late start cannot overflow the
        // conversion.
        double k0 = std::ceil(start / kFrameSeconds);
        if (k0 < 0.0)
            k0 = 0.0;
        double power = 0.0;
        size_t used = 0;
        for (double k = k0; k < static_cast<double>(frames) && k * kFrameSeconds < end; k += 1.0)
        {
            const size_t f = static_cast<size_t>(k);
            if (pitch[f] > 0.0 && std::isfinite(levelDb[f]))
            {
                // Levels are averaged as power, not in dB: 0 dB and -10 dB give 10 log10(0.55),
                // about -2.6 dB, where a plain mean would give -5.
                power += std::pow(10.0, levelDb[f] / 10.0);
                ++used;
            }
        }
        if (used > 0)
            levels[i] = 10.0 * std::log10(power / static_cast<double>(used));
    }
    return levels;
}

std::vector<double> typicalLevels(const std::vector<Note>& notes, const std::vector<double>& levels)
{
    const size_t count = notes.size();
    std::vector<double> typical(count, kNaN);

    // Notes in start order, for the 6-second windows.
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t { 0 });
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return notes[a].start < notes[b].start; });
    // Position j here belongs to note order[j], which is how the window search below gets back to
    // a note's level.
    std::vector<double> sortedStarts(count);
    for (size_t j = 0; j < count; ++j)
        sortedStarts[j] = notes[order[j]].start;

    std::vector<double> values;
    size_t phraseBegin = 0;
    while (phraseBegin < count)
    {
        size_t phraseEnd = phraseBegin + 1;
        // The gap runs from the previous note's end. A note ending at 1.5 s keeps one starting at
        // 2.0 s in its phrase, while a start at 2.2 s opens a new one. Overlapping notes stay
        // together, and so does a NaN gap, because the test is negated.
        while (phraseEnd < count &&
               !(notes[phraseEnd].start - (notes[phraseEnd - 1].start + notes[phraseEnd - 1].length) >= 0.6))
            ++phraseEnd;

        values.clear();
        for (size_t i = phraseBegin; i < phraseEnd; ++i)
            if (!std::isnan(levels[i]))
                values.push_back(levels[i]);
        if (values.size() >= 4)
        {
            const double median = upperMedian(values);
            // Every note of the phrase gets the median, those without a measured level included.
            std::fill(typical.begin() + static_cast<std::ptrdiff_t>(phraseBegin),
                      typical.begin() + static_cast<std::ptrdiff_t>(phraseEnd), median);
        }
        else
        {
            // Too few levels for a phrase median, so each note looks 6 s both ways, ends included.
            // The window ignores phrase borders and holds the note itself.
            for (size_t i = phraseBegin; i < phraseEnd; ++i)
            {
                const double s = notes[i].start;
                if (std::isnan(s))
                    continue;
                auto lo = std::lower_bound(sortedStarts.begin(), sortedStarts.end(), s - 6.0);
                auto hi = std::upper_bound(sortedStarts.begin(), sortedStarts.end(), s + 6.0);
                values.clear();
                for (auto it = lo; it != hi; ++it)
                {
                    const double level = levels[order[static_cast<size_t>(it - sortedStarts.begin())]];
                    if (!std::isnan(level))
                        values.push_back(level);
                }
                if (!values.empty())
                    typical[i] = upperMedian(values);
            }
        }
        phraseBegin = phraseEnd;
    }
    return typical;
}

int32_t scaleMask(int32_t code)
{
    constexpr int32_t major = 0b101010110101; // 0 2 4 5 7 9 11
    constexpr int32_t minor = 0b010110101101; // 0 2 3 5 7 8 10
    const int32_t root = code % 12;
    const int32_t mask = code < 12 ? major : minor;
    // Rotates the mask within 12 bits. For code 7 the left shift puts classes 0, 2 and 4 at 7, 9
    // and 11, and the right shift by 5 wraps 5, 7, 9 and 11 to 0, 2, 4 and 6.
    return ((mask << root) | (mask >> (12 - root))) & 0xfff;
}

double internalSpeed(double uiMs)
{
    // Negated so that NaN also leaves here.
    if (!(uiMs > 0.0))
        return uiMs;
    constexpr size_t points = std::size(kSpeedUi);
    // Goes on with the slope of the last table segment, (1343 - 1000) / (400 - 300): 500 gives
    // 1686.
    if (uiMs > kSpeedUi[points - 1])
        return kSpeedInternal[points - 1] + (uiMs - kSpeedUi[points - 1]) * 343.0 / 100.0;
    // Ends within the table because uiMs is at most its last entry. For 15, hi stops at 3 (20 ms),
    // and the result is 72 + 5 * 50 / 10 = 97.
    size_t hi = 1;
    while (kSpeedUi[hi] < uiMs)
        ++hi;
    const double lo = kSpeedUi[hi - 1];
    return kSpeedInternal[hi - 1] + (uiMs - lo) * (kSpeedInternal[hi] - kSpeedInternal[hi - 1]) / (kSpeedUi[hi] - lo);
}

} // namespace voice::retune
