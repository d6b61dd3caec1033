#pragma once

// The edit model of the window's shown track: what the roll shows of the
// track's notes (its edits and selection), and every command that changes
// them. Every edit of a note's values goes through applyEdits, every change
// of the notes themselves through applyNoteOps, and every committed change
// through pushUndo, which records one step of the track's history and tells
// the host the project changed.
//
// The model reaches its track only through EditTrack, and the window only
// through the function slots below (each called only when set), so all of it
// runs and is tested without a window. The window's timer calls
// syncWithTrack; the roll reports its selection with setSelection.
//
// A take's data comes in stages (its notes, then its pictures as a new
// result of the same take, then its words and syllables, again and again as
// more is heard): the model keeps nothing of the track's it read once. Every
// sync takes in what arrived since, and the history's steps of the result the
// syllables belong to take them too; a note operation reads the track's
// syllables as it starts.
//
// One take at a time: the model works on the result it shows. When the
// track's renderer moves to a result the model did not hand it, the model
// takes that result in first (a result of another take restarts the track's
// history); a command that arrives just then, built on the old take's note
// indices, is dropped rather than applied to the new take's notes.
//
// Threads: [[ message_thread ]] throughout.

#include "editing/EditTrack.h"
#include "editing/NoteOps.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

/** The notes of `now` that `selection` (note indices) selected in `was`:
    those still there unchanged (the same start and length) in the same
    transcription, as a new result of it (its pictures drawn, its words
    found) has them; none in another transcription. */
std::vector<int> selectionStillThere(const AnalysisResult* was, const AnalysisResult* now,
                                     const std::vector<int>& selection);

class EditModel
{
public:
    EditModel() = default;
    /** The model over `track`, its state taken in. */
    explicit EditModel(EditTrack* track);

    //==============================================================================
    // The shown track and what the roll shows of it

    /** Shows `track` (null: none) and takes in its result, edits and history. */
    void setTrack(EditTrack* track);
    EditTrack* track() const { return shownTrack; }

    /** The window's timer: takes in a result the track adopted that the model
        did not hand it (another take restarts the history), and reloads the
        edits when the track's renderer got edits from elsewhere, unless the
        roll is in the middle of a drag. True when it took in another take. */
    bool syncWithTrack(bool rollDragging = false);

    /** The result the roll shows; null without one. */
    const std::shared_ptr<const AnalysisResult>& shownResult() const { return shown; }
    /** Its syllables as the track holds them now; null when the track has
        none for it. */
    std::shared_ptr<const Syllables> shownSyllables() const;
    /** The roll's edits (non-default records only). */
    const std::map<int, NoteEdit>& edits() const { return rollEdits; }
    /** The roll's selection, ascending note indices. */
    const std::vector<int>& selection() const { return selected; }
    /** The roll reports a new selection (any order; kept ascending, unique). */
    void setSelection(std::vector<int> notes);

    //==============================================================================
    // Slots the window connects

    std::function<void(const std::map<int, NoteEdit>&)> showEdits; ///< the roll shows these edits
    std::function<void(const std::vector<int>&)> showSelection;    ///< the roll selects exactly these notes
    std::function<void()> refreshForSelection;                     ///< the panel shows the selection's values
    std::function<void()> refreshHarmonies;                        ///< the voices changed

    //==============================================================================
    // Edits

    /** The shown track's new edits: default records dropped, the roll and
        the renderer given the rest; with `commit`, one history step. */
    void applyEdits(const std::map<int, NoteEdit>& edits, bool commit);
    /** The selection, or every note when nothing is selected; empty without
        a result. */
    std::vector<int> notesToEdit() const;
    /** A copy of the roll's edits with `fn` applied to the record of every
        note to edit (a note without one starts from a default record). */
    std::map<int, NoteEdit> editsForSelection(const std::function<void(NoteEdit&, int note)>& fn) const;

    //==============================================================================
    // History

    /** Records a committed change of `track`; the step's voices and scale
        become the track's. Tells the host unless nothing changed or the
        step is the history's first; true when it told the host. */
    bool pushUndo(EditTrack& track, UndoStep&& step);
    /** One step back, or forward with `redo`, on the shown track. */
    void stepHistory(bool redo);

    //==============================================================================
    // Note operations

    /** Runs `op` on the shown track's notes; when it returns true, the track
        adopts the rebuilt take as one history step. */
    void applyNoteOps(const noteops::Operation& op);
    /** Hands the shown track a take rebuilt outside applyNoteOps (Match's
        Tighten timing rebuilds from one base at every move of its amount);
        one history step only with `commit`. */
    void adoptRebuilt(noteops::Rebuilt out, bool commit);
    /** The sung spans of the selected notes, merged. */
    std::vector<std::pair<double, double>> selectedSpans() const;

