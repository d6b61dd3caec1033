/*
 * Draws buttons, popup menus and tooltips in the palette's colours, with fades that are driven by
 * painting. The button methods hand animate() the amount that the button's state calls for and
 * draw with the value it returns; timerCallback() moves the stored values on and repaints their
 * components, which leads back to the button methods. The two sides share the entry list, the time
 * of the last step and the running state of the timer. Menu and tooltip sizes are worked out apart
 * from their drawing, so the margins in the measuring and drawing methods have to agree.
 */
#include "ui/ChipLook.h"

#include "ui/Fonts.h"
#include "ui/MenuMark.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int animationHz = 120;
constexpr double timeConstantMs = 45.0; // hover and toggle fades reach their target in about 0.2 s
// A full fade from 0 to 1 comes this close after 45 × ln 100, about 207 ms.
constexpr float snapDistance = 0.01f;
constexpr float chipCorner = 4.0f;

juce::Path chipPath(int connectedEdges, float x, float y, float w, float h)
{
    const bool left = (connectedEdges & juce::Button::ConnectedOnLeft) != 0;
    const bool right = (connectedEdges & juce::Button::ConnectedOnRight) != 0;
    juce::Path p;
    // The four flags say which corners curve, in the order top left, top right, bottom left,
    // bottom right.
    p.addRoundedRectangle(x, y, w, h, chipCorner, chipCorner, !left, !right, !left, !right);
    return p;
}

// getTooltipBounds() measures with this and drawTooltip() draws with it, so font and word wrap are
// the same in both.
juce::TextLayout tooltipLayout(const juce::String& text, float maxWidth)
{
    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);
    s.setWordWrap(juce::AttributedString::byWord);
    s.append(text, sansFont(12.0f), palette::colour(palette::inkSoft));
    juce::TextLayout layout;
    layout.createLayout(s, maxWidth);
    return layout;
}
} // namespace

ChipLook::ChipLook(Clock clock)
    : juce::LookAndFeel_V4(juce::LookAndFeel_V4::getDarkColourScheme()),
      now(clock ? std::move(clock) : Clock([] { return juce::Time::getMillisecondCounterHiRes(); }))
{}

ChipLook::~ChipLook()
{
    // Stopped while the object is still whole, so that no tick can reach members already
    // destroyed.
    stopTimer();
}

// Looks the pair up by a linear search. A changed target is recorded, but the value returned is
// still the old one: a button just hovered paints with 0 once more, and the following ticks raise
// it.
float ChipLook::animate(juce::Component& c, int key, float target)
{
    for (auto& e : entries)
    {
        // The pointer of a destroyed component reads as null and matches nothing, so a new
        // component at the same address does not inherit the old one's values.
        if (e.component.getComponent() != &c || e.key != key)
            continue;
        if (e.target != target)
        {
            e.target = target;
            if (!isTimerRunning())
            {
                // Without this the first step would count all the time the timer stood idle and
                // jump almost to the target. A running timer keeps its lastStepMs, as the time
                // since its last step is still to be applied.
                lastStepMs = now();
                // Integer division makes this 8 ms. The step is computed from the clock, so late
                // or uneven ticks do not change the speed of the fade.
                startTimer(1000 / animationHz);
            }
        }
        return e.current;
    }
    entries.push_back({ juce::Component::SafePointer<juce::Component>(&c), key, target, target });
    return target;
}

void ChipLook::timerCallback()
{
    const double t = now();
    // k is the share of the remaining distance that is left after this step. For 8 ms it is exp(-8
    // / 45), about 0.84, so a fade from 0 to 1 goes to 0.16, then to 0.30.
    const float k = static_cast<float>(std::exp(-(t - lastStepMs) / timeConstantMs));
    lastStepMs = t;

    // Has to come before the loop below, which calls repaint() through the pointers without a null
    // check.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry& e) { return e.component.getComponent() == nullptr; }),
                  entries.end());
    if (entries.empty())
    {
        stopTimer();
        return;
    }

    bool unsettled = false;
    for (auto& e : entries)
    {
        if (e.current == e.target)
            continue;
        e.current += (e.target - e.current) * (1.0f - k);
        // The exponential only creeps towards its target; the snap makes the two exactly equal,
        // which is what lets the timer stop.
        if (std::abs(e.target - e.current) < snapDistance)
            e.current = e.target;
        // Comes after the snap, so the step that settles a value is painted too.
        e.component->repaint();
        unsettled = unsettled || e.current != e.target;
    }
    if (!unsettled)
        stopTimer();
}

