/*
 * Draws the lanes under the roll and turns pointer moves into help requests and height drags.
 * followRoll and measuresChanged end in drawAgain, and paint then reads the stored roll, the
 * measures and the anchors. Painting and hit testing share laneCount, bandFor and laneRows, so a
 * change to the layout belongs there and reaches both. paint draws the vibrato first, then the
 * curves, and last the readouts that paintVibrato returned and the legend, which has to dodge
 * them. The paths in scratch serve paintVibrato and paintCurveLane in turn, so neither may count
 * on what they hold.
 */
#include "views/LaneStrip.h"

#include "base/Settings.h"
#include "ui/Fonts.h"
#include "ui/HelpMarker.h"
#include "ui/Palette.h"
#include "views/LineThinning.h"

#include <algorithm>
#include <cmath>

namespace
{
// Indexed by lane number, which is also the help type and what paintCurveLane picks its data by,
// so the order is fixed. A strip of two lanes shows the first two.
const char* const laneNames[] = { "Vibrato", "Air", "Tone", "Ring" };

// A level line's dashes as one path filled once: drawDashedLine fills every
// dash as a path of its own, a few hundred across the strip. The dashes are
// the ones it would draw (the same lengths, the same 1 px rectangles) and
// lie at least a pixel apart, so each pixel gets the same coverage.
void strokeDashed(juce::Graphics& g, juce::Line<float> line, float on, float off)
{
    const float pattern[] = { on, off };
    const juce::Point<double> delta((line.getEnd() - line.getStart()).toDouble());
    const double length = delta.getDistanceFromOrigin();
    // Also keeps the divisions by length below away from zero.
    if (length < 0.1)
        return;
    juce::Path dashes;
    int n = 0;
    // alpha is the share of the line already covered. n flips before the test, so n == 1 means the
    // stretch just passed was an `on` one. A 10 px line with 4 on and 3 off gets dashes at 0 to 4
    // and 7 to 10, the last cut at the line's end. on + off must be above 0, or alpha would stand
    // still.
    for (double alpha = 0.0; alpha < 1.0;)
    {
        const double from = alpha;
        alpha += pattern[n] / length;
        n = 1 - n;
        if (n == 1)
            dashes.addLineSegment({ line.getStart() + (delta * from).toFloat(),
                                    line.getStart() + (delta * std::min(1.0, alpha)).toFloat() },
                                  1.0f);
    }
    g.fillPath(dashes);
}
} // namespace

void drawLevelLine(juce::Graphics& g, double value, float y, float right, float on, float off, juce::Colour colour)
{
    // Written as a negated test so that NaN is turned away as well. paintCurveLane passes -1 for a
    // profile without takes.
    if (!(value >= 0.0))
        return;
    g.setColour(colour);
    strokeDashed(g, { TimeAxis::namesWidth, y, right, y }, on, off);
}

struct LaneStrip::Scratch
{
    RoundStroke stroke;
    // outline is what gets filled: one note's stroke in paintVibrato, all the runs of a lane in
    // paintCurveLane. run holds a single run's stroke until it is appended there.
    juce::Path outline, run;
};

LaneStrip::LaneStrip(const LaneMeasures& measuresToDraw)
    : measures(measuresToDraw), scratch(std::make_unique<Scratch>())
{}

// Defined here because the unique_ptr can only delete a Scratch whose full type is known, and the
// header just declares it.
LaneStrip::~LaneStrip() = default;

int LaneStrip::laneCount(int height, bool allLanes)
{
    const int rows = height - 1;
    if (rows <= 0)
        return 0;
    const int n = allLanes ? 4 : 2;
    // Whole-number division: 65 px leave 64 rows and four lanes of 16, while 60 px leave 59 rows,
    // 14 to a lane, and fall back to two.
    if (rows / n >= 16)
        return n;
    return rows / 2 >= 16 ? 2 : 0;
}

int LaneStrip::heightIn(int area, bool allLanes)
{
    // With all lanes an area of 400 gives 1 + 16 + 112 = 129, under its cap of 160. An area of 200
    // is capped at 80, which still holds four lanes but no band. The outer max turns a negative
    // area into 0.
    return std::max(0, std::min(1 + labelBand + (allLanes ? 4 : 2) * 28, area * 4 / 10));
}

