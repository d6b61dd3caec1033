/*
 * Draws the pill from the button's toggle state and the hover and press flags handed to the paint
 * call, keeping no state of its own.
 */
#include "ui/PillButton.h"

#include "ui/Fonts.h"
#include "ui/MenuMark.h"
#include "ui/Palette.h"

void PillButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = getLocalBounds().toFloat();
    const bool on = getToggleState();
    // Pressed or toggled on wins over hover, so a lit pill keeps its fill under the mouse.
    g.setColour(palette::colour(down || on    ? palette::pillFillOn
                                : highlighted ? palette::pillFillHot
                                              : palette::pillFill));
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(area.reduced(0.5f), 6.0f, 1.0f);
    g.setColour(palette::colour(highlighted || on ? palette::ink : palette::inkSoft));
    menumark::drawCentred(g, getButtonText(), mediumFont(12.5f), area);
}
