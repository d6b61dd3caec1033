#pragma once

// The window's keys: what the window knows when a key arrives, the key
// table's decision (keys/WindowKeys.h) and its answer. The roll takes its
// own edit keys when the table hands them on; a stroke in progress on the
// roll holds undo back, so an undo never pulls the notes from under it.
//
// The area decides and answers; the commands it answers with are the
// window's (its sheets, its step panel, the session, the transport), handed
// in as Window's functions.
//
// Threads: [[ message_thread ]] throughout.

#include "editing/EditModel.h"
#include "editor/keys/WindowKeys.h"
#include "plugin/TrackDoor.h"
#include "views/NoteView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KeysArea
{
public:
    /** What the keys read and the commands they run. */
    struct Window
    {
        TrackDoor& ownTrack; ///< never changes
        std::function<TrackDoor&()> shownTrack;
        NoteView& roll;  ///< takes the edit keys, tells of a stroke in progress, flashes the follow switch
        EditModel& edits; ///< undo and redo go through the shown track's edit model
        std::function<bool()> settingsVisible;
        std::function<bool()> keysVisible;
        std::function<void()> hideSettings;
        std::function<void()> toggleSettings;
        std::function<void(bool saveAs)> saveSession;
        std::function<void()> openSession;
        std::function<void()> hideKeys;
        std::function<void()> showKeys;
        /** The step panel beside the roll, on `step` (0 Pitch .. 4 Match). */
        std::function<void(int step)> showStep;
        /** The follow-playhead switch of the shown track becomes `on`. */
        std::function<void(bool on)> setFollowPlayhead;
        /** The transport owner plays or stops. */
        std::function<void()> togglePlayback;
    };

    explicit KeysArea(Window window);

    /** The window's state as the key table reads it. */
    WindowKeyState state() const;
    /** Decides `key` by the table and runs its answer; false when the host
        should have it. */
    bool keyPressed(const juce::KeyPress& key);

private:
    Window window;

    JUCE_DECLARE_NON_COPYABLE(KeysArea)
};
