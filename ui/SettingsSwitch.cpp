/*
 * Draws the on/off switch and flips it on a mouse release, and supplies the field background that
 * the chip, choice and number controls paint beneath their own content. The switch draws its own
 * body because that stays bodyWidth wide however wide the component is.
 */
#include "ui/SettingsSwitch.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace settingsui
{
void paintFieldBody(juce::Graphics& g, float width, float top, juce::Colour outline)
{
    g.setColour(palette::colour(palette::field));
    g.fillRoundedRectangle(0.0f, top, width, 20.0f, 3.0f);
    g.setColour(outline);
    // The half-pixel inset centres the 1-px stroke inside the body, so the outline covers whole
    // pixels when `top` is whole.
    g.drawRoundedRectangle(0.5f, top + 0.5f, std::max(width - 1.0f, 0.0f), 19.0f, 3.0f, 1.0f);
    g.setColour(palette::colour(palette::switchShade));
    g.fillRect(2.0f, top + 1.0f, width - 4.0f, 1.0f);
}

Switch::Switch()
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

Switch::~Switch() = default;

void Switch::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void Switch::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void Switch::mouseUp(const juce::MouseEvent& e)
{
    // The whole component takes the click, including any space to the right of the drawn body.
    if (!getLocalBounds().contains(e.getPosition()))
        return;
    // Flipped before the callback, so an onChange that reads `on` sees the same state it is
    // passed.
    on = !on;
    repaint();
    if (onChange)
        onChange(on);
}

void Switch::paint(juce::Graphics& g)
{
    const float top = bodyTop(getHeight());
    g.setColour(palette::colour(palette::field));
    g.fillRoundedRectangle(0.0f, top, bodyWidth, 20.0f, 3.0f);
    g.setColour(isMouseOver() ? palette::colour(palette::edgeHot) : palette::colour(palette::edge));
    g.drawRoundedRectangle(0.5f, top + 0.5f, bodyWidth - 1.0f, 19.0f, 3.0f, 1.0f);
    g.setColour(palette::colour(palette::switchShade));
    g.fillRect(2.0f, top + 1.0f, bodyWidth - 4.0f, 1.0f);

    if (on)
    {
        g.setColour(palette::colour(palette::accent).withAlpha(static_cast<juce::uint8>(0x40)));
        g.fillEllipse(4.5f, top + 4.5f, 11.0f, 11.0f);
        g.setColour(palette::colour(palette::accent));
    }
    else
    {
        g.setColour(palette::colour(palette::raisedHot));
    }
    // Shared by both states in the colour set above. Lamp and glow have the same centre, (10, top
    // + 10), halfway down the body.
    g.fillEllipse(7.0f, top + 7.0f, 6.0f, 6.0f);

    g.setColour(palette::colour(on ? palette::ink : palette::inkDim));
    g.setFont(monoFont(10.0f).withExtraKerningFactor(0.08f));
    g.drawText(on ? "ON" : "OFF", juce::Rectangle<float>(18.0f, top, 36.0f, 20.0f), juce::Justification::centred, true);
}
} // namespace settingsui
