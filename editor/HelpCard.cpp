#include "editor/HelpCard.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

HelpCard::HelpCard() : juce::Component("help card")
{
    // It explains what the pointer rests on: it must never take the pointer
    // away from it.
    setInterceptsMouseClicks(false, false);
}

juce::Rectangle<int> HelpCard::placeFor(juce::Rectangle<int> area, int windowWidth, int textHeight)
{
    const int cardWidth = std::min(windowWidth, maxWidth);
    const int w = cardWidth - 24;
    const int k = area.getX() + area.getWidth() / 2 - w / 2;
    const int x = k < 12 ? 0 : std::min(k, std::max(windowWidth - w, 24) - 12) - 12;
    int t = area.getY() - textHeight - 34;
    if (t < 54) // no room between the header and the area: under it
        t = area.getBottom() + 10;
    return { x, t - 12, std::max(cardWidth, 0), textHeight + 48 };
}

void HelpCard::show(const juce::String& title, const juce::String& text, juce::Rectangle<int> area)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    const int windowWidth = parent->getWidth();
    const auto titleColour = palette::colour(palette::ink);
    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);
    s.setWordWrap(juce::AttributedString::byWord);
    s.setLineSpacing(1.5f);
    s.append(title + "\n", semiboldFont(12.5f), titleColour);
    s.append("\n", sansFont(4.0f), titleColour); // a thin gap under the title
    s.append(text, sansFont(12.0f), palette::colour(palette::inkSoft));
    layout.createLayout(s, static_cast<float>(std::max(std::min(windowWidth, maxWidth) - 48, 1)));
    const int textHeight = static_cast<int>(std::ceil(layout.getHeight()));
    setBounds(placeFor(area, windowWidth, textHeight));
    setVisible(true);
    toFront(false);
    repaint();
}

void HelpCard::paint(juce::Graphics& g)
{
    const juce::Rectangle<int> card(12, 12, std::max(getWidth() - 24, 0), std::max(getHeight() - 24, 0));
    juce::DropShadow(palette::colour(palette::cardShadow), 12, { 0, 4 }).drawForRectangle(g, card);
    const auto c = card.toFloat();
    g.setColour(palette::colour(palette::raised));
    g.fillRoundedRectangle(c, 6.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(c.getX() + 0.5f, c.getY() + 0.5f, std::max(c.getWidth() - 1.0f, 0.0f),
                           std::max(c.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);
    layout.draw(g, juce::Rectangle<float>(24.0f, 24.0f, std::max(getWidth() - 48.0f, 0.0f),
                                          std::max(getHeight() - 48.0f, 0.0f)));
}
