#pragma once

// Mouse events made by hand for headless tests of components: a press, a
// drag or a release at a position (component coordinates) with its press
// position and modifiers, from the desktop's main mouse source. The
// component's handlers are called directly; nothing reaches a display.

#include <juce_gui_basics/juce_gui_basics.h>

namespace svtest
{
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> at, juce::Point<float> downAt,
                                juce::ModifierKeys mods = {}, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, 1, dragged);
}

/** A press and release at `at` (a click). */
inline void click(juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    c.mouseDown(mouseAt(c, at, at, mods));
    c.mouseUp(mouseAt(c, at, at, mods));
}

/** A press at `from`, a drag to `to` and the release there. */
inline void drag(juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {})
{
    c.mouseDown(mouseAt(c, from, from, mods));
    c.mouseDrag(mouseAt(c, to, from, mods, true));
    c.mouseUp(mouseAt(c, to, from, mods, true));
}
} // namespace svtest
