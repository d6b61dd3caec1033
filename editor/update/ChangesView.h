#pragma once

// The update card's "what's new" list: for each change entry its version and
// date on one row, then its items as bulleted, word-wrapped lines. Measured
// once when the card is built; drawn at the view's own width.
//
// Threads: [[ message_thread ]].

#include "updater/Updater.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ChangesView : public juce::Component
{
public:
    explicit ChangesView(juce::Array<Updater::Change> changesToShow);

    /** Lays the list out for `width` and, when `g` is given, draws it.
        Returns the total height in pixels, rounded up. */
    int layout(int width, juce::Graphics* g) const;

    void paint(juce::Graphics& g) override;

private:
    const juce::Array<Updater::Change> changes;
};
