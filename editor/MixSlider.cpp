/*
 * A horizontal slider running from 0 at the word "Track" to 1 at the word "Guide". Mouse input
 * goes through change(), which repaints and calls `onChange`, while setValueQuietly() updates the
 * knob without the callback. Painting and hit-testing share one layout: 124 px of the width is
 * kept for the words and gaps, half on each side, and valueAt() must agree with trackX() and
 * trackW().
 */
#include "editor/MixSlider.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

MixSlider::MixSlider() : juce::Component("mix slider") {}

float MixSlider::trackX() const
{
    return (static_cast<float>(getWidth()) - trackW()) / 2.0f;
}

float MixSlider::trackW() const
{
    return static_cast<float>(getWidth()) - 124.0f;
}

// At width 224 the track is 100 px long from x = 62: x = 87 gives 0.25, x = 109 gives 0.47, which
// snaps to 0.5, and x = 40 is clamped to 0.
float MixSlider::valueAt(float x, float width)
{
    const float w = width - 124.0f;
    const float t = (width - w) / 2.0f;
    // A width of exactly 124 leaves no track, and the test avoids dividing by zero.
    float v = w != 0.0f ? (x - t) / w : 0.0f;
    if (std::abs(v - 0.5f) < 0.035f)
        v = 0.5f;
    return std::clamp(v, 0.0f, 1.0f);
}

// The finite test comes before the clamp because std::clamp would let a NaN through, and a NaN
// never equals the stored value.
void MixSlider::setValueQuietly(float v)
{
    // A mix read from a project state may be anything: the knob stays on its track.
    v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    if (v != value)
    {
        value = v;
        repaint();
    }
}

void MixSlider::change(float v)
{
    // Drag events that land on the same value, as within the snap around the middle, do not call
    // `onChange` again.
    if (v == value)
        return;
    value = v;
    repaint();
    if (onChange)
        onChange(value);
}

void MixSlider::mouseDown(const juce::MouseEvent& e)
{
    // Cleared on each press, so a drag that began on one of the words does not move the knob.
    dragging = false;
    const float x = e.position.x;
    // The track's ends reach 8 px further for the mouse; a press in that slack starts a drag and
    // valueAt() clamps it to the end.
    if (x < trackX() - 8.0f)
        change(0.0f); // the word "Track"
    else if (x > trackX() + trackW() + 8.0f)
        change(1.0f); // the word "Guide"
    else
    {
        dragging = true;
        change(valueAt(x, static_cast<float>(getWidth())));
    }
}

void MixSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (dragging)
        change(valueAt(e.position.x, static_cast<float>(getWidth())));
}

void MixSlider::mouseUp(const juce::MouseEvent&)
{
    repaint();
}

void MixSlider::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void MixSlider::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void MixSlider::mouseDoubleClick(const juce::MouseEvent&)
{
    // The presses of the double click have already gone through mouseDown(), so the value may move
    // before it ends at 0.
    change(0.0f);
}

void MixSlider::paint(juce::Graphics& g)
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const float v = value;
    const auto ink = palette::colour(palette::ink);
    const auto off = palette::colour(palette::inkOff);

    g.setFont(mediumFont(13.0f));
    // Both words are in full ink at 0.5. Towards one end the other word fades: at 0.75 "Track" is
    // halfway to the off colour, at 1 fully there.
    g.setColour(off.interpolatedWith(ink, std::clamp((1.0f - v) * 2.0f, 0.0f, 1.0f)));
    g.drawText("Track", juce::Rectangle<float>(0.0f, 0.0f, 46.0f, H), juce::Justification::centredRight, false);
    g.setColour(off.interpolatedWith(ink, std::clamp(2.0f * v, 0.0f, 1.0f)));
    g.drawText("Guide", juce::Rectangle<float>(W - 46.0f, 0.0f, 46.0f, H), juce::Justification::centredLeft, false);

    const float tx = trackX();
    const float tw = trackW();
    g.setColour(palette::colour(palette::line));
    g.fillRoundedRectangle(tx, (H - 2.0f) / 2.0f, tw, 2.0f, 1.0f);
    g.fillRect(tx + tw / 2.0f - 0.5f, H / 2.0f - 4.0f, 1.0f, 8.0f);

    const float knob = tx + v * tw;
    g.setColour(palette::colour(palette::inkMuted));
    // The darker bar joins the knob to its nearer end: on a 100 px track, 0.25 covers the first 25
    // px and 0.75 the last 25, while exactly 0.5 draws none.
    if (v < 0.5f)
        g.fillRoundedRectangle(tx, (H - 2.0f) / 2.0f, knob - tx, 2.0f, 1.0f);
    else if (v > 0.5f)
        g.fillRoundedRectangle(knob, (H - 2.0f) / 2.0f, tx + tw - knob, 2.0f, 1.0f);

    const bool over = isMouseOver(true);
    const float D = over || dragging ? 15.0f : 13.0f;
    g.setColour(palette::colour(palette::mixSliderShade));
    g.fillEllipse(knob - D / 2.0f - 1.0f, H / 2.0f - D / 2.0f + 1.0f, D + 2.0f, D + 2.0f);
    g.setColour(palette::colour(over ? palette::inkHot : palette::ink));
    g.fillEllipse(knob - D / 2.0f, H / 2.0f - D / 2.0f, D, D);
}
