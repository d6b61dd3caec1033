#pragma once

// A track's undo history: complete snapshots of what the user can change on
// the track (the transcription with its syllables, the note edits, the
// selection, the harmony voices and the scale). Every committed change pushes
// one; undo and redo move the index through the list. At most 200 steps are
// kept; a push after an undo drops the redo tail.
//
// The history holds one take only. A step of another take (its result's id
// differs from the current step's) starts the history afresh with that step
// rather than sit behind steps whose notes, edits and selection index another
// transcription: undoing across it would hand one take's edits to the other.
//
// Owner: the track (its processor keeps it, so it outlives the window), used
// only by the window's edit model. Threads: [[ message_thread ]] throughout,
// with no lock of its own; it is never saved with the project, so a host's
// save on its own thread never reads it (the edits and voices it saves are
// the track's own, copied under the track's state lock).

#include "editing/HarmonyVoice.h"
#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"
#include "model/Syllables.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

/** One snapshot of a track. Results and syllables are shared immutable
    records; the rest is copied. */
struct UndoStep
{
    std::shared_ptr<const AnalysisResult> result; ///< may be null
    std::shared_ptr<const Syllables> syllables;   ///< belongs to `result`; may be null
    std::map<int, NoteEdit> edits;                ///< non-default records only
    std::vector<int> selection;                   ///< ascending note indices
    std::vector<HarmonyVoice> voices;
    int32_t scale = -1; ///< the track's ScaleCode
};

class EditHistory
{
public:
    static constexpr size_t kMaxSteps = 200;

    /** What a push did. */
    enum class Pushed
    {
        first,     ///< the history was empty: the step is its start (nothing changed for the host)
        unchanged, ///< equal to the current step: nothing recorded
        added,     ///< recorded as a change
        restarted, ///< a step of another take: the history starts again from it
    };

    /** Records `step`, whose voices and scale the caller filled in. Equal to
        the current step means: the same result object, equal edits, voices
        and scale (syllables and selection are not compared).
        [[ message_thread ]] */
    Pushed push(UndoStep&& step);

    /** Moves one step back (or forward with `redo`) and returns the step now
        in place; null, moving nothing, at either end. [[ message_thread ]] */
    UndoStep* step(bool redo);

    /** Empties the history and remembers `base` as the result it starts from.
        [[ message_thread ]] */
    void restart(std::shared_ptr<const AnalysisResult> base);

    /** Every step holding `old` (and the base, when it is `old`) holds `now`
        instead, their syllables pointed at it: `now` is the same state of
        the notes as a new object (the track adopted it again with its
        pictures drawn), and a push of that state must still find it
        unchanged. [[ message_thread ]] */
    void replaceResult(const std::shared_ptr<const AnalysisResult>& old, std::shared_ptr<const AnalysisResult> now);

    /** Every step holding the very result `syllables` belong to holds them
        instead of what it had: the words stage publishes a result's
        syllables after the result itself (and again as it hears more), so a
        step recorded before they came would otherwise bring that result
        back without them. Nothing for null syllables or ones of no result.
        [[ message_thread ]] */
    void takeSyllables(const std::shared_ptr<const Syllables>& syllables);

    /** The history's take came back as `now`, a new object with another id
        (its track was opened again from its saved state): every step holds
        a copy of its result carrying `now`'s id, and the step in place holds
        `now` itself, so the track's next look at its take finds this history
        its own instead of starting it afresh. Nothing happens when the
        history is empty or already of `now`'s take. [[ message_thread ]] */
    void takeBackAs(const std::shared_ptr<const AnalysisResult>& now);

    bool empty() const { return steps.empty(); }
    size_t size() const { return steps.size(); }
    /** The step in place; meaningful only when not empty. */
    uint64_t index() const { return current; }
    bool canUndo() const { return !steps.empty() && current != 0; }
    bool canRedo() const { return current + 1 < steps.size(); }
    const UndoStep& at(size_t i) const { return steps.at(i); }
    /** The result the history was started from (null before the first). */
    const std::shared_ptr<const AnalysisResult>& base() const { return baseResult; }

private:
    std::vector<UndoStep> steps;
    uint64_t current = 0;
    std::shared_ptr<const AnalysisResult> baseResult;
};

/** Two voice lists are the same: same length, equal voices pairwise. */
bool sameVoices(const std::vector<HarmonyVoice>& a, const std::vector<HarmonyVoice>& b);
