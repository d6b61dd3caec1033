#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/*
    The window's first size. In a VST3 host the window opens at its smallest
    and grows to its usual size once the host has put it in its own window: a
    Linux host (Ardour's X11 view among them) reads the view's size as it
    attaches it and keeps that size as the least its frame may become, without
    asking the view's own limits. Opened at the usual size, such a frame would
    snap back to it whenever the user asked for less.

    The growth is posted when the window first has a native window under it,
    which the VST3 wrapper gives it inside the host's attach call, after the
    host's run loop has taken over the plug-in's messages; so the host has
    read the smallest size by the time the window asks it for the usual one.
    (Posted any earlier, at construction, the wrapper's own message thread
    could grow the window before the host attaches it.) A host that has sized
    the window itself by then keeps its size. Elsewhere (the app, a window
    built in-process) the window opens at its usual size at once.

    [[ message_thread ]]
*/
class FirstSize : private juce::ComponentListener
{
public:
    FirstSize() = default;
    ~FirstSize() override;

    /** Sizes the window: smallest for now in a VST3 host, else usual. */
    void open(juce::AudioProcessorEditor& window, juce::Point<int> smallest, juce::Point<int> usual);

private:
    void componentParentHierarchyChanged(juce::Component& window) override;

    juce::Component* watched = nullptr;
    juce::Point<int> smallest, usual;
};
