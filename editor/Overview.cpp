/*
 * Draws the whole take as a strip and turns mouse gestures into requests to the roll. setResult
 * supplies the notes and follow copies the roll's view; painting and the mouse handlers work from
 * those copies. Notes and xOf count seconds from the take's start, while the view, the playhead
 * and timeAt use timeline seconds, so offset() has to be applied between the two. A gesture does
 * not move the frame itself: the frame changes when follow next brings the roll's new view.
 */
#include "editor/Overview.h"

#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

Overview::Overview() : juce::Component("overview strip")
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void Overview::setResult(std::shared_ptr<const AnalysisResult> r, int lowKey, int highKey)
{
    result = std::move(r);
    lowPitch = lowKey;
    highPitch = highKey;
}

double Overview::span() const
{
    return result != nullptr ? std::max(result->length, 1.0) : 1.0;
}

double Overview::offset() const
{
    return result != nullptr ? result->offset : 0.0;
}

double Overview::viewStart() const
{
    return shownViewStart;
}

double Overview::pixelsPerSecond() const
{
    return shownPixelsPerSecond;
}

double Overview::viewLength() const
{
    // The roll's first 56 px show no time: 856 px at 100 px per second show 8 s.
    return (shownRollWidth - 56) / std::max(pixelsPerSecond(), 1e-6);
}

bool Overview::hasNotes() const
{
    return result != nullptr && !result->notes.empty();
}

float Overview::xOf(double t) const
{
    return static_cast<float>(58.0 + (t / span()) * (getWidth() - 60));
}

double Overview::timeAt(float px) const
{
    // The inverse of xOf with the take's offset added. On a strip 660 px wide showing 60 s, x 358
    // is 30 s into the take, or 35 s on the timeline with an offset of 5. The lower bound of 1
    // avoids a division by zero on a very narrow strip.
    return offset() + ((px - 58.0) / std::max(getWidth() - 60, 1)) * span();
}

juce::Range<float> Overview::frame() const
{
    const double vs = viewStart();
    const float left = std::max(xOf(vs - offset()), 57.0f);
    const float right = std::min(xOf(vs + viewLength() - offset()), static_cast<float>(getWidth() - 1));
    // At least 4 px wide, so a very short view of a long take stays visible.
    return { left, left + std::max(right - left, 4.0f) };
}

bool Overview::follow(const RollViewState& roll)
{
    const double vs = roll.axis.startSec;
    const double pps = roll.axis.pxPerSec;
    const double playheadSec = roll.axis.playhead;
    // Seconds per strip pixel, about 0.1 for 60 s on 660 px. The playhead is compared with the one
    // last kept, not the one last passed in, so many small steps add up until they are worth a
    // repaint.
    const double pixel = span() / (std::max(getWidth(), 57) - 56);
    if (followed && vs == shownViewStart && pps == shownPixelsPerSecond && roll.rollWidth == shownRollWidth &&
        std::abs(playheadSec - playhead) <= pixel)
        return false;
    followed = true;
    shownViewStart = vs;
    shownPixelsPerSecond = pps;
    shownRollWidth = roll.rollWidth;
    playhead = playheadSec;
    repaint();
    return true;
}

void Overview::paint(juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    g.fillAll(palette::colour(palette::ground));
    g.setColour(palette::colour(palette::gutter));
    g.fillRect(0, 0, 56, H);
    g.setColour(palette::colour(palette::lineFaint));
    g.fillRect(0, 0, W, 1);
    if (!hasNotes())
        return;

    // At least 1, so a take on a single pitch does not divide by zero. With H 40 and keys 48 to
    // 72, key 60 gives y 19.25, which centres its 1.5 px bar on 20.
    const double d = highPitch - lowPitch > 1 ? highPitch - lowPitch : 1;
    g.setColour(palette::colour(palette::overviewFrame));
    for (const auto& n : result->notes)
    {
        const float x = xOf(n.start);
        const float w = std::max(xOf(n.start + n.length) - x, 1.0f);
        const auto y = static_cast<float>((H - 8) * (highPitch - n.key) / d + 4.0 - 0.75);
        g.fillRect(x, y, w, 1.5f);
    }

    if (followed) // (without a roll there is no view to frame)
    {
        const auto f = frame();
        const bool over = isMouseOverOrDragging(true);
        g.setColour(palette::colour(over ? palette::overviewViewHot : palette::overviewView));
        g.fillRoundedRectangle(f.getStart(), 2.0f, f.getLength(), static_cast<float>(H - 3), 2.0f);
        g.setColour(palette::colour(over ? palette::inkMuted : palette::line));
        g.drawRoundedRectangle(f.getStart() + 0.5f, 2.5f, std::max(f.getLength() - 1.0f, 0.0f),
                               std::max(static_cast<float>(H - 4), 0.0f), 2.0f, 1.0f);
    }

    const float px = xOf(playhead - offset());
    // The playhead starts at -1, which draws no line, and the lower x limit keeps the line out of
    // the gutter.
    if (playhead >= 0.0 && px >= 56.0f && px <= static_cast<float>(W))
    {
        g.setColour(palette::colour(palette::inkSoft));
        g.fillRect(px - 0.5f, 2.0f, 1.0f, static_cast<float>(H - 3));
    }
}

