/*
 * Lists the same four items in a fixed order, varying only wording and enabling.
 */
#include "views/NoteMenu.h"

std::vector<NoteMenuItem> noteMenuItems(int selectedNotes, bool canSplit, bool canJoin, bool canRemove)
{
    // Join needs two selected notes even when canJoin is true.
    return {
        { NoteMenuItem::split, "Split here", canSplit, false },
        { NoteMenuItem::join, "Join the selected notes", canJoin && selectedNotes >= 2, false },
        { NoteMenuItem::remove, selectedNotes <= 1 ? "Remove the note" : "Remove the selected notes", canRemove,
          false },
        { NoteMenuItem::backAsSung, "Back as sung", true, true },
    };
}
