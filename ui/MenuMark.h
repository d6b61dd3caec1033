#pragma once

#include <juce_graphics/juce_graphics.h>

/*
    Texts that open a menu end in " ▾" (a chip, the "Notes" pill). The
    window's typefaces have no such glyph, so the mark is drawn as a small
    filled triangle after the text instead, the whole centred as the text
    alone would be.
*/
namespace menumark
{
/** True when `text` ends with the menu mark. */
bool has(const juce::String& text);

/** Draws `text` centred in `area` with the current colour and `font`; a
    trailing menu mark is drawn as a triangle. [[ message_thread ]] */
void drawCentred(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area);
} // namespace menumark
