#pragma once

// The roll's keyboard commands as a plain table: a key press and what the
// roll holds now (its tool, selection, hovered note, which callbacks the
// editor connected) give the one action the roll takes, or `declined` so the
// key goes on to the host. The roll has no keyboard focus of its own: the
// window offers it each key after its own shortcuts (NoteView::editKey).
//
// Ctrl stands for Cmd here (the command modifier of juce::ModifierKeys).
//
// Threads: [[ message_thread ]].

#include <juce_gui_basics/juce_gui_basics.h>

/** The roll's tools, in the tool pill's order. */
enum RollTool : int
{
    pointerTool = 0,
    penTool = 1,
    vibratoBrush = 2,
    driftBrush = 3,
    speedTool = 4,
};

enum class RollKeyAction
{
    declined, ///< not the roll's: the host gets the key
    selectAll,
    zoomTimeIn,
    zoomTimeOut,
    zoomPitchIn,
    zoomPitchOut,
    fitAll,
    zoomToNotes,
    usePointer,
    usePen,
    useVibratoBrush,
    useDriftBrush,
    useSpeedTool,
    nextToCheck,
    previousToCheck,
    clearSelection,
    join,
    split,  ///< the hovered note at the time under the pointer
    remove, ///< the selected notes taken out of the take
    voiceNoteUp,
    voiceNoteDown,
    voiceNoteTakeOut,
    voiceNoteDeselect,
    semitoneUp,
    semitoneDown,
    tenCentsUp,
    tenCentsDown,
    backAsSung, ///< the selected notes' edits taken off
};

/** What the roll holds when the key comes. */
struct RollKeyContext
{
    bool hasNotes = false; ///< a take with at least one note
    int tool = pointerTool;
    int selectedNotes = 0;
    int hoveredNote = -1;
    bool hoverTimeKnown = false; ///< the pointer is over the note area
    bool voiceNoteSelected = false;
    bool canJoin = false, canSplit = false, canRemove = false; ///< the editor connected these
    bool canNudgeVoiceNote = false, canTakeOutVoiceNote = false;
};

/** The action for `key` in `context`; `declined` when the roll does not use it. */
RollKeyAction editKey(const juce::KeyPress& key, const RollKeyContext& context);

/** The tool an action picks; -1 for an action that picks none. */
int toolOf(RollKeyAction action);
