#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*
    The floating help card: a raised card with a soft shadow that explains
    what the pointer rests on (the spectrum strip's "?", a lane's name). The
    component is the card plus a 12 px margin on every side for its shadow;
    the text sits 24 px inside the component.

    show() lays out the title and text for the window's width and places
    the card beside the asking area, kept inside the window: above the
    area when there is room under the header, else below it.

    Threads: [[ message_thread ]].
*/
class HelpCard : public juce::Component
{
public:
    HelpCard();

    /** The title and text as laid out by the last show(). */
    juce::TextLayout layout;

    /** The widest card, shadow margin included. */
    static constexpr int maxWidth = 354;

    /** The card's bounds for an asking `area` (window coordinates) in a
        window `windowWidth` wide, with text `textHeight` px high. */
    static juce::Rectangle<int> placeFor(juce::Rectangle<int> area, int windowWidth, int textHeight);

    /** Lays out `title` and `text`, places the card beside `area` (in its
        parent's coordinates) and shows it in front; needs a parent. */
    void show(const juce::String& title, const juce::String& text, juce::Rectangle<int> area);

    void paint(juce::Graphics& g) override;
};
