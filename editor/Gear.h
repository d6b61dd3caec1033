#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace settingsui
{
/** The header's gear: a sixteen-sector cog with a hole, lit while the
    pointer is over it or the settings sheet is open; a release inside it
    tells `onClick`. [[ message_thread ]] */
class Gear : public juce::Component, public juce::SettableTooltipClient
{
public:
    Gear();

    std::function<void()> onClick;
    /** The settings sheet is shown (the window sets it). */
    bool open = false;

    /** The cog's outline and hole around (cx, cy), filled even-odd. */
    static juce::Path shape(float cx, float cy);

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
};
} // namespace settingsui
