/*
 * Lays words out as rows of boxes in a scrolling view, paints them by state and reports clicks.
 * setWords stores the words and calls resized, which builds flow.boxes; painting, hit testing and
 * scrolling then read the boxes by word index, so words and boxes must stay in step. A click
 * travels from Flow::mouseDown through wordAt and onClick to the panel's onWord. The marks are
 * indices too, and lose their meaning when the words change.
 */
#include "views/LyricsPanel.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
// paint draws the header's bottom rule at a literal row 41, the last of these 42, so the two must
// change together.
constexpr int headerHeight = 42;
constexpr float rowStep = 26.0f;
constexpr float boxHeight = 22.0f;
constexpr float margin = 16.0f;
} // namespace

// Right and bottom edges are outside the box, and a point in the gap between boxes gives -1.
int LyricsPanel::Flow::wordAt(juce::Point<float> p) const
{
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const auto& b = boxes[i];
        if (p.x >= b.getX() && p.y >= b.getY() && p.x < b.getRight() && p.y < b.getBottom())
            return static_cast<int>(i);
    }
    return -1;
}

// One state wins per word: playing, then found, then hovered. The smaller of the two sizes bounds
// the loop, so a word without a box is skipped.
void LyricsPanel::Flow::paint(juce::Graphics& g)
{
    g.setFont(sansFont(14.0f));
    const size_t n = std::min(words.size(), boxes.size());
    for (size_t k = 0; k < n; ++k)
    {
        const int i = static_cast<int>(k);
        const auto b = boxes[k];
        juce::Colour text(palette::inkSoft);
        if (i == playing)
        {
            g.setColour(palette::colour(palette::ink));
            g.fillRoundedRectangle(b, 3.0f);
            text = palette::colour(palette::ground);
        }
        else if (std::find(found.begin(), found.end(), i) != found.end())
        {
            const bool focus = i == focused;
            g.setColour(palette::colour(focus ? palette::raisedHot : palette::chip));
            g.fillRoundedRectangle(b, 3.0f);
            g.setColour(palette::colour(focus ? palette::line : palette::lineFaint));
            g.drawRoundedRectangle(b.reduced(0.5f), 3.0f, 1.0f);
            text = palette::colour(palette::ink);
        }
        else if (i == hovered)
            text = palette::colour(palette::ink);
        g.setColour(text);
        g.drawText(words[k].text, b, juce::Justification::centred, true);
    }
}

void LyricsPanel::Flow::mouseMove(const juce::MouseEvent& e)
{
    const int over = wordAt(e.position);
    setMouseCursor(over >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (over != hovered)
    {
        hovered = over;
        repaint();
    }
}

void LyricsPanel::Flow::mouseExit(const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void LyricsPanel::Flow::mouseDown(const juce::MouseEvent& e)
{
    const int i = wordAt(e.position);
    if (i >= 0 && onClick)
        onClick(i);
}

LyricsPanel::LyricsPanel()
{
    viewport.setScrollBarsShown(true, false, false, false);
    viewport.setScrollBarThickness(6);
    viewport.setViewedComponent(&flow, false);
    addAndMakeVisible(viewport);
    flow.onClick = [this](int i) {
        if (onWord)
            onWord(i);
    };
}

// `flow` is declared after `viewport` and so is destroyed first; detaching it here keeps the
// viewport from holding a dead component.
LyricsPanel::~LyricsPanel()
{
    viewport.setViewedComponent(nullptr, false);
}

void LyricsPanel::setWords(std::vector<Word> words, const juce::String& newInfo, const juce::String& newEmptyText)
{
    flow.words = std::move(words);
    info = newInfo;
    emptyText = newEmptyText;
    // These marks index the old words, so they go before the new layout is painted.
    flow.found.clear();
    flow.focused = -1;
    flow.playing = -1;
    flow.hovered = -1;
    resized();
    repaint();
    flow.repaint();
}

void LyricsPanel::setPlaying(int word)
{
    // Returning early for an unchanged word also leaves the user's own scrolling alone until the
    // next word is reached.
    if (word == flow.playing)
        return;
    flow.playing = word;
    flow.repaint();
    if (word < 0 || static_cast<size_t>(word) >= flow.boxes.size())
        return;
    // Keeps the lit word 8 px inside the view, with 12 px to spare once it moves.
    const auto box = flow.boxes[static_cast<size_t>(word)];
    const int top = static_cast<int>(box.getY());
    const int bottom = static_cast<int>(box.getBottom());
    const int y = viewport.getViewPositionY();
    const int h = viewport.getViewHeight();
    // With y = 0 and h = 200, a word with its bottom at 210 passes 192 and moves the view to 22,
    // which puts that bottom at 188. The max stops a word near the top from asking for a negative
    // position.
    if (top < y + 8)
        viewport.setViewPosition(0, std::max(top, 12) - 12);
    else if (bottom > y + h - 8)
        viewport.setViewPosition(0, bottom - h + 12);
}

void LyricsPanel::resized()
{
    viewport.setBounds(0, headerHeight, getWidth(), std::max(getHeight() - headerHeight, 0));
    const int a = viewport.getMaximumVisibleWidth();
    const auto font = sansFont(14.0f);
    float x = margin, y = 12.0f;
    flow.boxes.clear();
    for (const auto& w : flow.words)
    {
        const float width = font.getStringWidthFloat(w.text) + 10.0f;
        // In a view 200 wide the limit is 184: a 40 px box at x = 150 would reach 190, so it goes
        // to x = 16 one row down. Testing x > margin lets an overlong word stay first in its row
        // instead of leaving an empty one.
        if (x + width > static_cast<float>(a) - margin && x > margin)
        {
            x = margin;
            y += rowStep;
        }
        flow.boxes.emplace_back(x, y, width, boxHeight);
        x += width + 2.0f;
    }
    // 38 is the last row's 22 px box plus 16 px below it; 50 is the height of a single row.
    const int height = flow.words.empty() ? 50 : static_cast<int>(y + 38.0f);
    flow.setBounds(flow.getX(), flow.getY(), a, height);
    // A flow that grew taller than the view needs the scroll bar, which
    // narrows the view: lay out once more against the narrower width.
    if (viewport.getMaximumVisibleWidth() != a)
        resized();
}

void LyricsPanel::paint(juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll(palette::colour(palette::gutter));
    g.setColour(palette::colour(palette::lineFaint));
    g.fillRect(0, 0, 1, getHeight());
    const juce::Rectangle<int> header(16, 0, w - 32, headerHeight);
    g.setColour(palette::colour(palette::ink));
    g.setFont(semiboldFont(13.0f));
    g.drawText("Words", header, juce::Justification::centredLeft, true);
    if (info.isNotEmpty())
    {
        g.setColour(palette::colour(palette::inkDim));
        g.setFont(monoFont(11.0f));
        g.drawText(info, header, juce::Justification::centredRight, true);
    }
    g.setColour(palette::colour(palette::lineFaint));
    g.fillRect(16, 41, w - 32, 1);
    // Drawn by the panel behind the viewport, this text shows through because the flow paints
    // nothing without words.
    if (flow.words.empty())
    {
        g.setColour(palette::colour(palette::inkMuted));
        g.setFont(sansFont(12.5f));
        g.drawFittedText(emptyText, 16, headerHeight, w - 32, 80, juce::Justification::centredLeft, 4, 1.0f);
    }
}