void Overview::mouseMove(const juce::MouseEvent& e)
{
    const auto f = frame();
    // Each end can be gripped within 4 px on either side. Requiring 12 px leaves at least 4 px in
    // the middle for sliding the frame; mouseDown must use the same limits, or the cursor would
    // promise the wrong gesture.
    const bool nearEnd = result != nullptr && f.getLength() >= 12.0f &&
                         (std::abs(e.position.x - f.getStart()) <= 4.0f || std::abs(e.position.x - f.getEnd()) <= 4.0f);
    setMouseCursor(nearEnd ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::PointingHandCursor);
}

void Overview::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void Overview::mouseExit(const juce::MouseEvent&)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    repaint();
}

void Overview::mouseDown(const juce::MouseEvent& e)
{
    if (result == nullptr)
        return;
    const auto f = frame();
    const float px = e.position.x;
    const double vs = viewStart();
    const double dur = viewLength();
    if (f.getLength() >= 12.0f && std::abs(px - f.getStart()) <= 4.0f)
    {
        dragMode = -1;
        // `anchor` is the end that stays put: the view's right end here, its start when the right
        // end is dragged.
        anchor = vs + dur;
        return;
    }
    if (f.getLength() >= 12.0f && std::abs(px - f.getEnd()) <= 4.0f)
    {
        dragMode = 1;
        anchor = vs;
        return;
    }
    dragMode = 0;
    const bool inside = px >= f.getStart() && px < f.getEnd() && e.position.y >= 2.0f &&
                        e.position.y < static_cast<float>(getHeight() - 1);
    // Inside the frame this is the time from the view's start to the pointer, so the press itself
    // moves nothing. Elsewhere it is half the view, which centres it: with a view of 10 to 18 s, a
    // press at 40 s asks for 36 to 44 s.
    grabOffset = inside ? timeAt(px) - vs : dur / 2.0;
    const double start = timeAt(px) - grabOffset;
    if (roll.setVisibleRange)
        roll.setVisibleRange(start, start + dur);
    repaint();
}

void Overview::mouseDrag(const juce::MouseEvent& e)
{
    if (result == nullptr)
        return;
    const double t = timeAt(e.position.x);
    // An end cannot be dragged closer to the other than 8 strip pixels or 0.25 s, whichever is
    // longer. For 60 s on 660 px that is about 0.79 s, and it also stops the ends from crossing.
    const double shortest = std::max(span() * 8.0 / (std::max(getWidth(), 57) - 56), 0.25);
    if (roll.setVisibleRange)
    {
        if (dragMode == 0)
        {
            const double start = t - grabOffset;
            roll.setVisibleRange(start, start + viewLength());
        }
        else if (dragMode < 0)
            roll.setVisibleRange(std::min(anchor - shortest, t), anchor);
        else
            roll.setVisibleRange(anchor, std::max(anchor + shortest, t));
    }
    repaint();
}

void Overview::mouseUp(const juce::MouseEvent&)
{
    dragMode = 0;
}

void Overview::mouseDoubleClick(const juce::MouseEvent&)
{
    if (roll.fitAll)
        roll.fitAll();
}

void Overview::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const float delta = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    // The exponential makes equal turns in opposite directions cancel: a delta of 0.2 gives about
    // 1.35, and -0.2 gives 0.74.
    const double factor = std::exp(1.5 * delta);
    // The pointer's time as an x in the roll, so the zoom can hold that moment still. With the
    // view starting at 10 s and 100 px per second, 12 s is x 256; a time the roll does not show
    // passes -1.
    const double rollX = (timeAt(e.position.x) - viewStart()) * pixelsPerSecond() + 56.0;
    const int at = rollX >= 56.0 && rollX <= shownRollWidth ? static_cast<int>(rollX) : -1;
    if (roll.zoomTime)
        roll.zoomTime(factor, at);
}
