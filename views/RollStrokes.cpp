/*
 * Works out what strokes and drags on the roll come to: how far notes may move, where a time
 * snaps, which edits a stroke leaves, and some pixel positions. Nothing here keeps state; the edit
 * functions change a copy of the map they are given and return it. A drawn stroke passes through
 * rasterise into 10 ms frames, which paintCurve deals out to the notes under them. A note whose
 * edit ends up default is dropped from the returned map.
 */
#include "views/RollStrokes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rollstrokes
{
namespace
{
constexpr double minGapSec = 0.03;
constexpr double frameSec = 0.01;

double snap(const RollGrid& grid, double t, int parts)
{
    if (grid.kind != 1 || !(grid.beatSec > 0.0))
        return t;
    for (const auto& bar : barsInRange(grid, t - 4.0, t + 4.0))
    {
        if (bar.beats <= 0)
            continue;
        const double step = bar.lengthSec / bar.beats / parts;
        // Half a step of slack on either side lets a time just outside a bar snap to its edge.
        // With a bar at 2.0 s, 2 s long with 4 beats, and parts = 4, the step is 0.125 s and 2.30
        // snaps to 2.25.
        if (t >= bar.startSec - step / 2.0 && t <= bar.startSec + bar.lengthSec + step / 2.0)
            return bar.startSec + std::round((t - bar.startSec) / step) * step;
    }
    // No bar took the time, so an even grid counted from the origin stands in.
    const double s = grid.beatSec / parts;
    return grid.originSec + std::round((t - grid.originSec) / s) * s;
}

// The binary search needs the selection in ascending order.
bool selectedIn(const std::vector<int>& selection, int note)
{
    return std::binary_search(selection.begin(), selection.end(), note);
}
} // namespace

// Each selected note narrows the range by the take's ends and by its nearest unselected neighbour
// on either side; selected neighbours are passed over because they move along. An empty selection
// leaves the range at ±1e9.
std::pair<double, double> shiftLimits(const std::vector<voice::Note>& notes, const std::vector<int>& selection,
                                      double takeLengthSec)
{
    double lowest = -1e9, highest = 1e9;
    const int count = static_cast<int>(notes.size());
    for (const int i : selection)
    {
        if (i < 0 || i >= count)
            continue;
        const auto& n = notes[static_cast<size_t>(i)];
        lowest = std::max(lowest, -n.start);
        highest = std::min(highest, takeLengthSec - (n.start + n.length));
        for (int j = i - 1; j >= 0; --j)
            if (!selectedIn(selection, j))
            {
                const auto& before = notes[static_cast<size_t>(j)];
                // The limit is the neighbour's start, not its end, so notes may overlap: with
                // starts at 1.0 and 1.5 s the move stops at -0.47.
                lowest = std::max(lowest, before.start + minGapSec - n.start);
                break;
            }
        for (int m = i + 1; m < count; ++m)
            if (!selectedIn(selection, m))
            {
                const auto& after = notes[static_cast<size_t>(m)];
                highest = std::min(highest, after.start + after.length - minGapSec - (n.start + n.length));
                break;
            }
    }
    // Zero stays within the range even where notes already sit closer than the gap.
    return { std::min(lowest, 0.0), std::max(highest, 0.0) };
}

double snapToBeat(const RollGrid& grid, double t)
{
    return snap(grid, t, 1);
}

double snapToSixteenth(const RollGrid& grid, double t)
{
    return snap(grid, t, 4);
}

std::map<int, double> rasterise(const std::vector<StrokePoint>& points)
{
    std::map<int, double> frames;
    if (points.empty())
        return frames;
    auto frameOf = [](double t) { return static_cast<int>(std::lround(t / frameSec)); };
    int lastFrame = frameOf(points.front().t);
    double lastValue = points.front().value;
    frames[lastFrame] = lastValue;
    for (size_t p = 1; p < points.size(); ++p)
    {
        const int f = frameOf(points[p].t);
        const double v = points[p].value;
        if (f == lastFrame)
            frames[f] = v;
        else
        {
            const int dir = f > lastFrame ? 1 : -1;
            // Walks either way, so a stroke drawn backwards fills its frames too and overwrites
            // earlier ones. Values 60 at 0.10 s and 63 at 0.13 s give frames 10 to 13 the values
            // 60, 61, 62, 63.
            for (int k = lastFrame; k != f + dir; k += dir)
                frames[k] = lastValue + (v - lastValue) * (k - lastFrame) / static_cast<double>(f - lastFrame);
        }
        lastFrame = f;
        lastValue = v;
    }
    return frames;
}

std::map<int, NoteEdit> paintCurve(const std::map<int, NoteEdit>& edits, const std::vector<voice::Note>& notes,
                                   const std::vector<StrokePoint>& points, bool erase, Curve curve)
{
    auto out = edits;
    const auto frames = rasterise(points);
    if (frames.empty())
        return out;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        // The 1e-9 keeps a rounding error from pushing a boundary to the next frame. The range is
        // b up to but not including c, so touching notes share no frame.
        const int b = static_cast<int>(std::ceil(n.start / frameSec - 1e-9));
        const int c = static_cast<int>(std::ceil((n.start + n.length) / frameSec - 1e-9));
        const auto first = frames.lower_bound(b);
        if (first == frames.end() || first->first >= c)
            continue;
        const int note = static_cast<int>(i);
        auto found = out.find(note);
        NoteEdit e = found != out.end() ? found->second : NoteEdit {};
        auto& line = curve == Curve::pen ? e.penLine : e.speedLine;
        auto& start = curve == Curve::pen ? e.penStart : e.speedStart;

        // The span covers the note and its old line, so points already lying outside the note
        // survive.
        const int from = line.empty() ? b : std::min(b, start);
        const int to = line.empty() ? c : std::max(c, start + static_cast<int>(line.size()));
        std::vector<float> span(static_cast<size_t>(to - from), nan);
        for (size_t k = 0; k < line.size(); ++k)
            span[static_cast<size_t>(start - from) + k] = line[k];
        for (auto f = first; f != frames.end() && f->first < c; ++f)
            span[static_cast<size_t>(f->first - from)] = erase ? nan : static_cast<float>(f->second);

        // NaN marks a frame without a value. Trimming it from both ends keeps the line short,
        // while gaps inside stay.
        auto lead = std::find_if(span.begin(), span.end(), [](float v) { return !std::isnan(v); });
        auto tail = std::find_if(span.rbegin(), span.rend(), [](float v) { return !std::isnan(v); }).base();
        if (lead >= tail)
        {
            line.clear();
            start = 0;
        }
        else
        {
            start = from + static_cast<int>(lead - span.begin());
            line.assign(lead, tail);
        }
        if (e.isDefault())
            out.erase(note);
        else
            out[note] = std::move(e);
    }
    return out;
}

