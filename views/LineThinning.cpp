/*
 * Reduces dense polylines to cheap drawing work. columnFrom groups points by whole pixel column
 * for two passes: one writes a shorter polyline, the other row spans, which either fillColumns
 * paints as one-pixel-wide rectangles with faded ends. RoundStroke serves lines that are stroked:
 * outline sets width and step, cuts the points into sections with two offset sides, then walks
 * round them through join and roundEnd, which read those values. The column functions keep no
 * state and count on x never descending.
 */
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

// Needs `first` below `count`. `end` starts one past `first`, so a caller looping on it always
// moves on. floor, unlike a cast to int, keeps -0.5 (column -1) apart from 0.5 (column 0).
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
        // Ascending indices are time order, and `last` drops repeats: y values 5, 2, 9, 4 give 5,
        // 2, 9, a rising 1, 2, 3 gives 1 and 3, a flat column one point.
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

// Columns that hold no point get no span, so this suits lines dense enough to have a point in each
// column they cross.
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
            // For (0.5, 10) and (1.2, 20) mid is 15: column 0 stretches to 15 and column 1 opens
            // there before reaching 20, so the spans touch and the line shows no gap.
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
        // `started`, not out.empty(), guards the join: `out` may arrive holding another line's
        // spans, and joining to the last of those would stretch that line's rows.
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
        // Rows from first up to but not including end are wholly covered. A span from 10.3 to 12.3
        // at thickness 1 gives a = 9.8 and b = 12.8: rows 10 and 11 are filled, row 9 gets 0.2 of
        // the alpha, row 12 gets 0.8.
        const int first = static_cast<int>(std::ceil(a)), end = static_cast<int>(std::floor(b));
        // Both edges lie inside one pixel: y 10.5 at thickness 0.4 runs from 10.3 to 10.7, so
        // first is 11, end is 10 and row 10 gets 0.4. The code below would paint that pixel twice,
        // at 0.7 each time.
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