int LaneStrip::bandFor(int height, int lanes)
{
    // With four lanes a height of 81 leaves 64 / 4 = 16 and gets the band; 80 leaves 63 / 4 = 15
    // and does not. Testing lanes first avoids dividing by zero.
    return lanes > 0 && (height - 1 - labelBand) / lanes >= 16 ? labelBand : 0;
}

juce::Rectangle<float> LaneStrip::laneRows(int height, int lanes, int i, float width)
{
    const int band = bandFor(height, lanes);
    // The max lets callers ask with no lanes. At 129 px with four lanes the band takes 16 and each
    // lane 28, so lane 1 starts at 45. The height is not rounded, so lanes may start between
    // pixels.
    const float h = static_cast<float>(height - 1 - band) / static_cast<float>(std::max(lanes, 1));
    return { 0.0f, 1.0f + static_cast<float>(band) + static_cast<float>(i) * h, width, h };
}

juce::Rectangle<float> LaneStrip::helpMarkerBox(int height, int lanes)
{
    // Over the names' right end, clear of the top edge's 5 px that size the
    // area; without a band, in the Vibrato lane's middle right of its name.
    if (bandFor(height, lanes) == 0)
        return { 62.0f, 1.0f + laneRows(height, lanes, 0, 0.0f).getHeight() / 2.0f - 5.5f, 11.0f, 11.0f };
    // Centred in the band the box would start at 3.5; the extra pixel puts its top at 4.5, further
    // from the edge that helpAt keeps for resizing.
    return { 40.0f, 1.0f + (static_cast<float>(labelBand) - 11.0f) / 2.0f + 1.0f, 11.0f, 11.0f };
}

bool LaneStrip::allLanesOn()
{
    return Settings::instance().file->getBoolValue("allLanes", false);
}

bool LaneStrip::followRoll(const RollViewState& state)
{
    // followed is false until the first call, so the first state is taken over and drawn whatever
    // it holds.
    if (followed && !state.otherView(roll) && state.edits == roll.edits && state.selection == roll.selection)
    {
        // Stored although nothing is repainted, so that a later paint and drawnRoll have the
        // newest axis.
        roll.axis = state.axis;
        roll.rollWidth = state.rollWidth;
        return false;
    }
    roll = state;
    followed = true;
    // Comes after roll is stored, so a listener called through onRepaint reads the new state from
    // drawnRoll.
    drawAgain();
    return true;
}

juce::String LaneStrip::vibratoReadout(double rate, double depthCents)
{
    juce::String text;
    if (rate > 0.0)
        text << juce::String(rate, 1) << " Hz  ";
    text << juce::String::fromUTF8("\xc2\xb1") << juce::String(juce::roundToInt(depthCents)) << " c";
    return text;
}

void LaneStrip::measuresChanged()
{
    drawAgain();
}

void LaneStrip::drawAgain()
{
    // repaint just marks the strip as dirty and paint runs later, so onRepaint is told before the
    // lanes are on screen.
    repaint();
    if (onRepaint)
        onRepaint();
}

