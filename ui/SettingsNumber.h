#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace settingsui
{
/** A number changed by dragging (right or up raises it; vertical movement
    counts twice) or by the two small arrows in its right-hand 16 px, shown
    through `format`. Every value it produces is snapped to a tenth of `step`
    and lies in [minimum, maximum]; Shift makes both gestures finer. See
    SettingsSwitch.h for what every control shares. [[ message_thread ]] */
class Number : public juce::Component, public juce::SettableTooltipClient
{
public:
    Number();
    ~Number() override;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    /** The text shown for `v`: format(v), else one decimal. */
    juce::String textFor(double v) const;

    std::function<void(double)> onChange;
    std::function<juce::String(double)> format;
    double minimum = 0.0, maximum = 1.0;
    double step = 1.0;
    double value = 0.0;
    double dragStartValue = 0.0; ///< `value` when the mouse went down
    bool disabled = false;       ///< greyed out and deaf to the mouse
    bool dragged = false;        ///< the current press has turned into a drag

    static constexpr int arrowColumn = 16; ///< px at the right edge

private:
    /** Snaps, clamps, and stores and reports the result when it differs. */
    void propose(double candidate);
};
} // namespace settingsui
