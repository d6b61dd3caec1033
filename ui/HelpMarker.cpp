#include "ui/HelpMarker.h"

#include "ui/Fonts.h"

void drawHelpMarker(juce::Graphics& g, juce::Rectangle<float> box, bool shown)
{
    g.setColour(juce::Colour(shown ? 0xff282828 : 0xd9111111));
    g.fillEllipse(box);
    g.setColour(juce::Colour(shown ? 0xffc8c8c8 : 0xff666666));
    g.drawEllipse(box.reduced(0.5f), 1.0f);
    g.setColour(juce::Colour(shown ? 0xffeeeeee : 0xff8a8a8a));
    g.setFont(monoFont(8.5f));
    g.drawText("?", box.translated(0.0f, -0.5f), juce::Justification::centred, false);
}
