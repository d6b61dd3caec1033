/*
 * Draws a cog centred in the component and turns a mouse release inside it into a call of
 * `onClick`. The enter and exit handlers only ask for a repaint, and paint() reads the hover state
 * and `open` afresh.
 */
#include "editor/Gear.h"

#include "ui/Palette.h"

#include <cmath>

namespace settingsui
{
Gear::Gear() : juce::Component("gear") {}

juce::Path Gear::shape(float cx, float cy)
{
    juce::Path p;
    const auto at = [&](double degrees, float r) {
        const double a = juce::degreesToRadians(degrees);
        return juce::Point<float>(cx + r * static_cast<float>(std::sin(a)), cy - r * static_cast<float>(std::cos(a)));
    };
    // Sectors are 22.5 degrees wide, clockwise from the top: i = 1 spans 0 to 22.5 at radius 7.5,
    // i = 2 spans 22.5 to 45 at 5.8.
    for (int i = 1; i <= 16; ++i)
    {
        const float r = i % 2 == 1 ? 7.5f : 5.8f; // a tooth, then a gap
        const auto from = at((i - 1) * 22.5, r);
        const auto to = at(i * 22.5, r);
        if (i == 1)
            p.startNewSubPath(from);
        else
            p.lineTo(from);
        p.lineTo(to);
    }
    p.closeSubPath();
    p.addEllipse(cx - 2.4f, cy - 2.4f, 4.8f, 4.8f);
    p.setUsingNonZeroWinding(false);
    return p;
}

void Gear::paint(juce::Graphics& g)
{
    g.setColour(palette::colour(isMouseOver(true) || open ? palette::ink : palette::inkMuted));
    g.fillPath(shape(static_cast<float>(getWidth()) / 2.0f, static_cast<float>(getHeight()) / 2.0f));
}

void Gear::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void Gear::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void Gear::mouseUp(const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, even when the pointer has left it.
    if (getLocalBounds().contains(e.getPosition()) && onClick)
        onClick();
}
} // namespace settingsui
