#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*
    The undo or redo arrow of the step panel's footer: an arc ending in an
    arrowhead, mirrored for redo; grey while it (or an ancestor) is disabled.

    Threads: everything is [[ message_thread ]].
*/
class HistoryButton : public juce::Button
{
public:
    HistoryButton(const juce::String& name, bool redo);

    const bool isRedo; ///< false: undo, true: redo

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};
