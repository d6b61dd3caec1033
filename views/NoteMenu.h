#pragma once

// The roll's context menu on a note, built as data so its items can be
// checked without showing a menu: NoteView turns the items into a
// juce::PopupMenu and hands the chosen id back to NoteView::noteMenuChosen.
//
// Threads: [[ message_thread ]].

#include <juce_core/juce_core.h>

#include <vector>

struct NoteMenuItem
{
    enum Id : int
    {
        split = 1,
        join = 2,
        remove = 3,
        backAsSung = 4,
    };
    int id = 0;
    juce::String text;
    bool enabled = true;
    bool separatorBefore = false;
};

/** The menu's items with `selectedNotes` selected and the roll's callbacks
    as connected. */
std::vector<NoteMenuItem> noteMenuItems(int selectedNotes, bool canSplit, bool canJoin, bool canRemove);
