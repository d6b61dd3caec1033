// The roll's callbacks: every change of the notes or their edits goes through
// the window's edit model; playback through the shown track's door.

#include "editor/SorvaneVorizEditor.h"

void SorvaneVorizEditor::wireRoll()
{
    auto& r = rollView;
    auto& m = editModel;
    r.onEdits = [&m](const std::map<int, NoteEdit>& edits, bool commit) { m.rollEdited(edits, commit); };
    r.onSelectionChanged = [&m, &r] { m.setSelection(r.selection()); };
    // A harmony note on the roll: its menu, its drag to another pitch, the
    // arrow keys' nudge and the key that takes it out of its voice.
    auto& voices = areaHarmonies;
    r.onVoiceNoteMenu = [&voices](int voice, int note) { voices.showVoiceNoteMenu(voice, note); };
    r.onVoiceNotePitch = [&voices](int voice, int note, double row) {
        voices.commands().setVoiceNotePitch(voice, note, row);
    };
    r.onVoiceNoteNudge = [&voices](int voice, int note, int steps) {
        voices.commands().nudgeVoiceNote(voice, note, steps);
    };
    r.onVoiceNoteTakeOut = [&voices](int voice, int note) { voices.commands().takeNoteOutOfVoice(voice, note); };
    r.onSplit = [&m](int note, double takeSec) { m.splitNote(note, takeSec); };
    r.onJoin = [&m] { m.joinSelectedNotes(); };
    r.onRemove = [&m] { m.removeSelectedNotes(); };
    r.onNoteSpan = [&m](int note, double start, double end) { m.setNoteSpan(note, start, end); };
    r.onShift = [&m](double seconds) { m.shiftSelectedNotes(seconds); };
    r.onDrawNote = [&m](double start, double end, double midi) { m.drawNote(start, end, midi); };
    // The window keeps the track it auditions, so a switch of tracks lets
    // the note go before the view of the track it sounds on is replaced.
    r.onAuditionNote = [this](int note, double cents) { auditionNote(note, cents); };
    r.onAuditionEnd = [this] { auditionEnded(); };
    // The ruler: in the app the transport owner seeks and loops; in a DAW the
    // shown track seeks, the loop is the DAW's, and Space is the DAW's key.
    if (shownTrack->isFileMode())
    {
        r.onSeek = [this](double seconds) { seekPlayback(seconds); };
        r.onLoop = [this](double start, double end, bool on) { setLoop(start, end, on); };
    }
    else
    {
        r.onSeek = [this](double seconds) { seekShownTrack(seconds); };
        r.onLoop = nullptr;
        r.spaceGrab = false;
    }
    r.onHoverChanged = [this] { areaHeader.statusLine().repaint(); };
    r.onToolChanged = [this](int tool) {
        toolPill.tool = tool;
        toolPill.repaint();
    };
    toolPill.onTool = [&r](int tool) { r.setTool(tool); };
    stepPanel.onNextToCheck = [&r] { r.nextUnsure(false); };
    // A click on another track's faint note shows that track with the note
    // under the click selected.
    r.onShowTrack = [this](const void* track, double seconds, double midi) {
        for (auto* door : areaTracks.tracks())
            if (door == track)
            {
                areaTracks.showTrack(door);
                editModel.selectNoteAt(seconds, midi);
                return;
            }
    };
}