void LaneStrip::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    g.fillAll(palette::colour(palette::ground));
    g.setColour(palette::colour(palette::gutter));
    g.fillRect(0.0f, 0.0f, TimeAxis::namesWidth, static_cast<float>(height));
    const bool dragging = dragStartY >= 0;
    g.setColour(palette::colour(dragging || pointerOver ? palette::line : palette::lineFaint));
    g.fillRect(0, 0, width, dragging ? 2 : 1);

    const int n = width < 1 ? 0 : laneCount(height, allLanesOn());
    // The ground and the top edge are drawn by now, so a strip too low for lanes still shows the
    // edge to drag it by.
    if (n == 0)
        return;
    const float h = laneRows(height, n, 0, 0.0f).getHeight();
    for (int i = 0; i < n; ++i)
    {
        const float top = laneRows(height, n, i, 0.0f).getY();
        g.setColour(palette::colour(palette::inkMuted));
        g.setFont(sansFont(10.0f));
        g.drawText(laneNames[i], juce::Rectangle<float>(0.0f, top, 48.0f, h), juce::Justification::centredRight, true);
        g.setColour(palette::colour(i == n - 1 ? palette::lineFaint : palette::divider));
        g.fillRect(0.0f, top + h - 1.0f, static_cast<float>(width), 1.0f);
    }
    const int band = bandFor(height, n);
    if (band > 0)
    {
        // The labels' band's foot.
        g.setColour(palette::colour(palette::divider));
        // The band covers rows 1 to 16, so y = band is its last row and lane 0 starts right below
        // it.
        g.fillRect(0.0f, static_cast<float>(band), static_cast<float>(width), 1.0f);
    }
    // Without a result the names and dividers stay on their own. paintVibrato and paintCurveLane
    // dereference the result unchecked and rely on this return.
    if (measures.take.result == nullptr)
        return;

    // (Without a band the marker lies in the Vibrato lane over its data:
    // drawn last, over its own backdrop.)
    if (band > 0)
        drawHelpMarker(g, helpMarkerBox(height, n), false, palette::labelShade);
    {
        juce::Graphics::ScopedSaveState save(g);
        // Keeps the curves out of the names column and off the top edge. The clip ends with this
        // block, before the marker of a strip without a band is drawn.
        g.reduceClipRegion(static_cast<int>(TimeAxis::namesWidth), 1, width - static_cast<int>(TimeAxis::namesWidth),
                           height - 1);
        const auto readouts = paintVibrato(g, laneRows(height, n, 0, 0.0f).getY(), h, band);
        // laneCount gives 0, 2 or 4, so lane 1 exists here, and the legend's place below can rely
        // on it.
        for (int i = 1; i < n; ++i)
            paintCurveLane(g, i, laneRows(height, n, i, 0.0f).getY(), h);

        // The labels: the readouts over their notes, and the legend at the
        // right end; in the band the legend steps left of the readouts it
        // would meet (none where the band has no room left for it), in the
        // lanes each lies over its own lane's data on its backdrop.
        auto legend = legendBox(band > 0 ? 1.0f + (static_cast<float>(band) - 14.0f) / 2.0f + 1.0f
                                         : laneRows(height, n, 1, 0.0f).getY() + 2.0f);
        // Walks the readouts from the last note back, so with notes running left to right one pass
        // is enough: a step left can only meet readouts still to come. A legend 180 wide that
        // meets a readout at x 690 moves to 690 - 6 - 180 = 504, which leaves a gap of 6 px.
        if (band > 0)
            for (auto r = readouts.rbegin(); r != readouts.rend(); ++r)
                if (r->box.expanded(6.0f, 0.0f).intersects(legend))
                    legend.setX(r->box.getX() - 6.0f - legend.getWidth());
        const auto font = monoFont(9.5f);
        for (const auto& r : readouts)
        {
            g.setColour(palette::colour(palette::vibratoLabel));
            g.fillRoundedRectangle(r.box, 2.0f);
            g.setColour(palette::colour(r.selected ? palette::ink : palette::inkMuted));
            g.setFont(font);
            g.drawText(r.text, r.box.withTrimmedLeft(3.0f).withWidth(std::max(r.box.getWidth() - 6.0f, 0.0f)),
                       juce::Justification::centredLeft, false);
        }
        // Drops a legend pushed into the names. The 4 px are the margin its backdrop has on the
        // left.
        if (legend.getX() >= TimeAxis::namesWidth + 4.0f)
        {
            if (band == 0)
            {
                g.setColour(palette::colour(palette::legendShade));
                g.fillRoundedRectangle(legend.getX() - 4.0f, legend.getY() - 1.0f, legend.getWidth() + 8.0f, 16.0f,
                                       3.0f);
            }
            paintLegend(g, legend);
        }
    }
    if (band == 0)
        drawHelpMarker(g, helpMarkerBox(height, n), false, palette::labelShade);
}