double brushStep(double dyPx)
{
    return std::round(dyPx / 150.0 * 100.0) / 100.0;
}

// Adds the whole drag to the values at the press, so repeated calls during one drag don't add up,
// and dragging back restores them. A drag of 40 px gives 0.27.
std::map<int, NoteEdit> brushEdits(const std::map<int, NoteEdit>& atPress, const std::vector<int>& selection,
                                   double dyPx, bool drift)
{
    auto out = atPress;
    const double w = brushStep(dyPx);
    for (const int note : selection)
    {
        auto found = atPress.find(note);
        NoteEdit e = found != atPress.end() ? found->second : NoteEdit {};
        auto& value = drift ? e.drift : e.vibrato;
        value = std::clamp(value + w, 0.0, drift ? 1.5 : 2.0);
        if (e.isDefault())
            out.erase(note);
        else
            out[note] = std::move(e);
    }
    return out;
}

float speedStripHeight(float heightPx)
{
    return std::clamp((heightPx - 26.0f) * 0.22f, 50.0f, 90.0f);
}

// The strip lies along the roll's foot, 0 at its top edge and 400 at the bottom. At height 426 it
// is 88 px tall, so y = 360 gives 100.
double speedAt(float y, float heightPx, bool roundTo50)
{
    const float s = speedStripHeight(heightPx);
    const float top = heightPx - s;
    double v = std::clamp(static_cast<double>((y - top) / s), 0.0, 1.0) * 400.0;
    if (roundTo50)
        v = std::round(v / 50.0) * 50.0;
    return v;
}
juce::Rectangle<float> readoutBox(juce::Rectangle<float> item, float boxWidth, float rollWidth)
{
    const float x = item.getX() < 58.0f ? 58.0f : std::min(item.getX(), rollWidth - boxWidth - 2.0f);
    // Goes above the item, or below it when that would put the box's top under 28 px.
    const float y = item.getY() - 30.0f < 28.0f ? item.getBottom() + 6.0f : item.getY() - 30.0f;
    return { x, y, boxWidth, 24.0f };
}
} // namespace rollstrokes
