#pragma once

// What the window takes from a new transcription besides the notes
// themselves: each note's doubt text (why it may be wrong), the words the
// syllables spell laid over the notes, the words panel's message, and
// whether the roll fits its view to the take. Plain functions of the
// transcription, so the rules are tested without a window.
//
// Threads: [[ message_thread ]] (pure functions of their arguments).

#include "model/AnalysisResult.h"
#include "model/Syllables.h"
#include "views/RollGeometry.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>
#include <vector>

/** Seconds per frame of the pitch a doubt is judged from. */
constexpr double doubtFrameSeconds = 0.01;

/** Per note, its doubt text: up to "very short", "little of it has a
    pitch", "its pitch jumps", joined by ", " (empty: a sure note).
    `pitchHz` is the take's pitch per 10 ms frame, 0 where unpitched. */
std::vector<juce::String> noteDoubts(const std::vector<voice::Note>& notes, const std::vector<double>& pitchHz);

/** A word laid over the notes: its first and last note and its span in
    timeline seconds. */
struct MatchedWord
{
    juce::String text;
    int firstNote = -1, lastNote = -1;
    double startSec = 0.0, endSec = 0.0;
};

/** The words of `syllables` matched onto the notes of `result`; empty unless
    the record was made for `result` with one entry per note. */
std::vector<MatchedWord> matchWords(const Syllables* syllables, const AnalysisResult* result);

/** What the words panel knows about the words of the shown result. */
struct WordsState
{
    bool hasNotes = false;           ///< the result exists and has notes
    bool syllablesForResult = false; ///< the syllables record was made for it
    bool syllablesFinal = false;     ///< that record heard the whole take
    bool wordsKept = false;          ///< some words matched notes
    bool listening = false;          ///< the analysis still works on the words (busy, or words progress >= 0)
};

/** The words panel's message: empty when it shows words; where the words
    were not listened for, for want of a word model, `missingModel` (how to
    add one; empty when there is one). */
juce::String wordsPanelMessage(const WordsState& s, const juce::String& missingModel = {});

/** The spectrum strip's own pictures (it makes and keeps them; these name
    its rules here): a take's spectrogram layer (200 bands a
    column, band 0 lowest): one single-channel picture per block of up to
    2048 columns, 200 rows, high bands at the top, each byte b drawn as
    round(255 x (b / 255)^1.6) so quiet partials stay dark. None for a layer
    shorter than one column. */
std::vector<juce::Image> spectrumPictures(const std::vector<uint8_t>& layer);

/** Whether the strip keeps its pictures for `next`: the same take (its id,
    not zero) whose spectrum is the very layer the pictures were made from. */
bool keepsSpectrumPictures(const AnalysisResult* shown, const AnalysisResult* next, const void* picturedLayer);

/** Whether a result the roll is given is a take new to the view the roll
    has, to be fitted: `viewOf` is the take that view was of (the roll's
    take on the shown track; after a track switch, the take the track had
    when the window left it, none for a track not shown before). Never
    without a result; for a view of a take only when the take's name
    changed (transcribed again, it keeps the view). */
bool fitsNewTake(const AnalysisResult* next, const AnalysisResult* viewOf);

/** A long take opens on its beginning rather than as slivers: when the
    notes span more than 12 s (first start to last end), the view of a roll
    `width` x `height` px showing 12 s from 0.5 s before the first note (not
    before -1 s), its rows kept unless the take's lowest key would fall off
    the foot. None for a shorter take or a roll no wider than its keys. */
std::optional<RollView> firstSecondsView(const AnalysisResult& take, float width, float height, const RollView& now);