std::vector<LaneStrip::Readout> LaneStrip::paintVibrato(juce::Graphics& g, float top, float h, int band)
{
    std::vector<Readout> readouts;
    const float width = static_cast<float>(getWidth());
    // Leaves out the lane's last row, which holds the divider.
    const float s = std::max(h - 1.0f, 0.0f);
    const float mid = top + s / 2.0f;
    // Leaves 3 px free above and below. A 28 px lane has s = 27 and an amplitude of 10.5, so 50
    // cents lie 5.25 px from the middle.
    const float amplitude = s / 2.0f - 3.0f;
    g.setColour(palette::colour(palette::laneMidline));
    g.fillRect(TimeAxis::namesWidth, mid, width - TimeAxis::namesWidth, 1.0f);

    const TakeTraits& take = measures.take;
    const TimeAxis& axis = roll.axis;
    const auto& edits = roll.edits;
    const auto& selection = roll.selection;
    const auto& result = *take.result;
    // The deviations may cover fewer notes than the result has; notes beyond them get no curve.
    const size_t count = std::min(result.notes.size(), take.noteDeviations.size());
    // Zoomed out, a note has several 10 ms points in a pixel column: its
    // curve is thinned to the columns, and with three or more to a column
    // filled column by column (LineThinning), the same pixels for a fraction
    // of a stroke's cost.
    const double pointPx = axis.pxPerSec * 0.01;
    // At 60 px per second a point takes 0.6 px and the curve is thinned; at 30 it takes 0.3 and is
    // filled by column as well. byColumn implies dense, so columnSpans gets thinned points.
    const bool dense = pointPx < 1.0, byColumn = pointPx <= 1.0 / 3.0;
    std::vector<LinePoint> points;
    const float pixel = devicePixelOf(g);
    for (size_t j = 0; j < count; ++j)
    {
        const auto& note = result.notes[j];
        const auto& deviation = take.noteDeviations[j];
        const float xs = axis.xOf(result.offset + note.start);
        const float xe = axis.xOf(result.offset + note.start + note.length);
        if (xe < TimeAxis::namesWidth || xs > width || deviation.empty())
            continue;
        const int index = static_cast<int>(j);
        const auto edit = edits.find(index);
        // The note's edit as a factor, 1 without one. It scales both the curve and the depth in
        // the readout, so the two agree.
        const double t = edit != edits.end() ? edit->second.vibrato : 1.0;
        // Needs the selection sorted in ascending order; in an unsorted one selected notes could
        // be missed.
        const bool selected = std::binary_search(selection.begin(), selection.end(), index);

        // The first 10 ms grid point at or after the note's start, which deviation[0] belongs to:
        // a start of 0.123 s gives 13, so 0.13 s. The small subtraction keeps a start on the grid
        // from being pushed one point on by rounding in the division.
        const double k0 = std::ceil(note.start / 0.01 - 1e-9);
        points.clear();
        for (size_t k = 0; k < deviation.size(); ++k)
        {
            const double time = (k0 + static_cast<double>(k)) * 0.01;
            // Clamped after scaling, so a strong edit stays in the lane: a deviation of 80 at t =
            // 1.5 gives 120 and is drawn at 100.
            const double cents = std::clamp(t * deviation[k], -100.0, 100.0);
            points.push_back({ axis.xOf(result.offset + time), mid - static_cast<float>(cents / 100.0) * amplitude });
        }
        const auto colour = palette::colour(selected            ? palette::inkHot
                                            : selection.empty() ? palette::laneCurveIdle
                                                                : palette::laneCurveOther);
        if (dense)
            points = thinToColumns(points);
        if (byColumn)
            fillColumns(g, colour, columnSpans(points), selected ? 1.5f : 1.0f);
        else
        {
            scratch->stroke.outline(scratch->outline, points, selected ? 1.5f : 1.0f, pixel);
            g.setColour(colour);
            g.fillPath(scratch->outline);
        }

        // Tested apart from the deviations and after the drawing, so a note without vibrato data
        // keeps its curve and just lacks a readout.
        if (j >= take.noteVibrato.size())
            continue;
        const auto& vib = take.noteVibrato[j];
        const double depth = t * vib.depth;
        // The depth counts after the edit: 12 cents halved to 6 lose their readout.
        if (xe - xs > 74.0f && depth >= 8.0 && s >= 22.0f)
        {
            // In the labels' band over its note, else at its lane's top.
            auto text = vibratoReadout(vib.rate, depth);
            // Measured in the font paint draws with, plus the 3 px it leaves at either side. The
            // cap ends the box 3 px before the note does, so it stays over its own note, and
            // longer text is cut off.
            const float bw = std::min(monoFont(9.5f).getStringWidthFloat(text) + 6.0f, (xe - xs) - 6.0f);
            const float y = band > 0 ? 1.0f + (static_cast<float>(band) - 11.0f) / 2.0f + 1.0f : top + 2.0f;
            const juce::Rectangle<float> box(xs + 3.0f, y, bw, 11.0f);
            readouts.push_back({ box, std::move(text), selected });
        }
    }
    return readouts;
}

