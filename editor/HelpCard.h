#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*
    The floating help card: a raised card with a soft shadow that explains
    what the pointer rests on (the spectrum strip's "?", a lane's name). The
    component is the card plus a 12 px margin on every side for its shadow;
    the text sits 24 px inside the component.

    show() lays out the title and text for the window's width and places
    the card beside the asking area, kept inside the window: above the
    area when there is room under the header, else below it. A text too
    long for either side at the card's width (the Tone view's help in a
    small window) is laid out wider, as wide as the window at most, until
    the card fits above or below; failing that it lies over the area, moved
    into the window, and at worst shows only the lines the window holds.
    The card never reaches past the window: it takes no pointer, so a
    part of it cut off could not be scrolled to.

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
        window `windowWidth` wide, with text `textHeight` px high, the card
        `cardWidth` wide (shadow margin included; 0: min(window, maxWidth)). */
    static juce::Rectangle<int> placeFor(juce::Rectangle<int> area, int windowWidth, int textHeight, int cardWidth = 0);

    /** Lays out `title` and `text`, places the card beside `area` (in its
        parent's coordinates), inside the parent, and shows it in front;
        needs a parent. */
    void show(const juce::String& title, const juce::String& text, juce::Rectangle<int> area);

    void paint(juce::Graphics& g) override;
};
