#pragma once

#include "ui/ValueRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*
    The small card under the "Notes" pill over the roll: the take's status
    line (words, notes to check), split at the playhead, join, the words,
    the next note to check and the take's note separation. It belongs to the
    step panel (which wires its controls) but lives in the window, which
    places and shows it.

    While visible it listens to every press on the desktop and closes itself
    on a press outside itself and its anchor (the pill), so the pill's own
    click can toggle it.

    Threads: everything is [[ message_thread ]].
*/
class NotesCard : public juce::Component
{
public:
    static constexpr int cardWidth = 300;
    static constexpr int cardHeight = 170;

    NotesCard();
    ~NotesCard() override;

    juce::Component* anchor = nullptr; ///< presses on it do not close the card
    std::function<void(bool)> onShown; ///< the card was shown (true) or hidden
    juce::TextButton splitButton { "Split at playhead" };
    juce::TextButton joinButton { "Join" };
    juce::TextButton wordsButton { "Words" };
    juce::TextButton nextButton { "Next note to check" };
    ValueRow separationRow;
    juce::String status; ///< the status line (set by the panel)

    /** A press anywhere on the desktop (the close listener's report): hides
        the card unless the press is on it, inside it or on its anchor. */
    void pressed(juce::Component* component);

    void resized() override;
    void paint(juce::Graphics& g) override;
    void visibilityChanged() override;

private:
    struct Closer : public juce::MouseListener
    {
        explicit Closer(NotesCard& c) : card(c) {}
        void mouseDown(const juce::MouseEvent& e) override;
        NotesCard& card;
    };
    Closer closer { *this };
    bool listening = false;
    juce::Rectangle<int> statusArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NotesCard)
};
