#include "views/LineThinning.h"

#include <algorithm>
#include <cmath>

std::vector<LinePoint> thinToColumns(const std::vector<LinePoint>& points)
{
    std::vector<LinePoint> out;
    out.reserve(std::min<size_t>(points.size(), 4096));
    size_t i = 0;
    while (i < points.size())
    {
        const float column = std::floor(points[i].x);
        size_t end = i + 1, low = i, high = i;
        while (end < points.size() && std::floor(points[end].x) == column)
        {
            if (points[end].y < points[low].y)
                low = end;
            if (points[end].y > points[high].y)
                high = end;
            ++end;
        }
        size_t last = i;
        out.push_back(points[i]);
        for (const size_t k : { std::min(low, high), std::max(low, high) })
            if (k != last)
            {
                out.push_back(points[k]);
                last = k;
            }
        i = end;
    }
    // The last point ends the stroke where the line ends.
    if (!points.empty() && !(out.back() == points.back()))
        out.push_back(points.back());
    return out;
}

std::vector<ColumnSpan> columnSpans(const std::vector<LinePoint>& points)
{
    std::vector<ColumnSpan> out;
    auto cover = [&out](int x, float y) {
        if (out.empty() || out.back().x != x)
        {
            out.push_back({ x, y, y });
            return;
        }
        out.back().top = std::min(out.back().top, y);
        out.back().bottom = std::max(out.back().bottom, y);
    };
    for (size_t i = 0; i < points.size(); ++i)
    {
        const int x = static_cast<int>(std::floor(points[i].x));
        // The join from the previous point, in another column: half of its
        // rise in each of the two columns.
        if (!out.empty() && out.back().x != x)
        {
            const float mid = (points[i - 1].y + points[i].y) / 2.0f;
            cover(out.back().x, mid);
            cover(x, mid);
        }
        cover(x, points[i].y);
    }
    return out;
}

void addPolyline(juce::Path& path, const std::vector<LinePoint>& points)
{
    if (points.empty())
        return;
    path.startNewSubPath(points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i].x, points[i].y);
}

void fillColumns(juce::Graphics& g, juce::Colour colour, const std::vector<ColumnSpan>& spans, float thickness)
{
    const float half = thickness / 2.0f;
    for (const auto& c : spans)
    {
        const float a = c.top - half, b = c.bottom + half;
        const int first = static_cast<int>(std::ceil(a)), end = static_cast<int>(std::floor(b));
        if (first > end)
        {
            g.setColour(colour.withMultipliedAlpha(b - a));
            g.fillRect(c.x, end, 1, 1);
            continue;
        }
        g.setColour(colour);
        if (end > first)
            g.fillRect(c.x, first, 1, end - first);
        if (first - a > 0.0f)
        {
            g.setColour(colour.withMultipliedAlpha(first - a));
            g.fillRect(c.x, first - 1, 1, 1);
        }
        if (b - end > 0.0f)
        {
            g.setColour(colour.withMultipliedAlpha(b - end));
            g.fillRect(c.x, end, 1, 1);
        }
    }
}
