/*
 * Paints a flat button whose grey shows hovering and pressing and whose opacity shows whether it
 * is enabled.
 */
#include "editor/update/PrimaryButton.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

juce::Colour PrimaryButton::fillFor(bool highlighted, bool down, bool enabled)
{
    int grey = highlighted ? 255 : 238;
    // Darkens whichever grey was chosen above, cutting off the fraction: 255 becomes 231 and 238
    // becomes 216.
    if (down)
        grey = static_cast<int>(grey * 0.9090909);
    const auto level = static_cast<juce::uint8>(grey);
    return juce::Colour(level, level, level, static_cast<juce::uint8>(enabled ? 0xff : 0x73));
}

void PrimaryButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(fillFor(highlighted, down, isEnabled()));
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(palette::colour(palette::ground));
    g.setFont(semiboldFont(13.0f));
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}
