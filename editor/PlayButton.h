#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The round play / pause button of the bottom row: a disc in the ink
    colours with a play triangle, or two pause bars while `playing`. The
    window's timer sets `playing`; a click is reported through `onClick`.
    [[ message_thread ]] */
class PlayButton : public juce::Button
{
public:
    PlayButton();

    /** The transport it controls plays (the timer sets it and repaints). */
    bool playing = false;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};
