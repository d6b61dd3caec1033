/*
 * Measures the words without their mark, then centres words, gap and triangle as one group.
 */
#include "ui/MenuMark.h"

namespace menumark
{
namespace
{
constexpr juce::juce_wchar mark = 0x25be;
constexpr float gap = 4.0f;        // px between the text and the mark
constexpr float markWidth = 7.0f;  // px
constexpr float markHeight = 4.0f; // px
} // namespace

bool has(const juce::String& text)
{
    // Empty text gives 0 here, so it counts as unmarked.
    return text.getLastCharacter() == mark;
}

void drawCentred(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area)
{
    g.setFont(font);
    if (!has(text))
    {
        g.drawText(text, area, juce::Justification::centred, true);
        return;
    }
    const auto words = text.dropLastCharacters(1).trimEnd();
    const float tw = font.getStringWidthFloat(words);
    const float total = tw + gap + markWidth;
    // Words 40 px wide make `total` 51: in an area centred on x = 100 they start at 74.5 and the
    // triangle at 118.5.
    const float x0 = area.getCentreX() - total / 2.0f;
    // The spare pixel of width keeps rounding from shortening the words to an ellipsis.
    g.drawText(words, juce::Rectangle<float>(x0, area.getY(), tw + 1.0f, area.getHeight()),
               juce::Justification::centredLeft, true);
    const float mx = x0 + tw + gap;
    const float my = area.getCentreY() - markHeight / 2.0f + 1.0f;
    juce::Path p;
    p.addTriangle(mx, my, mx + markWidth, my, mx + markWidth / 2.0f, my + markHeight);
    g.fillPath(p);
}
} // namespace menumark
