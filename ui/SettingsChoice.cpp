/*
 * Lays out equal segments across the width and lets a mouse release pick one. Clicks and hover
 * both go through segmentAt, so the segment that lights up is the one a release would select.
 * Moving the mouse stores its position and repaints, and paint works out the hovered segment from
 * it.
 */
#include "ui/SettingsChoice.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/SettingsSwitch.h"

namespace settingsui
{
Choice::Choice()
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

Choice::~Choice() = default;

float Choice::segmentWidth() const
{
    return static_cast<float>(getWidth()) / static_cast<float>(std::max(items.size(), 1));
}

int Choice::segmentAt(juce::Point<float> p) const
{
    const float top = bodyTop(getHeight());
    // Negative x is refused here because the cast below truncates toward zero and would put -0.5
    // in segment 0. With three items over 90 px, x = 65 gives 65 / 30 = 2, while x = 90 gives 3,
    // which is past the end and returns -1.
    if (items.isEmpty() || p.y < top || p.y >= top + 20.0f || p.x < 0.0f)
        return -1;
    const int i = static_cast<int>(p.x / segmentWidth());
    return i < items.size() ? i : -1;
}

void Choice::mouseMove(const juce::MouseEvent& e)
{
    mouseAt = e.position;
    repaint();
}

void Choice::mouseExit(const juce::MouseEvent&)
{
    mouseAt = { -1.0f, -1.0f };
    repaint();
}

void Choice::mouseUp(const juce::MouseEvent& e)
{
    const int i = segmentAt(e.position);
    if (i < 0 || i == selected)
        return;
    // Stored before the callback runs, so an onChange that reads `selected` finds the new index.
    selected = i;
    repaint();
    if (onChange)
        onChange(i);
}

void Choice::paint(juce::Graphics& g)
{
    const float top = bodyTop(getHeight());
    paintFieldBody(g, static_cast<float>(getWidth()), top, palette::colour(palette::edge));
    if (items.isEmpty())
        return;

    const float sw = segmentWidth();
    const int hoveredSegment = isMouseOver() ? segmentAt(mouseAt) : -1;
    g.setFont(mediumFont(11.0f));
    for (int i = 0; i < items.size(); ++i)
    {
        const float x = static_cast<float>(i) * sw;
        juce::Colour text;
        if (i == selected)
        {
            g.setGradientFill(juce::ColourGradient(palette::colour(palette::choiceOnTop), x, top,
                                                   palette::colour(palette::choiceOnFoot), x, top + 20.0f, false));
            g.fillRoundedRectangle(x + 2.0f, top + 2.0f, std::max(sw - 4.0f, 0.0f), 16.0f, 2.0f);
            g.setColour(palette::colour(palette::choiceOnEdge));
            g.drawRoundedRectangle(x + 2.5f, top + 2.5f, std::max(sw - 5.0f, 0.0f), 15.0f, 2.0f, 1.0f);
            text = palette::colour(palette::ink);
        }
        else
        {
            text = palette::colour(i == hoveredSegment ? palette::inkSoft : palette::inkDim);
            // A divider stands at a segment's left edge, left out at the control's own edge and on
            // both sides of the selected segment. With four items and segment 1 selected, only
            // segment 3 draws one.
            if (i != 0 && i != selected + 1)
            {
                g.setColour(palette::colour(palette::edge));
                g.fillRect(x, top + 5.0f, 1.0f, 10.0f);
            }
        }
        g.setColour(text);
        g.drawText(items[i], juce::Rectangle<float>(x, top, sw, 20.0f), juce::Justification::centred, true);
    }
}
} // namespace settingsui
