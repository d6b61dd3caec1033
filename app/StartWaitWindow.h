#pragma once

// The window of a start that waits for the app already running: the app
// holds the one-app lock but does not answer (it is starting, quitting, or
// stopped), and the start hands its files over once it answers, or opens as
// the app once it has quit (app/SingleInstance.h). Without it such a start
// showed nothing for as long as the wait lasted. Closing it ends the start.
//
// Threads: [[ message_thread ]].

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class StartWaitWindow : public juce::DocumentWindow
{
public:
    /** The title every such window has (tests find it by it). */
    static constexpr const char* title = "Waiting for Sorvane Voriz";

    /** Shown at once; `folder` is where the lock is. */
    explicit StartWaitWindow(const juce::String& folder);

    /** The close button (or the window manager's close). */
    std::function<void()> onClose;

    void closeButtonPressed() override;
};
