#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*
    The small controls of the settings sheet (namespace settingsui). Each is
    drawn entirely by its own paint in the sheet's dark palette, knows
    nothing of settings and reports a change made by the user through one
    function its owner fills. The owner sets their state by writing their
    fields and repainting; a change made that way is never reported back.

    Shared traits: the visible body is 20 px high across the full width,
    centred vertically (its top at (height - 20) / 2); no keyboard focus, no
    keys; any mouse button works.

    Threads: [[ message_thread ]] throughout.
*/
namespace settingsui
{
/** The body every control but the switch stands on: a field with corner 3,
    an outline of `outline` and a one-pixel inner shadow. */
void paintFieldBody(juce::Graphics& g, float width, float top, juce::Colour outline);

/** The top of the 20-px body in a control `height` px high. */
inline float bodyTop(int height)
{
    return static_cast<float>(height - 20) / 2.0f;
}

/** An on/off switch: a lamp and the words "ON"/"OFF" on a 54-px body. */
class Switch : public juce::Component, public juce::SettableTooltipClient
{
public:
    Switch();
    ~Switch() override;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    /** A release inside flips `on` and reports it; outside changes nothing. */
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    std::function<void(bool)> onChange; ///< told the new state after each toggle
    bool on = false;

    static constexpr float bodyWidth = 54.0f;
};
} // namespace settingsui
