#pragma once

// A pitch line zoomed out has many 10 ms points per pixel column (a 3-minute
// take fitted into 1,000 columns: 18 per column); stroking them all costs
// more than the rest of the roll. thinToColumns keeps, per whole pixel
// column, the column's first point and its highest and lowest points in time
// order (at most three), so the stroke covers the same pixels (vibrato's
// peaks and troughs included) with about one vertex per column. Zoomed in,
// where points are a pixel or more apart, the caller draws them exactly.
//
// A line zoomed out further (three points or more to a column) is drawn
// column by column instead (columnSpans, fillColumns): a rectangle per column
// rather than a stroked path, whose cost grows with every time a wiggling
// line crosses a pixel row. The roll, the lanes and the spectrum strip draw
// their zoomed-out curves so.
//
// Threads: the thinning is pure, [[ any_thread ]]; fillColumns draws into
// the graphics context or the image pixels it is given.

#include <juce_graphics/juce_graphics.h>

#include <vector>

struct LinePoint
{
    float x = 0.0f, y = 0.0f;
    bool operator==(const LinePoint&) const = default;
};

/** The points of a polyline (ascending x) thinned to at most three per
    whole pixel column: the first, the lowest and the highest y, in order;
    the last point is always kept. */
std::vector<LinePoint> thinToColumns(const std::vector<LinePoint>& points);

/** The same thinning of `count` points into `out` (cleared first), for a
    caller that thins many lines a frame into one buffer. */
void thinToColumns(const LinePoint* points, size_t count, std::vector<LinePoint>& out);

/** One pixel column's share of a thin line: the rows it covers. */
struct ColumnSpan
{
    int x = 0;           ///< the column
    float top = 0.0f;    ///< smallest y the line reaches in the column
    float bottom = 0.0f; ///< largest y
    bool operator==(const ColumnSpan&) const = default;
};

/** The columns a polyline (ascending x) passes through, each with the rows
    it covers there, joins to the neighbouring columns included (a segment
    counts in the columns of both its ends), so filling each span 1 px wide
    (half a pixel more above and below) draws the 1 px line of a zoomed-out
    take with one rectangle per column instead of a stroked path. */
std::vector<ColumnSpan> columnSpans(const std::vector<LinePoint>& points);

/** columnSpans(thinToColumns(points)) for `count` points, appended to `out`:
    the same spans in one pass, without the thinned copy. */
void appendThinnedColumnSpans(const LinePoint* points, size_t count, std::vector<ColumnSpan>& out);

/** Adds `points` to `path` as one open polyline (nothing when empty). */
void addPolyline(juce::Path& path, const std::vector<LinePoint>& points);

/** A line `thickness` px thick given as the rows it covers in each column:
    whole pixels filled as rectangles, the partly covered end pixels at their
    share of the colour (the antialiasing a stroke would give, without
    building a path). */
void fillColumns(juce::Graphics& g, juce::Colour colour, const std::vector<ColumnSpan>& spans, float thickness = 1.0f);

/** The same line written straight into the pixels of an ARGB image, within
    `clip`: the very pixels the graphics version gives on a software image
    clipped to `clip` (the same blends in the same order), without a fill
    call, a clip walk and a colour change per pixel. */
void fillColumns(const juce::Image::BitmapData& pixels, juce::Rectangle<int> clip, juce::Colour colour,
                 const std::vector<ColumnSpan>& spans, float thickness = 1.0f);

// Thin polylines outlined as Graphics::strokePath would outline them with
// round joins and round ends, for views that stroke many sharply turning
// lines a frame (the lanes' curves, the spectrum's harmonics).

/** The outline of a thin polyline stroked with round joins and round ends,
    to be filled (non-zero winding) where Graphics::strokePath would build
    it with PathStrokeType::curved and ::rounded: the same sides, inner
    joins and end caps, but each round join's arc in chords of the angle
    that keeps it within 0.02 device px of the circle. The stroker steps
    every arc by 0.1 rad whatever the width, some thirty vertices for each
    sharp turn of a 1 px line, and a zoomed-out curve turns sharply at
    nearly every point: those vertices, each an edge the fill sorts into its
    rows, cost more than the rest of such a view's paint. The coarser arc
    moves a pixel by a few levels of 255 at most. */
class RoundStroke
{
public:
    /** `pixel` is the size of a device pixel in the points' units (1 / the
        context's physical pixel scale). */
    void outline(juce::Path& out, const std::vector<LinePoint>& points, float thickness, float pixel);

private:
    struct Section
    {
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        float lx1 = 0, ly1 = 0, lx2 = 0, ly2 = 0, rx1 = 0, ry1 = 0, rx2 = 0, ry2 = 0;
    };

    // The side (x1, y1)-(x2, y2) ends and (x3, y3)-(x4, y4) begins at a join
    // round (mx, my).
    void join(juce::Path& out, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float mx,
              float my) const;
    // A round end from (x1, y1) to (x2, y2), the section's two sides.
    void roundEnd(juce::Path& out, float x1, float y1, float x2, float y2) const;

    std::vector<Section> sections;
    float width = 0.5f, step = 0.1f;
};

/** The size of a device pixel in a context's units: 1 / its physical pixel
    scale. */
float devicePixelOf(juce::Graphics& g);
