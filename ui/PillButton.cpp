#include "ui/PillButton.h"

#include "ui/Fonts.h"
#include "ui/MenuMark.h"

void PillButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = getLocalBounds().toFloat();
    const bool on = getToggleState();
    g.setColour(juce::Colour(down || on ? 0xf53a3a3au : highlighted ? 0xf5282828u : 0xf52a2a2au));
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(juce::Colour(0xff404040));
    g.drawRoundedRectangle(area.reduced(0.5f), 6.0f, 1.0f);
    g.setColour(juce::Colour(highlighted || on ? 0xffeeeeeeu : 0xffc8c8c8u));
    menumark::drawCentred(g, getButtonText(), mediumFont(12.5f), area);
}
