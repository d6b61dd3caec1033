#pragma once

#include <juce_graphics/juce_graphics.h>

/*
    The small "?" circle a strip draws beside what it explains: resting the
    pointer on it asks for the help card. Every strip draws the same mark, so
    a user learns it once; `shown` lights it while its card is up.
*/

/** Draws the "?" circle into `box` (11 x 11 px where the strips use it).
    [[ message_thread ]] */
void drawHelpMarker(juce::Graphics& g, juce::Rectangle<float> box, bool shown);
