/*
 * Draws the row of track tabs with the buttons at its right end, and turns clicks into callbacks.
 * set stores the contents and fits the names, layOut derives the areas from them and the
 * component's size, and painting and hit testing both read those areas. The names, tab areas and
 * state widths run parallel to held.tabs and are indexed together, so a change to one must reach
 * the others. A click leaves the held contents as they are; a new state shows once it comes in
 * through set.
 */
#include "editor/tracks/TrackTabs.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
float textWidth(const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat(text);
}

/** The widest a tab's name or the behind button's label is drawn: a longer
    one is shortened, its start and end kept, so a long name neither runs
    across the buttons nor hides the other tabs. */
constexpr float maxNamePx = 200.0f;
constexpr float maxLabelPx = 240.0f;

// Fitting, measuring and drawing a name all take their font from here; a different one in any of
// them would make the text miss its tab's width.
juce::Font nameFont()
{
    return mediumFont(12.0f);
}

// Both layOut, which sizes the button, and paint take the label from here, so the area fits the
// text drawn. The font must stay the one those two use.
juce::String behindLabel(const TrackTabs::Contents& c)
{
    if (c.footer.isNotEmpty())
        return fittedText(sansFont(11.5f), c.footer, maxLabelPx);
    return c.behind ? "Other tracks shown" : "Other tracks hidden";
}

// The text for on is longer, so switching solo widens the button to the left and moves the Mix
// button with it.
juce::String soloLabel(bool on)
{
    return on ? "Solo on: the others are quiet" : "Solo";
}

void drawOffButton(juce::Graphics& g, juce::Rectangle<int> r, const juce::String& label, bool hovered)
{
    const auto rf = r.toFloat();
    if (hovered)
    {
        g.setColour(palette::colour(palette::chipHover));
        g.fillRoundedRectangle(rf, 4.0f);
    }
    g.setColour(palette::colour(palette::line));
    // The half pixel inset puts the 1 px outline wholly inside the area instead of astride its
    // edge.
    g.drawRoundedRectangle(rf.reduced(0.5f), 4.0f, 1.0f);
    g.setColour(palette::colour(palette::inkMuted));
    g.setFont(sansFont(11.5f));
    g.drawText(label, r, juce::Justification::centred, false);
}
} // namespace

TrackTabs::TrackTabs()
{
    setName("track tabs");
    // With the next call, this keeps a click on the row from taking the keyboard focus from the
    // component that has it.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

TrackTabs::~TrackTabs() = default;

bool TrackTabs::set(Contents contents)
{
    if (contents == held)
        return false;
    held = std::move(contents);
    // (Fitted once per change, not at every paint: a name is walked whole.)
    names.clear();
    for (const auto& tab : held.tabs)
        names.push_back(fittedText(nameFont(), tab.name, maxNamePx));
    // Must follow the refill of names, as it measures names[i] for each held tab.
    layOut();
    repaint();
    return true;
}

void TrackTabs::layOut()
{
    const int w = getWidth(), h = getHeight();
    tabRects.clear();
    stateWidths.clear();
    int x = 16;
    for (size_t i = 0; i < held.tabs.size(); ++i)
    {
        const auto& tab = held.tabs[i];
        const int s = tab.state.isEmpty() ? 0 : static_cast<int>(textWidth(sansFont(10.5f), tab.state)) + 8;
        // A name 60.4 px wide with a state of 40.7 px gives s = 48 and a width of 60 + 48 + 26 =
        // 134: the first tab runs from 16 to 150 and the next starts at 154.
        const int width = static_cast<int>(textWidth(nameFont(), names[i])) + s + 26;
        tabRects.emplace_back(x, 4, width, h - 9);
        stateWidths.push_back(s);
        x += width + 4;
    }
    // The buttons are placed from the right edge leftwards, each from its neighbour's left side.
    // At w = 800 with a 100 px label the behind button runs from 654 to 784, and a 30 px solo
    // label then gives 594 to 646, 8 px clear of it.
    const int m = static_cast<int>(textWidth(sansFont(11.5f), behindLabel(held)));
    behindRect = { w - m - 46, 4, m + 30, h - 9 };
    const int n = static_cast<int>(textWidth(sansFont(11.5f), soloLabel(held.solo)));
    soloRect = { behindRect.getX() - n - 30, 4, n + 22, h - 9 };
    // Outside file mode the area is emptied, so one left from earlier contents can't take clicks.
    if (held.fileMode)
    {
        const int mw = static_cast<int>(textWidth(sansFont(11.5f), "Mix")) + 22;
        mixRect = { soloRect.getX() - 8 - mw, 4, mw, h - 9 };
    }
    else
        mixRect = {};
}

void TrackTabs::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll(palette::colour(palette::gutter));
    g.setColour(palette::colour(palette::lineFaint));
    g.fillRect(0, h - 1, w, 1);
    // Refills the areas so that the loop below indexes lists matching held.tabs at the current
    // size.
    layOut();

    for (size_t i = 0; i < held.tabs.size(); ++i)
    {
        const auto& tab = held.tabs[i];
        const auto r = tabRects[i];
        const int s = stateWidths[i];
        // The null test matters when held.shown is null too: without it, the tab of a track that
        // did not open would be drawn as the shown one.
        const bool shown = tab.track != nullptr && tab.track == held.shown;
        const bool hovered = !shown && hover == static_cast<int>(i);
        if (shown || hovered)
        {
            g.setColour(palette::colour(shown ? palette::raisedHot : palette::chipHover));
            g.fillRoundedRectangle(r.toFloat(), 4.0f);
        }
        if (shown)
        {
            g.setColour(palette::colour(palette::ink));
            g.fillRect(r.getX() + 10, r.getBottom() - 2, r.getWidth() - 20, 2);
        }
        g.setFont(nameFont());
        g.setColour(palette::colour(shown ? palette::ink : hovered ? palette::inkSoft : palette::inkMuted));
        g.drawText(names[i], r.withTrimmedRight(s), juce::Justification::centred, true);
        if (s > 0)
        {
            g.setFont(sansFont(10.5f));
            g.setColour(palette::colour(palette::inkDim));
            // With s = 48 and a tab ending at 150, the state runs from 94 to 140.
            g.drawText(tab.state, r.getRight() - s - 8, r.getY(), s - 2, r.getHeight(),
                       juce::Justification::centredLeft, false);
        }
    }

    // The behind button.
    {
        const auto r = behindRect;
        if (hover == behindButton)
        {
            g.setColour(palette::colour(palette::chipHover));
            g.fillRoundedRectangle(r.toFloat(), 4.0f);
        }
        const juce::Rectangle<float> box(static_cast<float>(r.getX() + 10), r.toFloat().getCentreY() - 4.0f, 8.0f,
                                         8.0f);
        if (held.behind)
        {
            g.setColour(palette::colour(palette::behindMark));
            g.fillRoundedRectangle(box, 2.0f);
        }
        else
        {
            g.setColour(palette::colour(palette::inkOff));
            g.drawRoundedRectangle(box, 2.0f, 1.0f);
        }
        g.setFont(sansFont(11.5f));
        g.setColour(palette::colour(held.behind ? palette::inkSoft : palette::inkDim));
        // The label starts 24 px in, past the 8 px box that begins at 10. The 30 px layOut adds to
        // the text width are these 24 and 6 at the right.
        g.drawText(behindLabel(held), r.withTrimmedLeft(24), juce::Justification::centredLeft, false);
    }

    // Solo.
    if (held.solo)
    {
        g.setColour(palette::colour(palette::ink));
        g.fillRoundedRectangle(soloRect.toFloat(), 4.0f);
        g.setColour(palette::colour(palette::ground));
        g.setFont(sansFont(11.5f));
        g.drawText(soloLabel(true), soloRect, juce::Justification::centred, false);
    }
    else
        drawOffButton(g, soloRect, soloLabel(false), hover == soloButton);

    if (held.fileMode)
        drawOffButton(g, mixRect, "Mix", hover == mixButton);
}

