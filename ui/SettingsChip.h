#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace settingsui
{
/** A clickable chip of the settings sheet: drawn as a field with a drop-down
    arrow when it opens a menu (`menuStyle`), else as a button. It keeps no
    pressed state. See SettingsSwitch.h for what every control shares.
    [[ message_thread ]] */
class Chip : public juce::Component, public juce::SettableTooltipClient
{
public:
    Chip();
    ~Chip() override;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    /** A release inside calls onClick. */
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    std::function<void()> onClick;
    bool danger = false; ///< button style: the text turns red under the mouse
    juce::String text;
    bool menuStyle = false;
};
} // namespace settingsui
