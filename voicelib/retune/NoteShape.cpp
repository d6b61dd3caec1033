#include "voicelib/retune/NoteShape.h"

#include "analysis/AnalysisResult.h"
#include "editing/NoteEdit.h"
#include "project/ScaleFunctions.h"
#include "voicelib/notes/Units.h"
#include "voicelib/retune/FrameMapping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace voice::retune
{

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr double kSpeedUi[] = { 0, 5, 10, 20, 35, 50, 75, 100, 150, 200, 300, 400 };
constexpr double kSpeedInternal[] = { 0, 46, 72, 122, 184, 222, 300, 368, 510, 614, 1000, 1343 };

// The element at position floor(count / 2) of the sorted values (the upper
// median for even counts); the values are reordered.
double upperMedian(std::vector<double>& values)
{
    auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// Power-mean level (dB) of each note over its voiced frames; NaN for a note
// without measured frames.
std::vector<double> noteLevels(const AnalysisResult& result, const std::vector<double>& levelDb)
{
    const std::vector<double> pitch = framePitch(result, levelDb.size());
    const size_t frames = levelDb.size();
    std::vector<double> levels(result.notes.size(), kNaN);
    for (size_t i = 0; i < result.notes.size(); ++i)
    {
        const double start = result.notes[i].start;
        const double end = start + result.notes[i].length;
        if (!std::isfinite(start) || !std::isfinite(end))
            continue;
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
                power += std::pow(10.0, levelDb[f] / 10.0);
                ++used;
            }
        }
        if (used > 0)
            levels[i] = 10.0 * std::log10(power / static_cast<double>(used));
    }
    return levels;
}

// The level each note is evened towards: the median of its phrase when the
// phrase has 4 or more measured notes, else the median of the measured notes
// starting within 6 s of it. NaN where there is nothing to go by.
std::vector<double> typicalLevels(const AnalysisResult& result, const std::vector<double>& levels)
{
    const auto& notes = result.notes;
    const size_t count = notes.size();
    std::vector<double> typical(count, kNaN);

    // Notes in start order, for the 6-second windows.
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t { 0 });
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return notes[a].start < notes[b].start; });
    std::vector<double> sortedStarts(count);
    for (size_t j = 0; j < count; ++j)
        sortedStarts[j] = notes[order[j]].start;

    std::vector<double> values;
    size_t phraseBegin = 0;
    while (phraseBegin < count)
    {
        size_t phraseEnd = phraseBegin + 1;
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
            std::fill(typical.begin() + static_cast<std::ptrdiff_t>(phraseBegin),
                      typical.begin() + static_cast<std::ptrdiff_t>(phraseEnd), median);
        }
        else
        {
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
    return ((mask << root) | (mask >> (12 - root))) & 0xfff;
}
} // namespace

double internalSpeed(double uiMs)
{
    if (!(uiMs > 0.0))
        return uiMs;
    constexpr size_t points = std::size(kSpeedUi);
    if (uiMs > kSpeedUi[points - 1])
        return kSpeedInternal[points - 1] + (uiMs - kSpeedUi[points - 1]) * 343.0 / 100.0;
    size_t hi = 1;
    while (kSpeedUi[hi] < uiMs)
        ++hi;
    const double lo = kSpeedUi[hi - 1];
    return kSpeedInternal[hi - 1] + (uiMs - lo) * (kSpeedInternal[hi] - kSpeedInternal[hi - 1]) / (kSpeedUi[hi] - lo);
}

std::vector<NoteShape> noteShapes(const AnalysisResult& result, const std::map<int, NoteEdit>& edits,
                                  const std::vector<double>* levelDb)
{
    const auto& notes = result.notes;

    std::vector<double> levels, typical;
    const bool evening = levelDb != nullptr && std::any_of(edits.begin(), edits.end(), [](const auto& entry) {
                             return entry.second.levelEven != 0.0;
                         });
    if (evening)
    {
        levels = noteLevels(result, *levelDb);
        typical = typicalLevels(result, levels);
    }

    std::vector<NoteShape> shapes;
    for (const auto& [index, edit] : edits)
    {
        const NoteEdit e = clampNoteEdit(edit);
        if (index < 0 || static_cast<size_t>(index) >= notes.size())
            continue;
        if (e.isDefault())
            continue;
        const size_t n = static_cast<size_t>(index);
        const auto& note = notes[n];

        NoteShape shape;
        shape.start = note.start - e.marginBefore;
        shape.end = note.start + note.length + e.marginAfter;

        const double p = note.pitch + e.cents / 100.0;
        shape.shift = e.cents + 100.0 * e.correction * (snapToScale(e.scale, p) - p);
        shape.vibrato = e.vibrato;
        shape.drift = e.drift;
        shape.formant = e.formant;
        shape.level = e.level;
        shape.fadeIn = e.fadeIn;
        shape.fadeOut = e.fadeOut;
        shape.humanize = e.humanize;
        shape.addVibrato = e.addVibrato;
        shape.vibratoRate = e.vibratoRate;

        if (e.levelEven != 0.0 && evening && !std::isnan(levels[n]) && !std::isnan(typical[n]))
            shape.level += std::clamp(e.levelEven * (typical[n] - levels[n]), -18.0, 18.0);

        shape.nextStart = n + 1 < notes.size() ? notes[n + 1].start : note.start + note.length + 0.3;

        shape.speed = internalSpeed(e.speed);
        shape.speedLine.reserve(e.speedLine.size());
        for (float v : e.speedLine)
            shape.speedLine.push_back(internalSpeed(static_cast<double>(v)));
        shape.speedStart = e.speedStart;
        shape.penLine.assign(e.penLine.begin(), e.penLine.end());
        shape.penStart = e.penStart;

        if (e.hardTune && e.penLine.empty())
        {
            shape.hardTune = true;
            shape.shift = e.cents;
            if (e.scale >= 0)
            {
                shape.keptNotes = 0;
                if (e.scale & 0x1000000)
                {
                    shape.scaleNotes = e.scale & 0xfff;
                    shape.keptNotes = (e.scale >> 12) & 0xfff;
                }
                else
                {
                    shape.scaleNotes = scaleMask(e.scale);
                }
            }
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

} // namespace voice::retune