void TrackTabs::resized()
{
    // Clicks between a resize and the next paint hit what will be drawn.
    layOut();
}

// One int carries a tab's index, a button's id or nothing; ids from 1000 up stay apart from the
// indexes of up to 1000 tabs.
int TrackTabs::itemAt(juce::Point<int> p) const
{
    for (size_t i = 0; i < tabRects.size(); ++i)
        if (tabRects[i].contains(p))
            return static_cast<int>(i);
    if (behindRect.contains(p))
        return behindButton;
    if (soloRect.contains(p))
        return soloButton;
    if (!mixRect.isEmpty() && mixRect.contains(p))
        return mixButton;
    return nothing;
}

void TrackTabs::mouseMove(const juce::MouseEvent& e)
{
    const int item = itemAt(e.getPosition());
    // Mouse moves come in streams, so the row is repainted only when the item under the pointer
    // changes.
    if (item != hover)
    {
        hover = item;
        repaint();
    }
}

void TrackTabs::mouseExit(const juce::MouseEvent&)
{
    hover = nothing;
    repaint();
}

void TrackTabs::mouseDown(const juce::MouseEvent& e)
{
    // The buttons before the tabs: with many tracks the tabs run on under
    // the buttons drawn over them, and a click on a button it shows must
    // reach that button, not the tab beneath.
    const auto p = e.getPosition();
    if (behindRect.contains(p))
    {
        // Passes the state asked for, not the present one; held.behind stays until set brings new
        // contents.
        if (onBehindMenu)
            onBehindMenu(!held.behind);
        return;
    }
    if (soloRect.contains(p))
    {
        if (onSolo)
            onSolo(!held.solo);
        return;
    }
    if (!mixRect.isEmpty() && mixRect.contains(p))
    {
        // The area is in this component's own coordinates, so a receiver placing something
        // elsewhere has to convert it.
        if (onMixPanel)
            onMixPanel(mixRect);
        return;
    }
    const int item = itemAt(p);
    // Drops a click on empty space, where itemAt gives -1, before the index is used on held.tabs.
    if (item >= 0 && item < static_cast<int>(held.tabs.size()))
    {
        const auto& tab = held.tabs[static_cast<size_t>(item)];
        auto* track = tab.track;
        if (track == nullptr)
        {
            // A kept track that did not open: its tab tells why.
            if (onHeldTab)
                onHeldTab(tab.heldPath);
            return;
        }
        // JUCE counts Ctrl-click as a popup click only on macOS; the second test brings it to the
        // other platforms. The menu also opens on the shown tab, where a plain click does nothing.
        if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        {
            if (onTabMenu)
                onTabMenu(track);
        }
        else if (track != held.shown && onSelect)
            onSelect(track);
    }
}
