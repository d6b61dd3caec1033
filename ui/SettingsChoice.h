#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace settingsui
{
/** A row of segments of which exactly one is selected. With n items each
    segment is width / max(n, 1) wide. See SettingsSwitch.h for what every
    control shares. [[ message_thread ]] */
class Choice : public juce::Component, public juce::SettableTooltipClient
{
public:
    Choice();
    ~Choice() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent&) override;
    /** A release on a segment other than the selected one selects it and
        reports its index; elsewhere nothing changes. */
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    /** The segment holding `p` (inside the 20-px band), or -1. */
    int segmentAt(juce::Point<float> p) const;

    std::function<void(int)> onChange;
    juce::StringArray items;
    int selected = 0;

private:
    float segmentWidth() const;
    juce::Point<float> mouseAt { -1.0f, -1.0f }; ///< last position seen while over, for the hover colour
};
} // namespace settingsui
