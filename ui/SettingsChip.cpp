/*
 * Draws a clickable chip and turns a mouse release inside its bounds into a call of onClick.
 * Entering and leaving just ask for a repaint; paint then reads the hover state afresh, so no
 * mouse state is stored here.
 */
#include "ui/SettingsChip.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/SettingsSwitch.h"

namespace settingsui
{
Chip::Chip()
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

Chip::~Chip() = default;

void Chip::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void Chip::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void Chip::mouseUp(const juce::MouseEvent& e)
{
    // The test covers the whole component, so a release above or below the 20-px body counts too.
    // Dragging off before letting go cancels the click.
    if (getLocalBounds().contains(e.getPosition()) && onClick)
        onClick();
}

void Chip::paint(juce::Graphics& g)
{
    const float top = bodyTop(getHeight());
    const auto w = static_cast<float>(getWidth());
    const bool over = isMouseOver();
    g.setFont(mediumFont(11.0f));

    if (menuStyle)
    {
        paintFieldBody(g, w, top, over ? palette::colour(palette::edgeHot) : palette::colour(palette::edge));
        g.setColour(palette::colour(palette::ink));
        // Stops 20 px short of the right edge to clear the arrow: at w = 100 the text spans 8 to
        // 80 and the arrow 84.5 to 91.5. The max calls keep a narrow chip's width from going
        // negative.
        g.drawText(text, juce::Rectangle<float>(8.0f, top, std::max(std::max(w - 16.0f, 0.0f) - 12.0f, 0.0f), 20.0f),
                   juce::Justification::centredLeft, true);
        juce::Path arrow;
        arrow.addTriangle(w - 15.5f, top + 8.0f, w - 8.5f, top + 8.0f, w - 12.0f, top + 12.5f);
        g.setColour(palette::colour(palette::inkMuted));
        g.fillPath(arrow);
        return;
    }

    g.setGradientFill(
        juce::ColourGradient(palette::colour(over ? palette::settingsChipTopHot : palette::settingsChipTop), 0.0f, top,
                             palette::colour(over ? palette::settingsChipFootHot : palette::settingsChipFoot), 0.0f,
                             top + 20.0f, false));
    g.fillRoundedRectangle(0.0f, top, w, 20.0f, 3.0f);
    g.setColour(palette::colour(over ? palette::settingsChipEdgeHot : palette::settingsChipEdge));
    g.drawRoundedRectangle(0.5f, top + 0.5f, std::max(w - 1.0f, 0.0f), 19.0f, 3.0f, 1.0f);
    g.setColour(palette::colour(over && danger ? palette::record : palette::ink));
    g.drawText(text, juce::Rectangle<float>(0.0f, top, w, 20.0f), juce::Justification::centred, true);
}
} // namespace settingsui