void ChipLook::drawShape(juce::Graphics& g, int connectedEdges, float x, float y, float w, float h, float hover)
{
    if (hover > 0.0f)
    {
        g.setColour(palette::alpha(palette::chipHover, 0.7f * hover));
        g.fillPath(chipPath(connectedEdges, x, y, w, h));
    }
    if (connectedEdges != 0)
    {
        g.setColour(palette::colour(palette::line));
        // The half pixel inset keeps a 1 px stroke on whole pixels and inside the area: at width
        // 40 its centre line runs from 0.5 to 39.5. The lower bound of 0 guards chips less than 1
        // px in size.
        g.strokePath(chipPath(connectedEdges, x + 0.5f, y + 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f)),
                     juce::PathStrokeType(1.0f));
    }
}

void ChipLook::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                    bool shouldDrawButtonAsHighlighted, bool)
{
    const bool enabled = button.isEnabled();
    // A disabled button aims for 0, so one disabled under the pointer fades out instead of staying
    // lit.
    const float hover = animate(button, 1, shouldDrawButtonAsHighlighted && enabled ? 1.0f : 0.0f);
    const auto w = static_cast<float>(button.getWidth());
    const auto h = static_cast<float>(button.getHeight());
    drawShape(g, button.getConnectedEdgeFlags(), 0.0f, 0.0f, w, h, hover);

    // DialogLook::dress() sets this property on text buttons. Where it is unset, the empty var
    // converts to false and no border is drawn.
    if (static_cast<bool>(button.getProperties()["outlined"]))
    {
        g.setColour(enabled ? palette::colour(palette::line) : palette::colour(palette::chipEdgeOff));
        g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), chipCorner, 1.0f);
    }
}

void ChipLook::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool enabled = button.isEnabled();
    const bool toggles = button.getClickingTogglesState();
    // Buttons that do not toggle never ask for key 0, so they get no entry for it and no
    // underline.
    const float amount = toggles ? animate(button, 0, button.getToggleState() ? 1.0f : 0.0f) : 0.0f;

    juce::Colour text;
    if (!enabled)
        text = palette::colour(palette::inkOff);
    else if (!toggles)
        text = palette::colour(palette::ink);
    else
        text = palette::colour(palette::inkDim).interpolatedWith(palette::colour(palette::ink), amount);

    const auto font = mediumFont(13.0f);
    g.setFont(font);
    g.setColour(text);
    if (menumark::has(button.getButtonText())) // (the typefaces have no glyph for the mark)
        menumark::drawCentred(g, button.getButtonText(), font, button.getLocalBounds().toFloat());
    else
        g.drawText(button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);

    if (toggles && amount > 0.0f)
    {
        // The underline is as wide as the text and centred with it: text 50 px wide in a button of
        // 80 starts at 15. At height 28 it covers y 24 to 26, and it fades in with the toggle
        // amount.
        const float textWidth = font.getStringWidthFloat(button.getButtonText());
        const float x = (static_cast<float>(button.getWidth()) - textWidth) * 0.5f;
        const float y = static_cast<float>(button.getHeight()) * 0.5f + 10.0f;
        g.setColour(palette::alpha(palette::accent, amount));
        g.fillRoundedRectangle(x, y, textWidth, 2.0f, 1.0f);
    }
}

void ChipLook::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    g.setColour(palette::colour(palette::raised));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 4.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), 4.0f, 1.0f);
}

