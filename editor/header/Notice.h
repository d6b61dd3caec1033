#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*
    The warning card over the roll: a dark rounded card with a caution-
    coloured edge and side bar, a title line and a wrapped text under it.
    The window fills the two texts from whatever warnings its track gives
    (a further warning's title a line of the text) and places the card (its height follows the text, see textHeight);
    the card itself only draws them.

    Threads: [[ message_thread ]].
*/
class Notice : public juce::Component
{
public:
    Notice();

    juce::String title;
    juce::String text;
    /** Lines of `text` that are a further warning's title, drawn as the
        title is. */
    juce::StringArray headings;

    /** The height `text` takes laid out in the card's text font (its
        `headings` lines in the title's) at `width` px (the card is that plus
        38 px high). */
    static float textHeight(const juce::String& text, int width, const juce::StringArray& headings = {});

    void paint(juce::Graphics& g) override;
};
