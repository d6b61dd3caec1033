#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Holds the place of a widget that is not built yet (the roll, the step
    panel, a header widget, a sheet ...): a real child of the window, named
    after what it stands for, that takes its region and its tooltip and
    draws nothing. Each is replaced by its own component as it is built. */
class Placeholder : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Placeholder(const juce::String& name) : juce::Component(name) {}
};
