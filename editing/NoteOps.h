#pragma once

// The note operations frame: every change of the notes themselves (split,
// join, remove, a new span, a shift in time, a drawn note) sees the take as a
// flat list of entries, one per note, each carrying the note, where its audio
// was sung, its edit, its syllable and whether it is selected. An operation
// edits that list; rebuildFromEntries turns the list back into a new
// transcription, an edits map keyed by the new indices, new syllables and a
// new selection. So a note's edit, syllable and selection travel with the note
// whatever the operation does to the indices, and harmony voices, keyed by a
// note's sung start, find the note again because the sung times travel too.
//
// Timing edits: an operation that moves or stretches a note changes its start
// and length and leaves sungStart/sungEnd where the audio is; the renderer
// stretches the audio between the two. The result keeps the sung times in its
// per-note sungStarts/sungEnds arrays only while some note differs from them.
//
// Pure functions over values, [[ any_thread ]]; the editor calls them on the
// message thread. Times are seconds of take time; pitch tracks are Hz per
// 10 ms frame (0 or below = unvoiced).

#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"
#include "model/Syllables.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace noteops
{

/** One note as the operations see it. */
struct Entry
{
    voice::Note note;             ///< start and length in take seconds, key, pitch, measures
    double sungStart = 0.0;       ///< s: where the note's audio starts as sung
    double sungEnd = 0.0;         ///< s: where it ends as sung
    std::optional<NoteEdit> edit; ///< the note's edit record, when it has one
    juce::String text;            ///< the note's syllable, else empty
    bool textFlag = false;        ///< the syllable came from a recognised word
    bool selected = false;
};

/** An operation: changes, inserts or erases entries; true to apply the list,
    false to leave the track as it was. `pitch` is the take's pitch in Hz per
    10 ms frame as the renderer plays it. */
using Operation = std::function<bool(std::vector<Entry>& entries, const std::vector<double>& pitch)>;

/** What a list of entries becomes. */
struct Rebuilt
{
    std::shared_ptr<AnalysisResult> result; ///< new; notes in start order
    std::shared_ptr<Syllables> syllables;   ///< new, or null when the old ones did not fit the old notes
    std::map<int, NoteEdit> edits;          ///< non-default records under the new indices
    std::vector<int> selection;             ///< ascending new indices
};

/** The spacing of the pitch track and of the take's frames, s. */
inline constexpr double kFrameSeconds = 0.01;
/** No operation makes or keeps a note shorter than this, s. */
inline constexpr double kMinNoteSeconds = 0.03;
/** After trimming, entries shorter than this go: just under kMinNoteSeconds, so
    a note trimmed to exactly that length survives rounding. */
inline constexpr double kKeepSeconds = 0.029999;
/** A shift smaller than this is no shift, s. */
inline constexpr double kMinShiftSeconds = 0.0001;
/** Sung times within this of a note's own count as the same, s. */
inline constexpr double kSungTolerance = 1e-6;

/** One entry per note of `result`, in note order. `syllables` are used only
    when they hold one text per note; `selection` must be ascending. */
std::vector<Entry> noteEntries(const AnalysisResult& result, const Syllables* syllables,
                               const std::map<int, NoteEdit>& edits, const std::vector<int>& selection);

/** The new take from `entries` (sorted stably by start here): a copy of `old`
    with the entries' notes and sung times, the syllables when `oldSyllables`
    held one text per old note, the non-default edits and the selection. */
Rebuilt rebuildFromEntries(std::vector<Entry> entries, const AnalysisResult& old, const Syllables* oldSyllables);

/** The (start, end) spans of the selected notes as sung, sorted, with spans
    at most 0.3 s apart merged. Invalid indices are skipped. */
std::vector<std::pair<double, double>> selectedSpans(const AnalysisResult& result, const std::vector<int>& selection);

/** The median sung pitch (MIDI) of the frames from `from` up to `to`, the
    upper middle value for an even count; NaN when no frame there is voiced. */
double pitchOverSpan(const std::vector<double>& pitch, double from, double to);

// The operations of the roll. Each returns false, changing nothing, when it
// is refused (invalid index, a span under kMinNoteSeconds, a split point
// within kMinNoteSeconds of a note's ends, nothing to join or shift).

/** Splits note `index` at `t`; both halves keep the edit and the selection,
    and are pitched from the pitch track. */
bool split(std::vector<Entry>& entries, const std::vector<double>& pitch, int index, double t);
/** Joins every run of adjacent selected entries into its first entry. */
bool join(std::vector<Entry>& entries, const std::vector<double>& pitch);
/** Removes the selected entries. */
bool remove(std::vector<Entry>& entries);
/** Note `index` takes the span [max(start, 0), end); overlapped notes are
    trimmed, notes it covers go. */
bool span(std::vector<Entry>& entries, int index, double start, double end);
/** Moves the selected notes by `seconds` (a start never goes below 0); the
    unselected notes they overlap are trimmed. */
bool shift(std::vector<Entry>& entries, double seconds);
/** Adds a selected note over [max(start, 0), end) at the sung pitch (or
    `midiPitch` where the take is unvoiced); notes it overlaps are cut. */
bool draw(std::vector<Entry>& entries, const std::vector<double>& pitch, double start, double end, double midiPitch);

} // namespace noteops
