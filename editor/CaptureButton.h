#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The capture button of the bottom row (a DAW only): a chip with the
    recording light, the captured time and the label "Capture". Its toggle
    state is the shown track's capture flag (a click flips it before the
    click is reported). The window's timer sets the three values below.
    [[ message_thread ]] */
class CaptureButton : public juce::Button
{
public:
    CaptureButton();

    bool recording = false; ///< capture is on and the DAW plays: sound is kept now
    double seconds = 0.0;   ///< what was captured so far, s
    float pulse = 1.0f;     ///< the light's halo, 0..1

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};
