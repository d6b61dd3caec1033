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

juce::Rectangle<int> HelpCard::placeFor(juce::Rectangle<int> area, int windowWidth, int textHeight, int cardWidth)
{
    if (cardWidth <= 0)
        cardWidth = std::min(windowWidth, maxWidth);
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
    const int windowHeight = parent->getHeight();
    const auto titleColour = palette::colour(palette::ink);
    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);
    s.setWordWrap(juce::AttributedString::byWord);
    s.setLineSpacing(1.5f);
    s.append(title + "\n", semiboldFont(12.5f), titleColour);
    s.append("\n", sansFont(4.0f), titleColour); // a thin gap under the title
    s.append(text, sansFont(12.0f), palette::colour(palette::inkSoft));

    // The card's width, and the text laid out for it.
    const auto layOut = [&](int cardWidth) {
        layout.createLayout(s, static_cast<float>(std::max(cardWidth - 48, 1)));
        return static_cast<int>(std::ceil(layout.getHeight()));
    };
    const auto inside = [&](juce::Rectangle<int> r) { return r.getY() >= 0 && r.getBottom() <= windowHeight; };
    int cardWidth = std::min(windowWidth, maxWidth);
    int textHeight = layOut(cardWidth);
    auto bounds = placeFor(area, windowWidth, textHeight, cardWidth);
    // Too long for either side: wider, a step at a time, until it fits.
    while (!inside(bounds) && cardWidth < windowWidth)
    {
        cardWidth = std::min(windowWidth, cardWidth + 96);
        textHeight = layOut(cardWidth);
        bounds = placeFor(area, windowWidth, textHeight, cardWidth);
    }
    if (!inside(bounds))
    {
        // As wide as the window and still too tall for either side: over
        // the area, moved into the window, and at worst only the lines the
        // window holds (whole lines, never a cut one).
        const int room = std::max(windowHeight - 48, 0);
        if (textHeight > room)
        {
            int whole = 0;
            for (int i = 0; i < layout.getNumLines(); ++i)
                if (const auto& line = layout.getLine(i); line.getLineBoundsY().getEnd() <= static_cast<float>(room))
                    whole = static_cast<int>(std::ceil(line.getLineBoundsY().getEnd()));
            textHeight = whole;
        }
        bounds.setHeight(textHeight + 48);
        bounds.setY(std::clamp(bounds.getY(), 0, std::max(windowHeight - bounds.getHeight(), 0)));
    }
    setBounds(bounds);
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
    // (Only the lines that fit, when the window held no more.)
    juce::Graphics::ScopedSaveState clip(g);
    g.reduceClipRegion(0, 0, getWidth(), std::max(getHeight() - 24, 0));
    layout.draw(g, juce::Rectangle<float>(24.0f, 24.0f, std::max(getWidth() - 48.0f, 0.0f),
                                          std::max(getHeight() - 48.0f, 0.0f)));
}
