#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*
    The window's tooltips: JUCE's tooltip window, giving a tip only for the
    component the pointer is over now. JUCE remembers the component under
    the pointer from the last mouse event; a window the window manager
    places after it appeared, or lays out again, under a pointer that does
    not move leaves that memory stale, and the tip of a control now far away
    (a drag chip's, the reset button's) floated in the middle of the roll of
    a freshly opened window.

    Threads: [[ message_thread ]].
*/
class WindowTooltips : public juce::TooltipWindow
{
public:
    /** Tips for the components of `parent`, shown after `delayMs` at rest. */
    WindowTooltips(juce::Component* parent, int delayMs);

    /** The point `screen` lies on `c` (on it or a child of it, not under
        another component). */
    static bool liesOn(juce::Component& c, juce::Point<float> screen);

    juce::String getTipFor(juce::Component& c) override;
};
