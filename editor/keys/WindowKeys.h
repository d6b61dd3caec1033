#pragma once

// The window's key table: for one key press, whether the window handles it
// (and with what), the roll takes it, or it is declined so that the host
// gets it. In a DAW, Space and an undo with nothing to undo belong to the
// DAW; in the app the window consumes them. A plain function over the
// window's state, so the table is tested as a table.
//
// "Cmd" is the platform's command key (Ctrl on Linux and Windows).
//
// Threads: [[ message_thread ]] (the roll's key handler runs in it).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What the window knows when a key arrives. */
struct WindowKeyState
{
    bool settingsVisible = false; ///< the settings sheet is open
    bool keysVisible = false;     ///< the keys sheet is open
    bool ownFileMode = false;     ///< the window's own track is an app track
    bool shownFileMode = false;   ///< the shown track is an app track
    bool shownAraBound = false;   ///< the shown track is bound to an ARA document
    bool canUndo = false;         ///< the shown track's history has a step to undo
    bool canRedo = false;         ///< ... and one to redo
    bool rollGesture = false;     ///< a mouse gesture is in progress on the roll
};

enum class WindowKeyAction
{
    declined, ///< the host gets the key
    roll,     ///< the roll took it (its command has run)
    hideSettings,
    toggleSettings,
    saveSession,
    saveSessionAs,
    openSession,
    hideKeys,
    swallowed, ///< consumed, nothing done (Cmd+Z during a roll gesture)
    showStep,  ///< the step panel on `step`
    showKeys,
    toggleFollow,
    undo,
    redo,
    togglePlayback, ///< the transport owner plays or stops
};

struct WindowKeyDecision
{
    WindowKeyAction action = WindowKeyAction::declined;
    int step = -1; ///< showStep: 0 Pitch .. 4 Match

    bool handled() const { return action != WindowKeyAction::declined; }
};

/** The first row of the table that applies to `key` decides. `rollTakes`
    is asked only when the key reaches the roll; it runs the roll's command
    and answers whether it took the key. */
WindowKeyDecision decideWindowKey(const juce::KeyPress& key, const WindowKeyState& state,
                                  const std::function<bool(const juce::KeyPress&)>& rollTakes);
