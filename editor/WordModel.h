#pragma once

// Whether the words can be heard at all: without a word model in the models
// folder the analysis finds notes but never words, and a user looking for
// words (the words panel, the find box, the settings' Words section) is told
// so in one line, with the file to add and where, rather than "no words".
//
// Threads: [[ message_thread ]] (reads the folder; call it when the analysis
// says something new, not on every tick).

#include <juce_core/juce_core.h>

/** The word model's file name in the models folder. */
inline constexpr const char* wordModelFileName = "whisper.bin";

/** `folder`'s path as a user reads it: the home folder as "~". */
juce::String homeRelativePath(const juce::File& folder);

/** "No word model: put a whisper.cpp model file named whisper.bin in
    <folder>" when `modelsFolder` has no such file; empty when it has. */
juce::String missingWordModelLine(const juce::File& modelsFolder);
