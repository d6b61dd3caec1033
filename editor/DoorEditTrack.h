#pragma once

// A track's door as the edit model sees it: the lead voice's result and edits
// are the track's current ones, and every command is the door's own (the
// edits and voices under the track's state lock, the project-changed notice
// the host hears). One per track of the window; it lives no longer than the
// door it holds.
//
// Threads: [[ message_thread ]] throughout, as the door.

#include "editing/EditTrack.h"
#include "plugin/TrackDoor.h"

class DoorEditTrack : public EditTrack
{
public:
    explicit DoorEditTrack(TrackDoor& door) : door(door) {}

    TrackDoor& trackDoor() const { return door; }

    std::shared_ptr<const AnalysisResult> currentResult() const override { return door.leadResult(); }
    std::shared_ptr<const Syllables> currentSyllables() const override { return door.currentSyllables(); }
    bool tryCurrentSyllables(std::shared_ptr<const Syllables>& out) const override
    {
        return door.tryCurrentSyllables(out);
    }
    WordsHeard wordsHeard() const override { return door.wordsHeard(); }
    std::map<int, NoteEdit> edits() const override { return door.leadEdits(); }
    int64_t editRequestNumber() const override { return door.editRequestNumber(); }
    std::vector<HarmonyVoice> voices() const override { return door.harmonyVoices(); }
    int32_t scale() const override { return door.currentValues().scale; }

    void setEdits(std::map<int, NoteEdit> edits) override { door.setLeadEdits(std::move(edits)); }
    void setResult(std::shared_ptr<const AnalysisResult> result, std::shared_ptr<Syllables> syllables,
                   std::map<int, NoteEdit> edits) override
    {
        door.setResult(std::move(result), std::move(syllables), std::move(edits));
    }
    void setVoices(std::vector<HarmonyVoice> voices) override { door.setVoices(std::move(voices)); }
    void setScale(int32_t code) override { door.setScale(code); }
    void projectChanged() override { door.projectChanged(); }
    EditHistory& history() override { return door.editHistory(); }
    bool audition(int note, const NoteEdit& edit) override { return door.auditionNote(note, edit); }

private:
    TrackDoor& door;
};
