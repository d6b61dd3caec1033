#pragma once

// The update card: shown in a call-out box pointing at the header's update
// notice. It shows the new version, what is new, a progress bar while
// downloading, the last failure, and three buttons: the main one (download
// and install, try again, or open the installer again), "Not now" and "Skip
// this version". It keeps no update state of its own: it reads the Updater on
// every change message and repaints.
//
// Threads: [[ message_thread ]] throughout; the Updater's state is read as
// atomics and its release and error copied under its lock, never held while
// painting.

#include "editor/update/ChangesView.h"
#include "editor/update/PrimaryButton.h"
#include "updater/Updater.h"

#include <juce_gui_basics/juce_gui_basics.h>

class UpdateCard : public juce::Component, public juce::ChangeListener, private juce::Timer
{
public:
    explicit UpdateCard(Updater& updater = Updater::instance());
    ~UpdateCard() override;

    /** Opens a card in a call-out box inside `parent`, pointing at `target`
        (in parent's coordinates); the box owns the card. */
    static void show(juce::Component& parent, juce::Rectangle<int> target, Updater& updater = Updater::instance());

    /** The card's height for a list of `listHeight` pixels (already clamped). */
    static int heightFor(int listHeight) noexcept { return listHeight > 0 ? listHeight + 208 : 174; }

    /** The main button's text in a state. */
    static juce::String mainButtonText(int state);

    /** The progress line, e.g. "Downloading 42 %" (per cent rounded half to even). */
    static juce::String progressText(double progress);

    /** The list the card shows: the release's changes, or else one entry of
        its notes. */
    static juce::Array<Updater::Change> listFor(const Updater::Release& release);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    /** Sets the buttons from the Updater's state (also run by the constructor). */
    void refresh();

    // The parts a test reaches.
    juce::Button& getMainButton() noexcept { return installButton; }
    juce::TextButton& getNotNowButton() noexcept { return notNowButton; }
    juce::TextButton& getSkipButton() noexcept { return skipButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    bool isTicking() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override;
    void close();

    Updater& updater;
    const Updater::Release release; // copied when the card is built
    std::unique_ptr<ChangesView> changesView;
    juce::Viewport viewport;
    PrimaryButton installButton;
    juce::TextButton notNowButton;
    juce::TextButton skipButton;
    int listHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdateCard)
};
