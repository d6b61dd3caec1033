/*
 * Paints disc, rim and "?" in that order, since each lies over the one before.
 */
#include "ui/HelpMarker.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

void drawHelpMarker(juce::Graphics& g, juce::Rectangle<float> box, bool shown)
{
    g.setColour(palette::colour(shown ? palette::chipHover : palette::labelShade));
    g.fillEllipse(box);
    g.setColour(palette::colour(shown ? palette::inkSoft : palette::inkOff));
    // Half a pixel in, the 1 px stroke stays wholly inside `box`.
    g.drawEllipse(box.reduced(0.5f), 1.0f);
    g.setColour(palette::colour(shown ? palette::ink : palette::inkDim));
    g.setFont(monoFont(8.5f));
    g.drawText("?", box.translated(0.0f, -0.5f), juce::Justification::centred, false);
}
