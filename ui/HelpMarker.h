#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

/*
    The small "?" circle drawn beside what it explains: resting the pointer
    on it asks for the help card (the strips) or the step's help (the step
    panel). Every place draws the same mark, so a user learns it once;
    `shown` lights it while the pointer is on it or its card is up.
*/

/** Draws the "?" circle into `box` (11 x 11 px in the strips, 12 x 12 in the
    step panel; the "?" grows with it). At rest it is filled with `restFill`:
    a label's shade where it sits over the roll, the panel's own colour where
    it sits on a panel. [[ message_thread ]] */
void drawHelpMarker(juce::Graphics& g, juce::Rectangle<float> box, bool shown, uint32_t restFill);
