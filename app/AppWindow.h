#pragma once

// The app's window: a plain desktop window with the system's own title bar
// around the product's window (no option bar, no audio-input banner: the
// app opens files and plays through its own output setting). Its title
// names the take the window shows; closing it asks the app to quit.
//
// It tells once when it has first been painted, so the app opens its audio
// device and its files only after the user sees the window.
//
// Threads: [[ message_thread ]].

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class TrackDoor;

/** The window's title for a take's file (empty: none open). */
juce::String appWindowTitle(const juce::String& takePath);

class AppWindow : public juce::DocumentWindow, private juce::Timer
{
public:
    /** The window over the product's window of `processor`'s track (which
        must outlive the window); shown at once. */
    explicit AppWindow(juce::AudioProcessor& processor);
    ~AppWindow() override;

    /** Called once, on the message thread, after the window's first paint. */
    std::function<void()> onFirstPaint;
    /** The close button (or the window manager's close). */
    std::function<void()> onClose;

    bool hasBeenPainted() const noexcept { return painted; }
    /** The product's window inside. */
    juce::AudioProcessorEditor* editor() const;
    /** The track the window shows (the own track at first). */
    TrackDoor* shownTrack() const;

    void closeButtonPressed() override;
    void paintOverChildren(juce::Graphics& g) override;

private:
    void timerCallback() override;

    juce::AudioProcessor& processor;
    bool painted = false;
    int ticks = 0;
    static constexpr int keepPaintingTicks = 4; ///< of the 4 Hz timer: 1 s
};
