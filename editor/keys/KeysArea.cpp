#include "editor/keys/KeysArea.h"

KeysArea::KeysArea(Window w) : window(std::move(w)) {}

WindowKeyState KeysArea::state() const
{
    auto& shown = window.shownTrack();
    WindowKeyState s;
    s.settingsVisible = window.settingsVisible();
    s.keysVisible = window.keysVisible();
    s.ownFileMode = window.ownTrack.isFileMode();
    s.shownFileMode = shown.isFileMode();
    s.shownAraBound = shown.araDocument() != nullptr;
    const auto& history = shown.editHistory();
    s.canUndo = history.canUndo();
    s.canRedo = history.canRedo();
    // A stroke in progress on the roll (a drag, a lasso, a pen stroke): an
    // undo then would pull the notes from under it.
    s.rollGesture = window.roll.dragMode() != 0;
    return s;
}

bool KeysArea::keyPressed(const juce::KeyPress& key)
{
    using A = WindowKeyAction;
    // The roll's keys act on the notes the track has taken in. A
    // transcription the roll shows a moment before the track takes it in
    // (the next message) keeps nothing done on it: its selection and edits
    // go as the track takes it in.
    const auto rollTakes = [this](const juce::KeyPress& k) {
        const auto& shown = window.roll.result();
        return (shown == nullptr || shown == window.edits.shownResult()) && window.roll.editKey(k);
    };
    const auto d = decideWindowKey(key, state(), rollTakes);
    switch (d.action)
    {
    case A::hideSettings: window.hideSettings(); break;
    case A::toggleSettings: window.toggleSettings(); break;
    case A::saveSession: window.saveSession(false); break;
    case A::saveSessionAs: window.saveSession(true); break;
    case A::openSession: window.openSession(); break;
    case A::hideKeys: window.hideKeys(); break;
    case A::showStep: window.showStep(d.step); break;
    case A::showKeys: window.showKeys(); break;
    case A::toggleFollow:
    {
        const bool on = !window.shownTrack().currentValues().followPlayhead;
        window.setFollowPlayhead(on);
        window.roll.flash(on ? "Following the playhead" : "Not following the playhead (F)");
        break;
    }
    case A::undo: window.edits.stepHistory(false); break;
    case A::redo: window.edits.stepHistory(true); break;
    case A::togglePlayback: window.togglePlayback(); break;
    case A::roll:
    case A::swallowed:
    case A::declined: break;
    }
    return d.handled();
}
