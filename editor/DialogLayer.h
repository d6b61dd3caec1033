#pragma once

// The layer a dialog of the window sits on: it covers the window (its
// parent), dims what is behind, and holds the dialog (a message, a
// question, a file chooser) centred in it.
//
// A dialog in the window rather than a window of its own on the desktop has
// no window manager's frame (a simple window manager frames every window
// and draws its own title bar over the dialog's), is never moved by the
// window manager (JUCE's X11 window sets its position again at re-layouts
// without the frame, and a simple window manager then moves it down by its
// title bar each time), and types into the window's own keyboard focus.
//
// Keys a dialog leaves unused stop here: none reaches the window behind a
// modal dialog (Space would play, Delete remove notes). A key a button of
// the dialog is registered for presses it (JUCE hangs those shortcuts on the
// top-level window, which the keys no longer reach); Tab moves the focus.
//
// Threads: [[ message_thread ]].

#include <juce_gui_basics/juce_gui_basics.h>

class DialogLayer : public juce::Component, private juce::ComponentListener
{
public:
    /** Covers `window` (and follows its size), in front of its children. */
    explicit DialogLayer(juce::Component& window);
    ~DialogLayer() override;

    /** `dialog` (already sized) made a child, centred, kept inside the
        window as it shrinks. */
    void hold(juce::Component& dialog);

    /** The size a dialog wanting `wanted` gets in `window` (a margin kept). */
    static juce::Rectangle<int> fitted(juce::Rectangle<int> window, int width, int height);

    // juce::Component
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;
    void childrenChanged() override;

private:
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted(juce::Component&) override;

    juce::Component::SafePointer<juce::Component> window;
};