// The steps and their order mirror the graphics version; change both together, or they will draw
// different pixels.
void fillColumns(const juce::Image::BitmapData& pixels, juce::Rectangle<int> clip, juce::Colour colour,
                 const std::vector<ColumnSpan>& spans, float thickness)
{
    jassert(pixels.pixelFormat == juce::Image::ARGB);
    // After this cut, the limits in `fill` keep getPixelPointer inside the image even when spans
    // or the caller's clip run past it.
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

namespace
{
// Where the offset lines of two neighbouring sections meet (the inner side
// of a join): true with the point when they cross within both sections.
bool sidesMeet(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float& jx, float& jy)
{
    if (x2 == x3 && y2 == y3)
    {
        jx = x2;
        jy = y2;
        return true;
    }
    const float dx1 = x2 - x1, dy1 = y2 - y1, dx2 = x4 - x3, dy2 = y4 - y3;
    const float divisor = dx1 * dy2 - dx2 * dy1;
    if (divisor == 0.0f)
    {
        if ((dx1 == 0.0f && dy1 == 0.0f) || (dx2 == 0.0f && dy2 == 0.0f))
            return false;
        // Parallel sides, one of them level or upright: where the other
        // meets its row or column.
        float along = 0.0f;
        if (dy1 == 0.0f && dy2 != 0.0f)
        {
            along = (y1 - y3) / dy2;
            jx = x3 + along * dx2;
            jy = y1;
        }
        else if (dy2 == 0.0f && dy1 != 0.0f)
        {
            along = (y3 - y1) / dy1;
            jx = x1 + along * dx1;
            jy = y3;
        }
        else if (dx1 == 0.0f && dx2 != 0.0f)
        {
            along = (x1 - x3) / dx2;
            jx = x1;
            jy = y3 + along * dy2;
        }
        else if (dx2 == 0.0f && dx1 != 0.0f)
        {
            along = (x3 - x1) / dx1;
            jx = x3;
            jy = y1 + along * dy1;
        }
        else
            return false;
        return along >= 0.0f && along <= 1.0f;
    }
    // along1 and along2 are the fractions of each side at which the two lines cross. For (0,
    // 0)-(4, 0) and (2, -1)-(2, 3) the divisor is 16, along1 is 8 / 16 and along2 is 4 / 16, so
    // they meet at (2, 0).
    const float along1 = ((y1 - y3) * dx2 - (x1 - x3) * dy2) / divisor;
    jx = x1 + along1 * dx1;
    jy = y1 + along1 * dy1;
    // The negated test also turns a NaN into false. jx and jy are already written by then, so a
    // caller must ignore them on false, as join does.
    if (!(along1 >= 0.0f && along1 <= 1.0f))
        return false;
    const float along2 = ((y1 - y3) * dx1 - (x1 - x3) * dy1) / divisor;
    return along2 >= 0.0f && along2 <= 1.0f;
}
} // namespace

void RoundStroke::outline(juce::Path& out, const std::vector<LinePoint>& points, float thickness, float pixel)
{
    out.clear();
    if (points.size() < 2 || !(thickness > 0.0f))
        return;
    width = 0.5f * thickness;
    // A chord over angle t strays from its circle by width * (1 - cos(t / 2)); setting that to
    // 0.02 device px gives the step, about 0.57 rad at thickness 1 and pixel 1. The cap keeps acos
    // in its range for hairlines. `pixel` must be above zero, since join divides by the step.
    step = 2.0f * std::acos(1.0f - std::min(0.02f * pixel / width, 1.0f));
    sections.clear();
    // Sections as the stroker takes them: one shorter than 0.01 px
    // joins the next, save the last.
    Section s;
    s.x1 = points[0].x;
    s.y1 = points[0].y;
    for (size_t i = 1; i < points.size(); ++i)
    {
        s.x2 = points[i].x;
        s.y2 = points[i].y;
        float dx = s.x2 - s.x1, dy = s.y2 - s.y1;
        const float squared = dx * dx + dy * dy;
        // A skip leaves s.x1 and s.y1 in place, so short moves add up until they exceed 0.01
        // (0.0001 squared). The last point is exempt, which guarantees a section for front() and
        // back(), though it may have no length.
        if (!(squared > 0.0001f) && i + 1 < points.size())
            continue;
        const float len = std::sqrt(squared);
        if (len == 0.0f)
        {
            s.rx1 = s.rx2 = s.lx1 = s.lx2 = s.x1;
            s.ry1 = s.ry2 = s.ly1 = s.ly2 = s.y1;
        }
        else
        {
            // The right side runs backwards, so l1, l2, r1, r2 go round the section in order. From
            // (0, 0) to (10, 0) at thickness 1 they are (0, -0.5), (10, -0.5), (10, 0.5), (0,
            // 0.5).
            const float offset = width / len;
            dx *= offset;
            dy *= offset;
            s.rx2 = s.x1 - dy;
            s.ry2 = s.y1 + dx;
            s.lx1 = s.x1 + dy;
            s.ly1 = s.y1 - dx;
            s.lx2 = s.x2 + dy;
            s.ly2 = s.y2 - dx;
            s.rx1 = s.x2 - dy;
            s.ry1 = s.y2 + dx;
        }
        sections.push_back(s);
        s.x1 = s.x2;
        s.y1 = s.y2;
    }

    // Out along the left side, round the end, back along the right and
    // round the start.
    const Section& first = sections.front();
    const Section& last = sections.back();
    out.startNewSubPath(first.rx2, first.ry2);
    roundEnd(out, first.rx2, first.ry2, first.lx1, first.ly1);
    for (size_t i = 1; i < sections.size(); ++i)
    {
        const Section& a = sections[i - 1];
        const Section& b = sections[i];
        join(out, a.lx1, a.ly1, a.lx2, a.ly2, b.lx1, b.ly1, b.lx2, b.ly2, b.x1, b.y1);
    }
    out.lineTo(last.lx2, last.ly2);
    roundEnd(out, last.lx2, last.ly2, last.rx1, last.ry1);
    // Runs from the last section but one down to the first, and not at all for a single section.
    // Going backwards, the shared point is b's end, where the left side used b's start.
    for (size_t i = sections.size() - 1; i-- > 0;)
    {
        const Section& a = sections[i + 1];
        const Section& b = sections[i];
        join(out, a.rx1, a.ry1, a.rx2, a.ry2, b.rx1, b.ry1, b.rx2, b.ry2, b.x2, b.y2);
    }
    out.lineTo(first.rx2, first.ry2);
    out.closeSubPath();
}

void RoundStroke::join(juce::Path& out, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       float mx, float my) const
{
    float jx = 0.0f, jy = 0.0f;
    if ((x3 == x4 && y3 == y4) || (x1 == x2 && y1 == y2))
    {
        out.lineTo(x2, y2);
        out.lineTo(x3, y3);
        return;
    }
    if (sidesMeet(x1, y1, x2, y2, x3, y3, x4, y4, jx, jy))
    {
        out.lineTo(jx, jy);
        return;
    }
    // atan2 takes x first here, so angles count from the y axis and a point lies along (sin, cos);
    // the rotation in the loop below depends on that.
    float a1 = std::atan2(x2 - mx, y2 - my);
    float a2 = std::atan2(x3 - mx, y3 - my);
    out.lineTo(x2, y2);
    if (std::abs(a1 - a2) > step)
    {
        const float pi = juce::MathConstants<float>::pi;
        // Picks the shorter way round, then shifts one angle by a full turn if needed. With a1 = 3
        // and a2 = -3, a1 becomes about -3.28 and the turn is 0.28 rad, not 6.
        const bool down = a2 > a1 + pi || (a2 < a1 && a2 >= a1 - pi);
        if (down && a2 > a1)
            a2 -= juce::MathConstants<float>::twoPi;
        else if (!down && a1 > a2)
            a1 -= juce::MathConstants<float>::twoPi;
        // Even chords from one side to the other, each vertex the last
        // turned on by the chord's angle.
        const int chords = static_cast<int>(std::ceil(std::abs(a2 - a1) / step));
        const float each = (a2 - a1) / static_cast<float>(chords);
        const float c = std::cos(each), s = std::sin(each);
        float px = x2 - mx, py = y2 - my;
        for (int k = 1; k < chords; ++k)
        {
            const float turned = px * c + py * s;
            py = py * c - px * s;
            px = turned;
            out.lineTo(mx + px, my + py);
        }
    }
    out.lineTo(x3, y3);
}

// The cap bulges towards (dy, -dx), so the order of the two points decides whether it faces
// outwards: (0, 0.5) to (0, -0.5) at width 0.5 has its tip at (-0.5, 0). Two cubics with handles
// of 0.55 of the radius approximate the half circle.
void RoundStroke::roundEnd(juce::Path& out, float x1, float y1, float x2, float y2) const
{
    float dx = x2 - x1, dy = y2 - y1;
    const float len = std::hypot(dx, dy);
    float ox1 = x1, oy1 = y1, ox2 = x1, oy2 = y1;
    if (len != 0.0f)
    {
        const float offset = width / len;
        dx *= offset;
        dy *= offset;
        ox1 = x1 + dy;
        oy1 = y1 - dx;
        ox2 = x2 + dy;
        oy2 = y2 - dx;
    }
    const float mx = (ox1 + ox2) * 0.5f, my = (oy1 + oy2) * 0.5f;
    out.cubicTo(x1 + (ox1 - x1) * 0.55f, y1 + (oy1 - y1) * 0.55f, ox1 + (mx - ox1) * 0.45f, oy1 + (my - oy1) * 0.45f,
                mx, my);
    out.cubicTo(mx + (ox2 - mx) * 0.55f, my + (oy2 - my) * 0.55f, ox2 + (x2 - ox2) * 0.45f, oy2 + (y2 - oy2) * 0.45f,
                x2, y2);
}

// Gives 0.5 at two physical pixels per unit, and falls back to 1 when the scale is not positive.
float devicePixelOf(juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    return scale > 0.0f ? 1.0f / scale : 1.0f;
}
