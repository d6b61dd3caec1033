#pragma once

#include "base/ShortenedText.h"

#include <juce_graphics/juce_graphics.h>

/*
    The window's four typefaces, carried inside the plug-in as data (DM Sans
    Regular, Medium and SemiBold 4.004 and Geist Mono Regular 1.701, under the
    SIL Open Font License; the licence texts travel in the bundle's
    Resources). The typefaces are made once, on the first call of any of
    these functions from any thread, and live until JUCE shuts down (the
    host unloads the plug-in). Every own widget draws its text with these,
    never with a system font.

    Roles: sansFont for running text (tooltips, menu items, card bodies),
    mediumFont for labels of controls and small headings, semiboldFont for
    titles and emphasised labels, monoFont for times and numbers.
*/

/** A font of `height` px on `typeface`: nothing else is changed (no extra
    kerning, horizontal scale 1). [[ any_thread ]] */
juce::Font uiFont(const juce::Typeface::Ptr& typeface, float height);

juce::Font sansFont(float height);     ///< DM Sans Regular. [[ any_thread ]]
juce::Font mediumFont(float height);   ///< DM Sans Medium. [[ any_thread ]]
juce::Font semiboldFont(float height); ///< DM Sans SemiBold. [[ any_thread ]]
juce::Font monoFont(float height);     ///< Geist Mono Regular. [[ any_thread ]]

/** `text` as it fits `widthPx` in `font`: shortened (shortenedText) to at
    most `maxChars` characters, its start and end kept. [[ any_thread ]] */
juce::String fittedText(const juce::Font& font, const juce::String& text, float widthPx,
                        int maxChars = shown::nameChars);
