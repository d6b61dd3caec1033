#include "views/LineThinning.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The points of one pixel column from `first`: where the next column
    starts, and the column's lowest and highest points (the earliest of
    equals). */
struct ColumnPoints
{
    size_t end, low, high;
};

ColumnPoints columnFrom(const LinePoint* points, size_t count, size_t first)
{
    const float column = std::floor(points[first].x);
    ColumnPoints c { first + 1, first, first };
    while (c.end < count && std::floor(points[c.end].x) == column)
    {
        if (points[c.end].y < points[c.low].y)
            c.low = c.end;
        if (points[c.end].y > points[c.high].y)
            c.high = c.end;
        ++c.end;
    }
    return c;
}
} // namespace

void thinToColumns(const LinePoint* points, size_t count, std::vector<LinePoint>& out)
{
    out.clear();
    size_t i = 0;
    while (i < count)
    {
        const auto c = columnFrom(points, count, i);
        size_t last = i;
        out.push_back(points[i]);
        for (const size_t k : { std::min(c.low, c.high), std::max(c.low, c.high) })
            if (k != last)
            {
                out.push_back(points[k]);
                last = k;
            }
        i = c.end;
    }
    // The last point ends the stroke where the line ends.
    if (count > 0 && !(out.back() == points[count - 1]))
        out.push_back(points[count - 1]);
}

std::vector<LinePoint> thinToColumns(const std::vector<LinePoint>& points)
{
    std::vector<LinePoint> out;
    out.reserve(std::min<size_t>(points.size(), 4096));
    thinToColumns(points.data(), points.size(), out);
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

void appendThinnedColumnSpans(const LinePoint* points, size_t count, std::vector<ColumnSpan>& out)
{
    // A column's thinned points are its first, lowest and highest; they
    // span the column's rows, and the last of them in time (the later of
    // the lowest and the highest) is the one the join to the next column
    // starts from. The last point of the line, kept too, lies in the last
    // column within its rows.
    float lastY = 0.0f; // the previous column's last thinned point
    bool started = false;
    size_t i = 0;
    while (i < count)
    {
        const auto c = columnFrom(points, count, i);
        const int x = static_cast<int>(std::floor(points[i].x));
        float top = points[i].y, bottom = points[i].y;
        if (started)
        {
            const float mid = (lastY + points[i].y) / 2.0f;
            out.back().top = std::min(out.back().top, mid);
            out.back().bottom = std::max(out.back().bottom, mid);
            top = std::min(top, mid);
            bottom = std::max(bottom, mid);
        }
        top = std::min(top, points[c.low].y);
        bottom = std::max(bottom, points[c.high].y);
        out.push_back({ x, top, bottom });
        lastY = points[std::max(c.low, c.high)].y;
        started = true;
        i = c.end;
    }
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

void fillColumns(const juce::Image::BitmapData& pixels, juce::Rectangle<int> clip, juce::Colour colour,
                 const std::vector<ColumnSpan>& spans, float thickness)
{
    jassert(pixels.pixelFormat == juce::Image::ARGB);
    clip = clip.getIntersection({ pixels.width, pixels.height });
    // A fill of whole pixels in one colour blends that colour (sets it when
    // opaque) into each pixel, as the software renderer's rectangle fill does.
    const auto fill = [&](int x, int y, int h, juce::Colour c) {
        if (x < clip.getX() || x >= clip.getRight())
            return;
        const int from = std::max(y, clip.getY()), to = std::min(y + h, clip.getBottom());
        const auto p = c.getPixelARGB();
        const bool opaque = p.getAlpha() >= 0xff;
        for (int row = from; row < to; ++row)
        {
            auto* d = reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, row));
            if (opaque)
                d->set(p);
            else
                d->blend(p);
        }
    };
    const float half = thickness / 2.0f;
    for (const auto& c : spans)
    {
        const float a = c.top - half, b = c.bottom + half;
        const int first = static_cast<int>(std::ceil(a)), end = static_cast<int>(std::floor(b));
        if (first > end)
        {
            fill(c.x, end, 1, colour.withMultipliedAlpha(b - a));
            continue;
        }
        if (end > first)
            fill(c.x, first, end - first, colour);
        if (first - a > 0.0f)
            fill(c.x, first - 1, 1, colour.withMultipliedAlpha(first - a));
        if (b - end > 0.0f)
            fill(c.x, end, 1, colour.withMultipliedAlpha(b - end));
    }
}
