#include "sheets/ShortcutSheet.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t dim = palette::helpDim;       ///< black at 45 %, over the window
constexpr uint32_t shadow = palette::helpShadow; ///< the card's drop shadow
constexpr float maxCardWidth = 1000.0f;
constexpr float margin = 20.0f;     ///< the least room round the card on each side
constexpr float side = 22.0f;       ///< the card's inner margin left and right
constexpr float contentTop = 56.0f; ///< the guides' top below the card's top
constexpr float bottom = 18.0f;     ///< the room under the guides
constexpr float tabTop = 18.0f;
constexpr float tabHeight = 22.0f;

juce::Font tabFont()
{
    return semiboldFont(15.0f);
}
} // namespace

ShortcutSheet::ShortcutSheet() : ShortcutSheet(DawGuide::runningHost()) {}

ShortcutSheet::ShortcutSheet(const DawGuide::Host& host) : dawGuide(host)
{
    juce::Component* guides[tabCount] = { &stepGuide, &areaGuide, &dawGuide };
    for (int i = 0; i < tabCount; ++i)
    {
        auto& v = views[i];
        v.setScrollBarsShown(true, false, false, false);
        v.setScrollBarThickness(8);
        v.setViewedComponent(guides[i], false);
        addChildComponent(v);
    }
    views[0].setVisible(true);
    // Always on top, as the settings sheet: the user opened it to read it
    // whole, and what the window brings to the front after it opened would
    // lie over its text (the notice over the roll, which the window places
    // again each time it lays itself out; the notes card, kept over that
    // notice). Only the help card and the settings, shown after it, lie over
    // it.
    setAlwaysOnTop(true);
    dawGuide.onLayoutChanged = [this] {
        resized();
        repaint();
    };
    setVisible(false);
}

ShortcutSheet::~ShortcutSheet()
{
    for (auto& v : views)
        v.setViewedComponent(nullptr, false);
}

const char* ShortcutSheet::tabLabel(int i)
{
    static const char* const labels[tabCount] = { "Keys and moves", "Buttons", "In your DAW" };
    return labels[juce::jlimit(0, tabCount - 1, i)];
}

void ShortcutSheet::showTab(int i)
{
    tab = juce::jlimit(0, tabCount - 1, i);
    for (int k = 0; k < tabCount; ++k)
        views[k].setVisible(k == tab);
    resized();
    repaint();
}

void ShortcutSheet::showStepSection(int step)
{
    showTab(1);
    const auto& sections = ButtonGuide::areaSections();
    const auto& tops = areaGuide.getSectionTops();
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].id == step)
        {
            if (i < tops.size())
                views[1].setViewPosition(0, std::max(tops[i] - 4, 0));
            return;
        }
}

juce::Rectangle<float> ShortcutSheet::tabBounds(int i) const
{
    const float room = std::max(card.getWidth() - 2.0f * side, 0.0f);
    const auto font = tabFont();
    float x = card.getX() + side;
    float used = 0.0f;
    for (int k = 0; k <= i && k < tabCount; ++k)
    {
        const float label = font.getStringWidthFloat(tabLabel(k));
        if (k == i)
            return { x, card.getY() + tabTop, label + 8.0f, tabHeight };
        const float step = std::min(label + 30.0f, std::max(room - used, 0.0f));
        x += step;
        used += step;
    }
    return {};
}

void ShortcutSheet::resized()
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const float cw = std::min(w - 2.0f * margin, maxCardWidth);
    const int content = static_cast<int>(cw) - 54;
    const int heights[tabCount] = { stepGuide.layout(content), areaGuide.layout(content), dawGuide.layout(content) };
    const float ch = std::min(static_cast<float>(heights[tab]) + contentTop + bottom, h - 2.0f * margin);
    card = { w / 2.0f - cw / 2.0f, h / 2.0f - ch / 2.0f, cw, ch };
    const auto viewBounds =
        juce::Rectangle<float>(card.getX() + side, card.getY() + contentTop, std::max(cw - 2.0f * side, 0.0f),
                               std::max(ch - contentTop - bottom, 0.0f))
            .toNearestInt();
    for (auto& v : views)
        v.setBounds(viewBounds);
}

void ShortcutSheet::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(dim));
    juce::DropShadow(juce::Colour(shadow), 14, { 0, 6 }).drawForRectangle(g, card.toNearestInt());
    g.setColour(palette::colour(palette::raised));
    g.fillRoundedRectangle(card, 8.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(card.reduced(0.5f), 8.0f, 1.0f);

    g.setFont(tabFont());
    for (int i = 0; i < tabCount; ++i)
    {
        const auto r = tabBounds(i);
        g.setColour(palette::colour(i == tab ? palette::ink : palette::inkMuted));
        g.drawText(tabLabel(i), r, juce::Justification::centredLeft, true);
        if (i == tab)
        {
            g.setColour(palette::colour(palette::ink));
            g.fillRect(r.getX(), r.getY() + 24.0f, r.getWidth() - 8.0f, 2.0f);
        }
    }

    g.setFont(sansFont(11.5f));
    g.setColour(palette::colour(palette::inkDim));
    g.drawText("Esc, ? or a click outside to close",
               juce::Rectangle<float>(card.getX() + side, card.getY() + tabTop,
                                      std::max(card.getWidth() - 2.0f * side, 0.0f),
                                      std::min(std::max(card.getHeight() - 36.0f, 0.0f), tabHeight)),
               juce::Justification::centredRight, true);
}

void ShortcutSheet::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.position;
    for (int i = 0; i < tabCount; ++i)
        if (tabBounds(i).contains(p))
        {
            showTab(i);
            return;
        }
    if (card.contains(p))
        return;
    if (onClose)
        onClose();
}

void ShortcutSheet::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The guides take no mouse (a click on them is the card's), so the wheel
    // over them comes here rather than through their view: anywhere on the
    // card it scrolls the shown tab's view. (The DAW guide's links take the
    // mouse: the wheel over them reaches its view by way of its parents.)
    if (card.contains(e.position))
        views[tab].useMouseWheelMoveIfNeeded(e.getEventRelativeTo(&views[tab]), wheel);
}