void LaneStrip::paintCurveLane(juce::Graphics& g, int lane, float top, float h)
{
    const TakeTraits& take = measures.take;
    const VoiceProfile& profile = measures.profile;
    const TimeAxis& axis = roll.axis;
    // Lanes other than 1 and 2 count as Ring. The average, the usual value and the colour are
    // chosen the same way, so a new lane has to be added to each of them.
    const std::vector<float>& curve = lane == 1 ? take.air : lane == 2 ? take.tone : take.ring;
    const double average = lane == 1 ? take.airMean : lane == 2 ? take.toneMean : take.ringMean;
    const double usualValue = lane == 1 ? profile.air : lane == 2 ? profile.tone : profile.ring;
    // -1 makes drawLevelLine skip the line, as there is nothing learnt to show.
    const double usual = profile.takes > 0 ? usualValue : -1.0;
    const juce::Colour colour(lane == 1 ? palette::inkMuted : lane == 2 ? palette::inkHot : palette::inkDim);
    const float s = std::max(h - 1.0f, 0.0f);
    const float width = static_cast<float>(getWidth());

    // An empty Air curve shows a note that measuring goes on; the other lanes stay blank. The
    // level lines are left out too.
    if (curve.empty())
    {
        if (lane == 1)
        {
            g.setColour(palette::colour(palette::inkOff));
            g.setFont(sansFont(9.5f));
            g.drawText(juce::String::fromUTF8("measuring\xe2\x80\xa6"),
                       juce::Rectangle<float>(TimeAxis::namesWidth + 22.0f, top, 80.0f, s),
                       juce::Justification::centredLeft, true);
        }
        return;
    }

    const float yTop = top + 3.0f;
    const float bottom = top + s - 2.0f;
    // Puts 0 at the bottom and 1 at yTop, without clamping. A 28 px lane starting at 45 has yTop
    // 48 and bottom 70, so 0.5 lies at 59.
    const auto yOf = [&](double v) { return bottom - static_cast<float>(v) * (bottom - yTop); };
    const double offset = take.result->offset;
    // The curves are indexed by transcribed time, while the axis shows the current one. The view's
    // two edges are mapped back to find the points to draw, and the loop below maps each point
    // forward again.
    const double ts = toTranscribedTime(anchors, axis.startSec - offset);
    const double te =
        toTranscribedTime(anchors, axis.startSec + (width - TimeAxis::namesWidth) / axis.pxPerSec - offset);
    const long long first = static_cast<long long>(ts / 0.01);
    // Starts two points early so that the line enters from beyond the left edge. Small or negative
    // values become 0 before the cast to an unsigned type could wrap them.
    const size_t begin = first < 3 ? 0 : static_cast<size_t>(first - 2);
    const long long last = static_cast<long long>(te / 0.01) + 2;
    // Exclusive, so with the 2 added above the line runs one point past the right edge's. A view
    // that ends before the take gives 0, and the loop does not run.
    const size_t end = last < 0 ? 0 : std::min(static_cast<size_t>(last), curve.size());

    const bool white = lane == 2;
    const auto fill = colour.withAlpha(static_cast<uint8_t>(white ? 0x29 : 0x66));
    const auto stroke = colour.withAlpha(static_cast<uint8_t>(white ? 0x8c : 0xd9));
    // Zoomed out, several 10 ms points share a pixel column: each run is
    // thinned to the columns, and with three or more to a column drawn
    // column by column (LineThinning): the line a span per column, the area
    // under it a rectangle per column from the span's middle down. The whole
    // take then costs what its pixels cost, not a stroke and a fill whose
    // every row the noisy curve crosses hundreds of times.
    const double pointPx = axis.pxPerSec * 0.01;
    const bool dense = pointPx < 1.0, byColumn = pointPx <= 1.0 / 3.0;
    const float pixel = devicePixelOf(g);
    juce::Path area;
    auto& line = scratch->outline;
    // The path still holds the stroke of the last note or lane drawn, which would otherwise be
    // filled again here.
    line.clear();
    std::vector<ColumnSpan> lineColumns;
    std::vector<LinePoint> run;
    // Ends a stretch of measured points and adds it to the lane's shapes, which are filled
    // together after the loop. An empty run, as between two NaNs in a row, adds nothing.
    const auto closeRun = [&] {
        if (run.empty())
            return;
        if (dense)
            run = thinToColumns(run);
        if (byColumn)
        {
            const auto spans = columnSpans(run);
            lineColumns.insert(lineColumns.end(), spans.begin(), spans.end());
        }
        else
        {
            // Goes up from the bottom line, along the points and down again, so the area under the
            // run is closed at both of its ends.
            area.startNewSubPath(run.front().x, bottom);
            for (const auto& p : run)
                area.lineTo(p.x, p.y);
            area.lineTo(run.back().x, bottom);
            area.closeSubPath();
            scratch->stroke.outline(scratch->run, run, 1.0f, pixel);
            line.addPath(scratch->run);
        }
        run.clear();
    };
    for (size_t i = begin; i < end; ++i)
    {
        const float v = curve[i];
        // NaN marks a point without a value. Closing the run leaves a gap there instead of a line
        // across it.
        if (std::isnan(v))
        {
            closeRun();
            continue;
        }
        const double c = toCurrentTime(anchors, static_cast<double>(i) * 0.01);
        run.push_back({ axis.xOf(offset + c), yOf(v) });
    }
    // The last run has no NaN behind it to close it.
    closeRun();
    g.setColour(fill);
    // Either the paths or the columns are filled at a given zoom; the other set is empty and draws
    // nothing. The areas come first so that the lines lie on top.
    g.fillPath(area);
    for (const auto& c : lineColumns)
    {
        // A span from 50 to 60 starts its rectangle at 55. The min keeps the height from going
        // negative for a span below the bottom line.
        const float from = std::min((c.top + c.bottom) / 2.0f, bottom);
        g.fillRect(juce::Rectangle<float>(static_cast<float>(c.x), from, 1.0f, bottom - from));
    }
    g.setColour(stroke);
    g.fillPath(line);
    fillColumns(g, stroke, lineColumns);

    // The dash lengths are repeated in paintLegend; change them in both places, or the legend no
    // longer matches the lines.
    drawLevelLine(g, average, yOf(average), width, 4.0f, 3.0f, palette::colour(palette::levelAverage));
    drawLevelLine(g, usual, yOf(usual), width, 1.5f, 2.5f, palette::colour(palette::levelUsual));
}

