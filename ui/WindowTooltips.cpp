#include "ui/WindowTooltips.h"

WindowTooltips::WindowTooltips(juce::Component* parent, int delayMs) : juce::TooltipWindow(parent, delayMs)
{
    // A tip is read, not pressed; and it must never count as the component
    // under the pointer, or its own tip would go.
    setInterceptsMouseClicks(false, false);
}

bool WindowTooltips::liesOn(juce::Component& c, juce::Point<float> screen)
{
    auto* top = c.getTopLevelComponent();
    auto* under = top->getComponentAt(top->getLocalPoint(nullptr, screen).roundToInt());
    return under == &c || c.isParentOf(under);
}

juce::String WindowTooltips::getTipFor(juce::Component& c)
{
    if (!liesOn(c, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition()))
        return {};
    return juce::TooltipWindow::getTipFor(c);
}