void ChipLook::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                 bool isHighlighted, bool isTicked, bool, const juce::String& text, const juce::String&,
                                 const juce::Drawable*, const juce::Colour*)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (isSeparator)
    {
        g.setColour(palette::colour(palette::line));
        // In a separator of the ideal height 9 the line falls on row 4, the exact middle.
        g.fillRect(x + 8, y + (h - 1) / 2, std::max(w - 16, 0), 1);
        return;
    }

    // The highlight is inset by 1 px above and below, so neighbouring rows stay 2 px apart.
    const juce::Rectangle<int> r(x + 3, y + 1, std::max(w - 6, 0), std::max(h - 2, 0));
    if (isActive && isHighlighted)
    {
        g.setColour(palette::colour(palette::raisedHot));
        g.fillRoundedRectangle(r.toFloat(), 3.0f);
    }

    // The tick's column is 26 px, or the whole row if that is narrower. It is kept free on
    // unticked items too, so that all texts line up.
    const int c = std::min(r.getWidth(), 26);
    if (isTicked)
    {
        const float cx = static_cast<float>(r.getX()) + static_cast<float>(c - 10) / 2.0f;
        const float cy = static_cast<float>(r.getY()) + static_cast<float>(r.getHeight() - 10) / 2.0f;
        juce::Path tick;
        tick.startNewSubPath(cx + 1.0f, cy + 5.0f);
        tick.lineTo(cx + 4.0f, cy + 8.5f);
        tick.lineTo(cx + 9.5f, cy + 1.5f);
        g.setColour(palette::colour(palette::ink));
        g.strokePath(tick, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setFont(sansFont(13.0f));
    g.setColour(palette::colour(!isActive ? palette::inkOff : isHighlighted ? palette::inkHot : palette::inkSoft));
    g.drawText(text, juce::Rectangle<int>(r.getX() + c, r.getY(), std::max(r.getWidth() - c - 12, 0), r.getHeight()),
               juce::Justification::centredLeft, true);
}

void ChipLook::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                          const juce::String& sectionName)
{
    g.setFont(mediumFont(11.0f).withExtraKerningFactor(0.04f));
    g.setColour(palette::colour(palette::inkOff));
    // 29 is the row inset of 3 plus the tick's column of 26 in drawPopupMenuItem(), which puts the
    // header flush with the item texts.
    g.drawText(sectionName.toUpperCase(),
               juce::Rectangle<int>(area.getX() + 29, area.getY() + 4, std::max(area.getWidth() - 29, 0),
                                    std::max(area.getHeight() - 4, 0)),
               juce::Justification::centredLeft, true);
}

juce::Font ChipLook::getPopupMenuFont()
{
    return sansFont(13.0f);
}

void ChipLook::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int, int& idealWidth,
                                         int& idealHeight)
{
    idealHeight = isSeparator ? 9 : 28;
    // Drawing an item takes 44 of these 50 px: 3 on each side, 26 for the tick and 12 on the
    // right. The other 6 cover the fraction cut off by the cast, so the text is not shortened with
    // an ellipsis.
    idealWidth = static_cast<int>(sansFont(13.0f).getStringWidthFloat(text)) + 50;
}

int ChipLook::getPopupMenuBorderSize()
{
    return 5;
}

juce::Rectangle<int> ChipLook::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout(tipText, 300.0f);
    // The extra 20 and 14 are the margins of 10 and 7 px on each side that drawTooltip() takes off
    // again. Rounding up keeps the text from wrapping earlier when drawn than when measured.
    const int w = static_cast<int>(std::ceil(layout.getWidth())) + 20;
    const int h = static_cast<int>(std::ceil(layout.getHeight())) + 14;

    // The lower bounds are applied last, so they win over the upper ones when
    // the parent area is too small for the tip.
    const int left = parentArea.getX() + 4;
    // Starts 12 px right of the pointer and is pushed back at the right edge: with a parent 800
    // wide, a tip of 200 and the pointer at 700, 712 becomes 596.
    int x = screenPos.x + 12;
    x = std::min(x, std::max(left, parentArea.getRight() - w - 4));
    x = std::max(x, left);

    // Goes below the pointer, or above it where there is no room. With the parent's bottom at 600,
    // a tip 30 high and the pointer at 580, 600 + 30 passes 596, so y becomes 540.
    int y = screenPos.y + 20;
    if (y + h > parentArea.getBottom() - 4)
        y = screenPos.y - h - 10;
    y = std::min(y, parentArea.getBottom() - h - 4);
    y = std::max(y, parentArea.getY() + 4);
    return { x, y, w, h };
}

void ChipLook::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    g.setColour(palette::colour(palette::raised));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 5.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), 5.0f, 1.0f);
    tooltipLayout(text, w - 20.0f)
        .draw(g, juce::Rectangle<float>(10.0f, 7.0f, std::max(w - 20.0f, 0.0f), std::max(h - 14.0f, 0.0f)));
}

void ChipLook::drawCornerResizer(juce::Graphics&, int, int, bool, bool)
{
    // The window's resize corner is invisible.
}
