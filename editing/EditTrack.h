#pragma once

// What the edit model needs of a track, in editing's own terms: the window
// connects it to a track's door (editor/DoorEditTrack), tests to a fake.
//
// Threads: every member is [[ message_thread ]]. Commands take the locks they
// need themselves (the edits and voices a host's save copies go under the
// track's state lock) and return at once.

#include "editing/EditHistory.h"
#include "editing/HarmonyVoice.h"
#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"
#include "model/Syllables.h"
#include "model/TakeWords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class EditTrack
{
public:
    virtual ~EditTrack() = default;

    /** The transcription the track's renderer works on; null before the first. */
    virtual std::shared_ptr<const AnalysisResult> currentResult() const = 0;
    /** The track's syllables (of whichever result they belong to); null when none. */
    virtual std::shared_ptr<const Syllables> currentSyllables() const = 0;
    /** The same without waiting on the track's locks: false, leaving `out`
        alone, while one is held (the window's tick never waits). */
    virtual bool tryCurrentSyllables(std::shared_ptr<const Syllables>& out) const
    {
        out = currentSyllables();
        return true;
    }
    /** How far the words the track stores of its take were heard. */
    virtual WordsHeard wordsHeard() const = 0;
    /** The track's edits of record (the renderer's). */
    virtual std::map<int, NoteEdit> edits() const = 0;
    /** Raised by every hand-over of edits to the renderer. */
    virtual int64_t editRequestNumber() const = 0;
    virtual std::vector<HarmonyVoice> voices() const = 0;
    /** The track's ScaleCode (negative: chromatic). */
    virtual int32_t scale() const = 0;

    /** The renderer sings `edits`. */
    virtual void setEdits(std::map<int, NoteEdit> edits) = 0;
    /** The track adopts a new transcription with its syllables and edits (at
        its next tick); currentResult follows then. */
    virtual void setResult(std::shared_ptr<const AnalysisResult> result, std::shared_ptr<Syllables> syllables,
                           std::map<int, NoteEdit> edits) = 0;
    /** New harmony voices; their renders are redone. */
    virtual void setVoices(std::vector<HarmonyVoice> voices) = 0;
    virtual void setScale(int32_t code) = 0;
    /** Tells the host the project changed, so it is marked unsaved. */
    virtual void projectChanged() = 0;

    /** The track's undo history, kept by the track so it outlives the window. */
    virtual EditHistory& history() = 0;

    /** Plays note `note` with `edit` (its trial pitch) at once; false when the
        note is not one of the take the audition holds. (The window lets it go
        through the track's door.) */
    virtual bool audition(int note, const NoteEdit& edit) = 0;
};
