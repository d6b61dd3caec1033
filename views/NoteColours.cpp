/*
 * Derives a note's fill from its state and picks a pitch line colour that reads on it. The fill
 * starts from the loudness colour unless selection or a find hit overrides it, and fillSeen
 * flattens its alpha over the ground, since contrast is measured against an opaque colour.
 */
#include "views/NoteColours.h"

#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace notecolours
{
juce::Colour loudness(int velocity)
{
    // Velocity 92 gives (92 - 74) / 36 = 0.5, halfway to noteLoud; the clamp holds values beyond
    // 74 and 110 at the ends.
    const auto base = palette::colour(palette::noteQuiet).interpolatedWith(juce::Colour(ground), 0.68f);
    return base.interpolatedWith(palette::colour(palette::noteLoud),
                                 std::clamp((velocity - 74.0f) / 36.0f, 0.0f, 1.0f));
}

juce::Colour fill(const NoteLook& n)
{
    // Selection wins over a find hit and over every dimming below.
    if (n.selected)
        return palette::colour(palette::noteFillSelected);
    const bool found = n.searching && n.found;
    const auto colour = found ? palette::colour(palette::inkHot) : loudness(n.velocity);
    const double alpha = found         ? 0.95
                         : n.searching ? (n.hovered ? 0.4 : 0.22)
                         : n.anySelected ? (n.hovered ? 0.8 : 0.6)
                                         : 1.0;
    return colour.withAlpha(static_cast<juce::uint8>(alpha >= 1.0 ? 255 : std::lround(alpha * 255.0)));
}

juce::Colour fillSeen(const NoteLook& n)
{
    return palette::over(fill(n), juce::Colour(ground));
}

juce::Colour lineOver(juce::Colour opaqueFill)
{
    const auto light = palette::over(juce::Colour(line), opaqueFill);
    const double lightContrast = palette::contrast(light, opaqueFill);
    if (lightContrast >= minLineContrast)
        return juce::Colour(line);
    // On a tie the line keeps its own colour.
    return palette::contrast(juce::Colour(darkLine), opaqueFill) > lightContrast ? juce::Colour(darkLine)
                                                                                  : juce::Colour(line);
}
} // namespace notecolours
