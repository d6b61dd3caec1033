#pragma once

// The update card's main button: a light rounded chip with dark text.
//
// Threads: [[ message_thread ]].

#include <juce_gui_basics/juce_gui_basics.h>

class PrimaryButton : public juce::Button
{
public:
    PrimaryButton() : juce::Button({}) {}

    /** The fill for the button's state: grey 238, 255 under the pointer,
        each channel × 0.9090909 (truncated) while pressed; alpha 0xff when
        the button and its parents are enabled, else 0x73. */
    static juce::Colour fillFor(bool highlighted, bool down, bool enabled);

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};
