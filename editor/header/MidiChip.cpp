/*
 * Paints a two-zone chip and turns mouse events on it into either a menu or a drag of files out of
 * the window. A press in the arrow zone calls onMenu, while enough movement from a press on the
 * body gathers paths from makeFiles or makeFile and passes them to startDrag. The dragging flag
 * holds from just before that call until the drag ends or fails to start, and further drag events
 * are dropped meanwhile.
 */
#include "editor/header/MidiChip.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

MidiChip::MidiChip() : juce::Component("notes chip")
{
    // The false argument tells JUCE that the files may not be moved, so the receiver copies them.
    startDrag = [this](const juce::StringArray& files, std::function<void()> done) {
        return getPeer() != nullptr &&
               juce::DragAndDropContainer::performExternalDragDropOfFiles(files, false, this, std::move(done));
    };
}

void MidiChip::setLabel(const juce::String& text)
{
    if (text != label)
    {
        label = text;
        repaint();
    }
}

void MidiChip::paint(juce::Graphics& g)
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const auto bounds = getLocalBounds().toFloat();
    const bool enabled = isEnabled();

    if (!enabled)
    {
        g.setColour(palette::colour(palette::chip));
        g.fillRoundedRectangle(bounds, 4.0f);
        g.setColour(palette::colour(palette::lineFaint));
        g.drawRoundedRectangle(bounds.reduced(0.5f), 4.0f, 1.0f);
    }
    else
    {
        g.setColour(palette::colour(palette::ink));
        g.fillRoundedRectangle(bounds, 4.0f);
        if (isMouseOver(true))
        {
            const float mx = getMouseXYRelative().toFloat().x;
            // Only the zone under the pointer lights up: in a chip 120 px wide, x = 90 lights the
            // arrow and x = 89 the body. Clipping the full rounded shape keeps the inner edge
            // straight.
            const auto half = mx >= W - arrowWidth ? bounds.withLeft(W - arrowWidth) : bounds.withRight(W - arrowWidth);
            juce::Graphics::ScopedSaveState save(g);
            g.reduceClipRegion(half.toNearestInt());
            g.setColour(palette::colour(palette::inkHot));
            g.fillRoundedRectangle(bounds, 4.0f);
        }
        g.setColour(palette::colour(palette::midiChipHover));
        g.fillRect(W - arrowWidth, 7.0f, 1.0f, H - 14.0f);
    }

    g.setColour(enabled ? palette::colour(palette::midiChipGlyph) : palette::colour(palette::midiChipGlyphOff));
    const float t = H / 2.0f - 4.5f;
    for (const float x : { 12.0f, 16.0f })
        for (const float y : { t, t + 4.0f, t + 8.0f })
            g.fillEllipse(x - 1.0f, y - 1.0f, 2.0f, 2.0f);

    const auto text = palette::colour(enabled ? palette::ground : palette::inkOff);
    g.setColour(text);
    g.setFont(semiboldFont(13.0f));
    // The text box ends where the arrow zone starts: at width 120 it is 72 px wide, from 18 to 90.
    // The clamps keep a narrow chip from giving a negative width.
    g.drawText(label, juce::Rectangle<float>(18.0f, 0.0f, std::max(std::max(W - 18.0f, 0.0f) - 30.0f, 0.0f), H),
               juce::Justification::centred, true);

    juce::Path arrow;
    arrow.startNewSubPath(W - 18.5f, H / 2.0f - 1.75f);
    arrow.lineTo(W - 15.0f, H / 2.0f + 1.75f);
    arrow.lineTo(W - 11.5f, H / 2.0f - 1.75f);
    g.strokePath(arrow, juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void MidiChip::mouseDown(const juce::MouseEvent& e)
{
    if (isEnabled() && e.position.x >= static_cast<float>(getWidth() - arrowWidth) && onMenu)
        onMenu();
}

void MidiChip::mouseDrag(const juce::MouseEvent& e)
{
    if (dragging || !isEnabled() || (!makeFiles && !makeFile))
        return;
    if (juce::roundToInt(e.mouseDownPosition.x) >= getWidth() - arrowWidth)
        return; // a drag from the arrow drags nothing
    if (juce::roundToInt(e.position.getDistanceFrom(e.mouseDownPosition)) < 4)
        return;

    juce::StringArray files;
    // makeFiles wins even when its list is empty; makeFile is not tried then.
    if (makeFiles)
        files = makeFiles();
    else if (const auto file = makeFile(); file.existsAsFile())
        files.add(file.getFullPathName());
    if (files.isEmpty())
        return;

    // Set before the call, since a completion that ran inside startDrag would otherwise have its
    // reset overwritten.
    dragging = true;
    // The lambda's own copy of the shared pointer outlives the chip, so the flag can be read
    // before any member is touched.
    const bool started = startDrag(files, [this, alive = alive] {
        if (!*alive)
            return;
        dragging = false;
        if (onDragDone)
            onDragDone();
    });
    // A drag that never started never ends: waiting for its end would leave
    // the chip dead for good.
    if (!started)
        dragging = false;
}

void MidiChip::mouseMove(const juce::MouseEvent&)
{
    // The highlight depends on the pointer's x, so crossing the divider needs a repaint too.
    repaint();
}

void MidiChip::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void MidiChip::mouseExit(const juce::MouseEvent&)
{
    repaint();
}
