// The window's keys handed to its key area (and the commands they answer
// with), audio dropped on it or chosen with "Open audio" and "+ Add audio",
// the answer to the offer to mute the harmonies dragged out.
// Everything here runs on the message thread.

#include "editor/SorvaneVorizEditor.h"

#include <algorithm>

//==============================================================================
// Keys

bool SorvaneVorizEditor::keyPressed(const juce::KeyPress& key)
{
    return areaKeys.keyPressed(key);
}

// The lambdas hold this window by plain pointer, so the returned struct must not be used once the
// window is gone.
KeysArea::Window SorvaneVorizEditor::keysAreaWindow()
{
    // The own track is handed over once, but the shown track is a function: showTrack points
    // shownTrack at another track on a switch, and a key must reach the one shown at that moment.
    KeysArea::Window w { .ownTrack = ownTrack,
                         .shownTrack = [this]() -> TrackDoor& { return *shownTrack; },
                         .roll = rollView,
                         .edits = editModel };
    // A null settingsSheet counts as not visible.
    w.settingsVisible = [this] { return settingsSheet != nullptr && settingsSheet->isVisible(); };
    w.keysVisible = [this] { return keysSheet.isVisible(); };
    w.hideSettings = [this] { closeSettings(); };
    w.toggleSettings = [this] { toggleSettings(); };
    w.saveSession = [this](bool saveAs) { saveSession(saveAs); };
    w.openSession = [this] { openSession(); };
    w.hideKeys = [this] { hideShortcutSheet(); };
    w.showKeys = [this] { showShortcutSheet(); };
    w.showStep = [this](int step) {
        showEditPanel();
        stepPanel.setStep(step);
    };
    w.setFollowPlayhead = [this](bool on) { followPlayheadChanged(on); };
    w.togglePlayback = [this] { togglePlay(); };
    return w;
}

void SorvaneVorizEditor::showEditPanel()
{
    setSidePanel(1, false);
}

// Built on the first call and kept, so its callbacks are set once. That call dereferences dialogs,
// which must exist by then.
SessionCommands& SorvaneVorizEditor::sessionCommands()
{
    if (sessions == nullptr)
    {
        sessions = std::make_unique<SessionCommands>(ownTrack, *dialogs);
        sessions->showOwnTrack = [this] { areaTracks.showTrack(nullptr); };
        // refreshFromAnalysis runs before feedRoll: it takes up the shown track's current result
        // and clears the selection if that is a different one, since the old indices meant other
        // notes.
        sessions->tracksChanged = [this] {
            areaTracks.refreshTrackTabs();
            areaTracks.refreshNotesBehind();
            refreshFromAnalysis();
            feedRoll();
            repaint();
        };
    }
    return *sessions;
}

// Outside file mode this does nothing, and does not create the session commands either.
void SorvaneVorizEditor::saveSession(bool saveAs)
{
    if (ownTrack.isFileMode())
        sessionCommands().saveSession(saveAs);
}

void SorvaneVorizEditor::openSession()
{
    if (ownTrack.isFileMode())
        sessionCommands().openSession();
}

// While an added file track is shown, the own track takes the seek in its place; any other shown
// track takes it itself.
void SorvaneVorizEditor::seekPlayback(double seconds)
{
    (shownTrack->isAddedFileTrack() ? ownTrack : *shownTrack).seekTo(seconds);
}

// Unlike seekPlayback, this seeks the shown track even when it is an added file track.
void SorvaneVorizEditor::seekShownTrack(double seconds)
{
    shownTrack->seekTo(seconds);
}

// Picks the track as seekPlayback does. The on flag comes last here but first in the track's
// setLoop.
void SorvaneVorizEditor::setLoop(double startSeconds, double endSeconds, bool on)
{
    (shownTrack->isAddedFileTrack() ? ownTrack : *shownTrack).setLoop(on, startSeconds, endSeconds);
}

//==============================================================================
// Dropped and chosen audio

bool SorvaneVorizEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    return DropArea::takesAny(files);
}

void SorvaneVorizEditor::filesDropped(const juce::StringArray& files, int, int)
{
    areaDrops.filesDropped(files);
}

DropArea::Window SorvaneVorizEditor::dropAreaWindow()
{
    DropArea::Window w { .component = *this, .ownTrack = ownTrack, .roll = rollView };
    w.shownTrack = [this]() -> TrackDoor& { return *shownTrack; };
    w.dialogs = [this]() -> Dialogs& { return *dialogs; };
    w.armOpenButton = [this] { return pulse.armOpenButton(); };
    w.nameTrack = [this](TrackDoor& t) { return nameForLater(t); };
    w.showAddedTrack = [this](TrackDoor* added) {
        areaTracks.refreshTrackTabs();
        areaTracks.showTrack(added);
    };
    return w;
}

void SorvaneVorizEditor::muteHarmoniesAnswered(int answer)
{
    // Only answer 1 mutes. The null check also covers the dereference of shownEditTrack for the
    // undo step below.
    if (answer != 1 || shownEditTrack == nullptr)
        return;
    auto voices = shownTrack->harmonyVoices();
    if (voices.empty())
        return;
    for (auto& v : voices)
        v.mute = true;
    // Stored before the refresh, because refreshHarmonies reads the voices back from the shown
    // track to set the mute buttons.
    shownTrack->setVoices(std::move(voices));
    if (editModel.refreshHarmonies)
        editModel.refreshHarmonies();
    // One step for all of them, so one undo brings every voice back.
    editModel.pushUndo(
        *shownEditTrack,
        UndoStep {
            editModel.shownResult(), editModel.shownSyllables(), editModel.edits(), editModel.selection(), {}, -1 });
    repaint();
}
