#pragma once

// Headless helpers for the views' tests: mouse events made by hand, a
// component painted into an image, colours read back.

#include <juce_gui_basics/juce_gui_basics.h>

namespace viewtest
{
/** A mouse event at `p` (component coordinates) on `c`. */
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> p)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time(), p,
                            juce::Time(), 1, false);
}

/** The component painted at scale 1, opaque. */
inline juce::Image snapshot(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

inline juce::uint32 argb(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}
} // namespace viewtest
