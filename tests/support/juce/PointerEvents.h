#pragma once

// Synthesised pointer events for headless component tests: an event at a
// position in the component's own coordinates, with the modifiers and the
// click count given, called straight on the component's handler.

#include <juce_gui_basics/juce_gui_basics.h>

namespace pointer
{
inline juce::MouseEvent at(juce::Component& c, float x, float y, juce::ModifierKeys mods = {}, int clicks = 1,
                           juce::Point<float> downAt = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p(x, y);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &c, &c, now, downAt.x < 0.0f ? p : downAt, now, clicks, false);
}

/** Press, drags to each x in turn (same y), release: a whole gesture. */
inline void drag(juce::Component& c, float x, float y, std::initializer_list<float> toX, juce::ModifierKeys mods = {})
{
    c.mouseDown(at(c, x, y, mods));
    float last = x;
    for (const float to : toX)
    {
        c.mouseDrag(at(c, to, y, mods.withFlags(juce::ModifierKeys::leftButtonModifier), 1, { x, y }));
        last = to;
    }
    c.mouseUp(at(c, last, y, mods, 1, { x, y }));
}

inline juce::ModifierKeys shift()
{
    return juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
}
} // namespace pointer
