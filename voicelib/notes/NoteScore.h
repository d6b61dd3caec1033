#pragma once

// How well a whole-take transcription agrees with annotated notes, measured as
// note-transcription research measures sung takes: a note of ours matches an
// annotated note when its onset lies within 50 ms of it and its pitch within
// 50 cents; offsets are ignored; each note matches at most one other (a
// largest one-to-one matching). Precision, recall and F follow from the counts,
// and the counts of several takes add up, so a set is scored pooled (every
// note weighs the same, whatever its take).
//
// Beside the match the score keeps what explains the misses: the onset-only
// match (onsets within 50 ms, any pitch) with the pitch and onset errors of its
// pairs, the notes of ours that run across a later annotated onset (a note
// change or a repeated note left unsplit: a merge) and the notes of ours that
// start inside an annotated note away from every annotated onset (a split).
//
// Annotators tune by ear and a set may sit a few cents off the sung pitch
// throughout; `medianPitchError` of a pooled score measures that offset, and
// `withPitchShift` moves the annotations by it before scoring again. The
// transcription's pitch is never moved.

#include <array>
#include <cstddef>
#include <vector>

namespace voice
{

/** A note as scored. */
struct ScoredNote
{
    double onset = 0.0;  ///< s from the take's start
    double offset = 0.0; ///< s from the take's start
    double pitch = 0.0;  ///< fractional MIDI number
};

/** The tolerances of a match. */
struct NoteScoreConfig
{
    double onsetTolerance = 0.05;      ///< s either side of the annotated onset
    double pitchToleranceCents = 50.0; ///< either side of the annotated pitch
};

/** The score of one take, or the sum of several. */
struct NoteScore
{
    size_t annotated = 0;                 ///< annotated notes
    size_t transcribed = 0;               ///< notes of ours
    size_t matched = 0;                   ///< pairs with onset and pitch within tolerance
    size_t onsetMatched = 0;              ///< pairs with the onset within tolerance
    size_t merges = 0;                    ///< our notes with an annotated onset well inside them
    size_t splits = 0;                    ///< our notes starting well inside an annotated note, no annotated onset near
    std::vector<double> pitchErrorsCents; ///< ours less annotated, per onset-matched pair
    std::vector<double> onsetErrors;      ///< s, ours less annotated, per onset-matched pair

    /** Adds the counts and errors of another take. */
    NoteScore& operator+=(const NoteScore& other);

    double precision() const; ///< matched / transcribed; 0 without notes of ours
    double recall() const;    ///< matched / annotated; 0 without annotated notes
    double f() const;         ///< harmonic mean of the two; 0 when both are 0
    double onsetF() const;    ///< F of the onset-only match
};

/** Scores `transcribed` against `annotated` (both of one take, any order). */
NoteScore scoreNotes(const std::vector<ScoredNote>& annotated, const std::vector<ScoredNote>& transcribed,
                     const NoteScoreConfig& config = {});

/** The median of a score's pitch errors, cents (ours less annotated; the mean
    of the two middle values for an even count); 0 when there are none. */
double medianPitchError(const NoteScore& score);

/** `notes` with every pitch moved by `cents`. */
std::vector<ScoredNote> withPitchShift(std::vector<ScoredNote> notes, double cents);

/** The bins of `pitchErrorHistogram`, cents: below -100, -100..-50, -50..-25,
    -25..0, 0..25, 25..50, 50..100, from 100 (each bin includes its lower edge). */
inline constexpr std::array<double, 7> kPitchErrorEdges { -100.0, -50.0, -25.0, 0.0, 25.0, 50.0, 100.0 };

/** How many of `errorsCents` fall in each bin of kPitchErrorEdges. */
std::array<size_t, 8> pitchErrorHistogram(const std::vector<double>& errorsCents);

} // namespace voice
