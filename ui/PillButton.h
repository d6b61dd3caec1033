#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*
    The rounded pill over the roll ("Notes ▾"): a toggle button whose lit
    state follows what it shows (the editor keeps it in step with the notes
    card's visibility).

    Threads: everything is [[ message_thread ]].
*/
class PillButton : public juce::Button
{
public:
    explicit PillButton(const juce::String& text) : juce::Button(text) { setButtonText(text); }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};
