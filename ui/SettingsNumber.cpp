/*
 * Turns drags and arrow clicks into candidate values and sends both through propose, which snaps,
 * clamps, stores and reports. A press records the starting value and clears `dragged`; the drag
 * sets that flag once it has moved far enough, and the release reads it to tell a click from a
 * drag.
 */
#include "ui/SettingsNumber.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/SettingsSwitch.h"

#include <cmath>

namespace settingsui
{
Number::Number()
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

Number::~Number() = default;

void Number::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void Number::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void Number::propose(double candidate)
{
    // Snapped to a tenth of the step (halves away from zero), so a value
    // reached by tenths never drifts off the step's grid.
    const double tenth = step * 0.1;
    // With step 1, 3.27 becomes round(32.7) = 33 tenths, so 3.3. A step of 0 skips the snapping
    // and its division by zero. Clamping comes last, so a limit that lies off the grid can still
    // be reached.
    double v = tenth > 0.0 ? step * std::round(candidate / tenth) * 0.1 : candidate;
    v = std::clamp(v, minimum, maximum);
    if (v == value)
        return;
    value = v;
    repaint();
    if (onChange)
        onChange(value);
}

void Number::mouseDown(const juce::MouseEvent&)
{
    dragStartValue = value;
    dragged = false;
}

void Number::mouseDrag(const juce::MouseEvent& e)
{
    if (disabled)
        return;
    // Whole pixels, halves to even (the default rounding mode).
    const auto dx = static_cast<int>(std::nearbyint(e.position.x - e.mouseDownPosition.x));
    const auto dy = static_cast<int>(std::nearbyint(e.position.y - e.mouseDownPosition.y));
    // Screen y grows downwards, so dy is subtracted to make upward movement raise the value.
    // Moving 5 right and 3 up gives 5 / 2 + 3 = 5, the half truncated.
    const int d = dx / 2 - dy;
    if (!dragged)
    {
        // Small jitter leaves the press a click. Once `dragged` is set this test no longer
        // applies, so a drag can return to its start.
        if (std::abs(d) <= 1)
            return;
        dragged = true;
    }
    const double k = e.mods.isShiftDown() ? 0.1 : 0.5;
    // Counted from the value at the press, not the current one, so rounding and clamping do not
    // build up: d = 5 at step 1 adds 2.5, or 0.5 with Shift.
    propose(dragStartValue + d * step * k);
}

void Number::mouseUp(const juce::MouseEvent& e)
{
    if (disabled || dragged || e.position.x <= static_cast<float>(getWidth() - arrowColumn))
        return;
    // The upper half of the control steps up, the lower half down.
    const double s = e.position.y < static_cast<float>(getHeight()) / 2.0f ? 1.0 : -1.0;
    const double k = e.mods.isShiftDown() ? 0.1 : 1.0;
    propose(value + s * step * k);
}

juce::String Number::textFor(double v) const
{
    return format ? format(v) : juce::String(v, 1);
}

void Number::paint(juce::Graphics& g)
{
    const float top = bodyTop(getHeight());
    const auto w = static_cast<float>(getWidth());
    paintFieldBody(g, w, top,
                   isMouseOver() && !disabled ? palette::colour(palette::edgeHot) : palette::colour(palette::edge));
    g.setColour(palette::colour(palette::edge));
    g.fillRect(w - 16.0f, top + 3.0f, 1.0f, 14.0f);

    const juce::Colour ink(disabled ? palette::inkOff : palette::inkMuted);
    juce::Path arrows;
    arrows.addTriangle(w - 11.0f, top + 8.5f, w - 5.0f, top + 8.5f, w - 8.0f, top + 5.0f);
    arrows.addTriangle(w - 11.0f, top + 11.5f, w - 5.0f, top + 11.5f, w - 8.0f, top + 15.0f);
    g.setColour(ink);
    g.fillPath(arrows);

    g.setColour(palette::colour(disabled ? palette::inkOff : palette::ink));
    g.setFont(monoFont(11.0f));
    g.drawText(textFor(value),
               juce::Rectangle<float>(8.0f, top, std::max(std::max(w - 16.0f, 0.0f) - 16.0f, 0.0f), 20.0f),
               juce::Justification::centredRight, true);
}
} // namespace settingsui
