#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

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

    /** The whole second the button shows for `seconds` captured, or -1 when
        it shows no time (half a second or less). */
    static int64_t showsTime(double seconds);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};
