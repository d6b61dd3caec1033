#include "ui/HelpMarker.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

void drawHelpMarker(juce::Graphics& g, juce::Rectangle<float> box, bool shown, uint32_t restFill)
{
    g.setColour(palette::colour(shown ? palette::chipHover : restFill));
    g.fillEllipse(box);
    g.setColour(palette::colour(shown ? palette::inkSoft : palette::inkOff));
    g.drawEllipse(box.reduced(0.5f), 1.0f);
    g.setColour(palette::colour(shown ? palette::ink : palette::inkDim));
    // 8.5 px in the strips' 11 px circle, 9 px in the step panel's 12 px.
    g.setFont(monoFont(3.0f + box.getHeight() / 2.0f));
    g.drawText("?", box.translated(0.0f, -0.5f), juce::Justification::centred, false);
}