juce::Rectangle<float> LaneStrip::legendBox(float y) const
{
    const auto font = sansFont(9.5f);
    const float thisWidth = font.getStringWidthFloat("this take");
    const float usualWidth = font.getStringWidthFloat("you, usually");
    const bool usual = measures.profile.takes >= 1;
    // The 28 px are a 14 px dash, a gap of 4 and 10 px after the text. paintLegend steps by the
    // same amounts, so the two have to change together.
    const float legend = thisWidth + 28.0f + (usual ? usualWidth + 28.0f : 0.0f);
    return { static_cast<float>(getWidth()) - 8.0f - legend, y, legend, 14.0f };
}

void LaneStrip::paintLegend(juce::Graphics& g, juce::Rectangle<float> box)
{
    // (In the labels' band no curve comes up; in the lane, paint drew its
    // backdrop.)
    const auto font = sansFont(9.5f);
    const float thisWidth = font.getStringWidthFloat("this take");
    const bool usual = measures.profile.takes >= 1;
    g.setFont(font);
    const float y = box.getCentreY();
    float x = box.getX();
    g.setColour(palette::colour(palette::legendAverage));
    // Calls strokeDashed directly, since drawLevelLine starts its line at the names' right end.
    strokeDashed(g, { x, y, x + 14.0f, y }, 4.0f, 3.0f);
    g.setColour(palette::colour(palette::inkDim));
    g.drawText("this take", juce::Rectangle<float>(x + 18.0f, box.getY(), 60.0f, 14.0f),
               juce::Justification::centredLeft, true);
    if (!usual)
        return;
    x = x + 18.0f + thisWidth + 10.0f;
    g.setColour(palette::colour(palette::legendUsual));
    strokeDashed(g, { x, y, x + 14.0f, y }, 1.5f, 2.5f);
    g.setColour(palette::colour(palette::inkDim));
    g.drawText("you, usually", juce::Rectangle<float>(x + 18.0f, box.getY(), 80.0f, 14.0f),
               juce::Justification::centredLeft, true);
}

