#pragma once

// The words panel's words: the recognised words of a take matched onto its
// notes through the notes' syllables, and the message shown when there are
// none. Plain functions.
//
// Threads: [[ message_thread ]] (wordLetters: [[ any_thread ]]).

#include "model/AnalysisResult.h"
#include "model/Syllables.h"
#include "views/LyricsPanel.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The letters of UTF-8 text, in order and in their case; everything else
    (blanks, digits, punctuation, hyphens) dropped. A malformed sequence
    counts as U+FFFD, which is no letter. Letters are told by one C.UTF-8
    locale object made once (never the process's locale, which is the
    host's). [[ any_thread ]] */
juce::String wordLetters(const char* utf8);

/** wordLetters with each letter in lower case, by the same locale object
    (the find box's key). [[ any_thread ]] */
juce::String lowerWordLetters(const juce::String& text);

/** The words of `syllables` on the notes of `result`, each with its first
    and last note and its timeline span; a word that matches no note is left
    out. Empty unless the syllables were made for `result` and hold one entry
    per note. */
std::vector<LyricsPanel::Word> wordsOnNotes(const AnalysisResult* result, const Syllables* syllables);

