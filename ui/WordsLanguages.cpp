/*
 * Supplies a fixed table of language codes and display names, with non-ASCII names given as UTF-8
 * bytes.
 */
#include "ui/WordsLanguages.h"

const std::vector<WordsLanguage>& wordsLanguages()
{
    // The French name is split into two literals because a hex escape would take the following "a"
    // as another digit.
    static const std::vector<WordsLanguage> list {
        { "auto", "Detect" },
        { "en", "English" },
        { "hu", "Magyar" },
        { "de", "Deutsch" },
        { "fr", juce::String::fromUTF8("Fran\xc3\xa7"
                                       "ais") },
        { "es", juce::String::fromUTF8("Espa\xc3\xb1ol") },
        { "it", "Italiano" },
        { "pt", juce::String::fromUTF8("Portugu\xc3\xaas") },
        { "ja", juce::String::fromUTF8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e") },
        { "ko", juce::String::fromUTF8("\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4") },
    };
    return list;
}
