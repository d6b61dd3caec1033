#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One language the words may be sung in: the code the setting "language"
    holds and the recogniser is given ("auto": let it detect), and the name
    the menus show. */
struct WordsLanguage
{
    juce::String code;
    juce::String name;
};

/** The words-language menu's entries in their order, "auto" ("Detect")
    first; built once and kept for the process's life. [[ any_thread ]] */
const std::vector<WordsLanguage>& wordsLanguages();