    void splitNote(int note, double seconds);
    void joinSelectedNotes();
    void removeSelectedNotes();
    void setNoteSpan(int note, double start, double end);
    void shiftSelectedNotes(double seconds);
    void drawNote(double start, double end, double midiPitch);

    //==============================================================================
    // Values of the notes to edit. `final` false while a control is dragged
    // (rendered, no history step), true once at its end.

    void setVibrato(double value, bool final);
    void setDrift(double value, bool final);
    /** Also stamps each note with the track's scale. */
    void setCorrection(double value, bool final);
    /** On gives a note that had neither Hard tune nor a speed 20 ms; off
        clears speed and humanize. Always committed. */
    void setHardTune(bool on);
    void setFormant(double value, bool final);
    void setLevel(double value, bool final);
    void setLevelEven(double value, bool final);
    void setFadeIn(double value, bool final);
    void setFadeOut(double value, bool final);
    /** Removes the records of the notes to edit. */
    void resetSelectedEdits();
    /** The roll's stroke: only its final report reaches the track. */
    void rollEdited(const std::map<int, NoteEdit>& edits, bool commit);

    void setSibilants(double value, bool final);
    void setBreaths(double value, bool final);
    void setSpeed(double value, bool final);
    void setHumanize(double value, bool final);
    void setAddVibrato(double value, bool final);
    void setVibratoRate(double value, bool final);
    /** Sibilants and breaths 12 dB down on the notes to edit; one step. */
    void softenSibilantsAndBreaths();

    //==============================================================================
    // Scale and the take's notes

    /** The shown track's scale := `code`; the records tuned under the old
        scale follow it. Every change is one history step and a project
        change, also when no note follows. False, changing nothing, for a
        code that is no scale. */
    bool setScale(int32_t code);
    /** The take's detected key as the scale, when it found one. */
    void useTakeKey();
    /** Correct to the scale: Correction 1 on the notes to edit, under the
        track's scale; a chromatic track first takes the take's key (when it
        found one) as its scale, a step of its own. */
    void correctToScale();
    /** Splits the whole take into notes again at `value` (0..1) from its
        stored note model output, on release only (`final`); the edits stay
        on the notes that overlap their old note by more than half. One step. */
    void setSeparation(double value, bool final);
    /** Splits the note under `timelineSeconds` there; nothing within 20 ms of
        a note's ends or outside every note. */
    void splitAtPlayhead(double timelineSeconds);

    //==============================================================================
    // Audition and other tracks

    /** Plays note `note` on the shown track at its edit with `cents` as its
        trial offset (not pulled to the scale). Letting it go is the window's:
        it keeps the track it asked, which outlives the model's view of it. */
    void auditionNote(int note, double cents);
    /** Selects alone the note of the shown take that holds `seconds` (on
        the timeline) whose edited pitch is nearest `midiPitch`, the earlier
        of two as near; none when no note holds that time. Nothing while the
        take shown is not the track's current one. (The window's way to a
        note of another track: it shows that track, then asks this.) */
    void selectNoteAt(double seconds, double midiPitch);

private:
    /** `fn` on the record of every note to edit, from the roll's edits as
        the track holds them now (applyEdits with `commit`). */
    void editNotes(const std::function<void(NoteEdit&, int)>& fn, bool commit);
    void setValue(double NoteEdit::*field, double value, bool final);
    void takeIn(const std::shared_ptr<const AnalysisResult>& result);
    /** Takes in the syllables the track published since the last look, when
        they belong to the shown result: the history's steps of that result
        take them too. */
    void takeInSyllables();
    void handOver(std::shared_ptr<const AnalysisResult> result, std::shared_ptr<Syllables> newSyllables,
                  std::map<int, NoteEdit> newEdits, std::vector<int> newSelection);
    void handEdits(std::map<int, NoteEdit> edits);
    void setRollEdits(std::map<int, NoteEdit> edits);
    void setRollSelection(std::vector<int> notes);
    void refresh();

    EditTrack* shownTrack = nullptr;
    std::shared_ptr<const AnalysisResult> shown;
    std::shared_ptr<const Syllables> syllables;
    std::shared_ptr<Syllables> handedSyllables;      ///< the syllables handed with `shown`, while not adopted
    std::shared_ptr<const AnalysisResult> trackSeen; ///< the track's result when last looked at
    std::shared_ptr<const Syllables> syllablesSeen;  ///< the track's syllables when last looked at
    std::map<int, NoteEdit> rollEdits;
    std::vector<int> selected;
    int64_t requestSeen = -1; ///< the edit request number the model caused or took in last
};