int LaneStrip::helpAt(juce::Point<float> p, int height, bool allLanes, juce::Rectangle<int>& area)
{
    // Cleared first, so a result of -1 comes with an empty area.
    area = {};
    const int n = laneCount(height, allLanes);
    if (n == 0 || p.y <= 5.0f) // the top edge sizes the area
        return -1;
    const auto marker = helpMarkerBox(height, n);
    // Tested before the names, because the marker lies above the first lane or right of the names,
    // where the next test would give -1. It can be hit 3 px beyond its box.
    if (marker.expanded(3.0f).contains(p))
    {
        area = marker.getSmallestIntegerContainer();
        return 5;
    }
    const auto first = laneRows(height, n, 0, 48.0f);
    if (p.x >= TimeAxis::namesWidth || p.y < first.getY())
        return -1;
    // At 129 px with four lanes, y = 80 gives (80 - 17) / 28 = 2.25 and so lane 2. The clamp gives
    // a point on or below the last lane's foot to that lane.
    const int lane = std::clamp(static_cast<int>((p.y - first.getY()) / first.getHeight()), 0, n - 1);
    area = laneRows(height, n, lane, 48.0f).getSmallestIntegerContainer();
    return lane;
}

void LaneStrip::askHelp(int type, juce::Rectangle<int> area)
{
    // Lets mouseMove ask on each move while onHelp hears of changes of type alone. A new area with
    // the same type is not passed on.
    if (type == helpAsked)
        return;
    helpAsked = type;
    if (onHelp)
        onHelp(type, area);
}

void LaneStrip::mouseMove(const juce::MouseEvent& e)
{
    setMouseCursor(e.y <= 5 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    if (!pointerOver)
    {
        pointerOver = true;
        // The pointer changes just the colour of the top edge, so the lanes need no new drawing.
        repaint(0, 0, getWidth(), std::min(getHeight(), 3));
    }
    juce::Rectangle<int> area;
    // Without a result paint draws no marker, and the names give no help either.
    const int type = measures.take.result != nullptr ? helpAt(e.position, getHeight(), allLanesOn(), area) : -1;
    askHelp(type, area);
}

void LaneStrip::mouseExit(const juce::MouseEvent&)
{
    pointerOver = false;
    repaint(0, 0, getWidth(), std::min(getHeight(), 3));
    askHelp(-1, {});
}

void LaneStrip::mouseDown(const juce::MouseEvent& e)
{
    askHelp(-1, {});
    // Screen coordinates, because the strip may move under the pointer while it is resized and a
    // local y would shift with it. A press elsewhere stores -1, which mouseDrag ignores.
    dragStartY = e.y <= 5 ? e.getScreenY() : -1;
    // onHeightChanged asks for the height of the whole area, so the drag starts from that; the
    // strip's own height stands in when no areaHeight is set.
    dragStartHeight = areaHeight ? areaHeight() : getHeight();
}

void LaneStrip::mouseDrag(const juce::MouseEvent& e)
{
    // Upwards makes the area higher: from 200, a press at screen y 600 dragged to 570 asks for
    // 230. No limits are applied here.
    if (dragStartY >= 0 && onHeightChanged)
        onHeightChanged(dragStartHeight + dragStartY - e.getScreenY());
}

void LaneStrip::mouseUp(const juce::MouseEvent&)
{
    dragStartY = -1;
    // Draws the top edge thin again after a drag.
    repaint();
}
