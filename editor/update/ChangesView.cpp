/*
 * Measures and draws the list of changes with one routine, so the height and the drawing can't
 * drift apart. layout walks the entries downwards with a running y; given no graphics context it
 * only adds up, given one it also draws at those positions. Wrapping depends on the width, so a
 * height holds only for the width it was measured at.
 */
#include "editor/update/ChangesView.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
constexpr float entryGap = 10.0f;
constexpr float headRowHeight = 18.0f;
constexpr float headAdvance = 20.0f;
constexpr float itemIndent = 12.0f;
constexpr float itemWidthLoss = 14.0f;
constexpr float itemGap = 4.0f;
constexpr float lineSpacing = 2.0f;
constexpr float bulletSize = 4.0f;
} // namespace

ChangesView::ChangesView(juce::Array<Updater::Change> changesToShow) : changes(std::move(changesToShow)) {}

int ChangesView::layout(int width, juce::Graphics* g) const
{
    float y = 0.0f;
    for (int index = 0; index < changes.size(); ++index)
    {
        const auto& change = changes.getReference(index);
        if (index > 0)
            y += entryGap;
        if (g != nullptr)
        {
            const auto versionFont = semiboldFont(12.5f);
            const juce::Rectangle<float> row(0.0f, y, static_cast<float>(width), headRowHeight);
            g->setFont(versionFont);
            g->setColour(palette::colour(palette::ink));
            g->drawText(change.version, row, juce::Justification::centredLeft, false);
            if (change.date.isNotEmpty())
            {
                g->setFont(sansFont(11.5f));
                g->setColour(palette::colour(palette::inkMuted));
                // The date starts 8 px after the version's measured width, so it must be measured
                // in the font the version was drawn with.
                g->drawText(change.date, row.withTrimmedLeft(versionFont.getStringWidthFloat(change.version) + 8.0f),
                            juce::Justification::centredLeft, false);
            }
        }
        // Stays outside the drawing branch, or measuring would miss the heading rows.
        y += headAdvance;
        for (const auto& item : change.items)
        {
            juce::AttributedString text;
            text.append(item, sansFont(12.5f), palette::colour(palette::inkSoft));
            text.setJustification(juce::Justification::left);
            text.setWordWrap(juce::AttributedString::byWord);
            text.setLineSpacing(lineSpacing);
            juce::TextLayout lines;
            // The wrap width must match the width drawn below: at 300 px the text wraps at 286 and
            // runs from 12 to 298, leaving 2 px at the right.
            lines.createLayout(text, static_cast<float>(width) - itemWidthLoss);
            if (g != nullptr)
            {
                g->setColour(palette::colour(palette::accent));
                g->fillEllipse(2.0f, y + 6.5f, bulletSize, bulletSize);
                lines.draw(*g, { itemIndent, y, static_cast<float>(width) - itemWidthLoss, lines.getHeight() });
            }
            y += lines.getHeight() + itemGap;
        }
    }
    // Rounded up so that a height of 51.2 becomes 52 and the bottom is not cut.
    return static_cast<int>(std::ceil(y));
}

void ChangesView::paint(juce::Graphics& g)
{
    layout(getWidth(), &g);
}
