#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The header's wordmark: a small piano-roll motif (four notes joined by a
    sung pitch line), drawn from an SVG kept in the code, 64.32 x 17 units.
    Null only if the SVG could not be read. [[ message_thread ]] */
std::unique_ptr<juce::Drawable> makeWordmark();
