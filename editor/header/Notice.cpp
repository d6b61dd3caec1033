/*
 * Draws a framed card with a title line and wrapped text below it. One helper builds the styled
 * text for both measuring and painting, so a height from textHeight() matches what paint() lays
 * out, provided the caller passes the card's width less 34 px. Nothing is cached: each paint lays
 * the text out again from the public fields.
 */
#include "editor/header/Notice.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>

namespace
{
juce::AttributedString bodyOf(const juce::String& text, const juce::StringArray& headings)
{
    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);
    s.setWordWrap(juce::AttributedString::byWord);
    if (headings.isEmpty())
    {
        s.append(text, sansFont(12.0f), palette::colour(palette::inkSoft));
        return s;
    }
    juce::StringArray lines;
    lines.addLines(text);
    for (int i = 0; i < lines.size(); ++i)
    {
        // Splitting drops the line breaks, so each line but the last gets its own back. The
        // heading test below uses the bare line, which must equal a heading exactly.
        const auto line = lines[i] + (i + 1 < lines.size() ? "\n" : "");
        if (headings.contains(lines[i]))
            s.append(line, semiboldFont(12.5f), palette::colour(palette::ink));
        else
            s.append(line, sansFont(12.0f), palette::colour(palette::inkSoft));
    }
    return s;
}
} // namespace

Notice::Notice() : juce::Component("notice")
{
    // A card to read, not a control: clicks go through to the roll under it.
    setInterceptsMouseClicks(false, false);
}

float Notice::textHeight(const juce::String& text, int width, const juce::StringArray& headings)
{
    juce::TextLayout layout;
    // At least 1 px, so a card not yet sized still gives the layout a positive width.
    layout.createLayout(bodyOf(text, headings), static_cast<float>(std::max(width, 1)));
    return layout.getHeight();
}

void Notice::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const juce::Rectangle<float> card(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f));
    g.setColour(palette::colour(palette::noticeBack));
    g.fillRoundedRectangle(card, 6.0f);
    g.setColour(palette::colour(palette::caution));
    g.drawRoundedRectangle(card, 6.0f, 1.2f);
    g.fillRoundedRectangle(6.5f, 6.5f, 4.0f, std::max(h - 13.0f, 0.0f), 2.0f);

    // A card too low for its text shows only its frame and bar.
    const int tw = std::max(getWidth() - 34, 0);
    // 10 px stay free above and below. At 100 px high, inner is 80, the title takes 16 and the gap
    // 2, which leaves 62 for the text: the height less 38.
    const int inner = std::max(getHeight() - 20, 0);
    const int th = std::min(inner, 16);
    g.setColour(palette::colour(palette::ink));
    g.setFont(semiboldFont(12.5f));
    g.drawText(title, 24, 10, tw, th, juce::Justification::centredLeft, true);

    const int rest = inner - th;
    const int gap = std::min(rest, 2);
    // At 30 px high the title uses up all 10 inner px, so no text is laid out.
    if (tw <= 0 || rest - gap <= 0)
        return;
    juce::TextLayout layout;
    layout.createLayout(bodyOf(text, headings), static_cast<float>(tw));
    layout.draw(g, juce::Rectangle<float>(24.0f, static_cast<float>(th + gap + 10), static_cast<float>(tw),
                                          static_cast<float>(rest - gap)));
}
