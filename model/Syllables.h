#pragma once

#include "model/AnalysisResult.h"
#include "voicelib/phones/NoteSyllables.h"

#include <juce_core/juce_core.h>

#include <vector>

/*
    The syllables on the notes of one transcription, held as
    std::shared_ptr<Syllables> and never changed once handed out.

    `result` names the transcription the record was made for, by address only:
    it does not keep the result alive, and a consumer uses the record only
    together with that very result (an edited copy of the take is another
    address, and the words stage or the note operations make new syllables for
    it). `perNote` and `fromWords` hold one entry per note of that result.
*/
struct Syllables
{
    const AnalysisResult* result = nullptr; ///< the result these syllables belong to; identity only
    juce::String language;                  ///< the language the words were heard in; empty when not known
    juce::String text;                      ///< the recognised words joined by single spaces
    std::vector<juce::String> perNote;      ///< one syllable text per note of `result`
    std::vector<bool> fromWords;            ///< per note: the syllable comes from a recognised word
    double heardUpTo = 0.0;                 ///< take seconds the words had been heard up to
    bool final = false;                     ///< the whole take was heard

    /** The record for `result` from the voice library's syllables (texts
        turned from UTF-8). [[ any_thread ]] */
    static Syllables fromNoteSyllables(const voice::NoteSyllables& made, const AnalysisResult* result, double heardUpTo,
                                       bool final)
    {
        Syllables s;
        s.result = result;
        s.language = juce::String::fromUTF8(made.language.c_str());
        s.text = juce::String::fromUTF8(made.text.c_str());
        s.perNote.reserve(made.notes.size());
        s.fromWords.reserve(made.notes.size());
        for (const auto& note : made.notes)
        {
            s.perNote.push_back(juce::String::fromUTF8(note.text.c_str()));
            s.fromWords.push_back(note.fromWords);
        }
        s.heardUpTo = heardUpTo;
        s.final = final;
        return s;
    }
};
