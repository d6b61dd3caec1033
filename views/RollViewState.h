#pragma once

// What the roll shows, as the views under it follow it: its time axis (view
// start, zoom, playhead, whether playback runs), its width (so the seconds it
// spans), the lead's note edits and the selected notes. The window writes it
// from the roll at every step of the roll's view and on every timer tick;
// the lanes, the spectrum strip and the overview read it. So no view reads
// another view's data, and each follows one object, comparing it with what
// it last drew before it repaints.
//
// Threads: [[ message_thread ]] (plain values).

#include "model/NoteEdit.h"
#include "views/TimeAxis.h"

#include <map>
#include <vector>

struct RollViewState
{
    TimeAxis axis;                 ///< the roll's view start, zoom and playhead, timeline s
    int rollWidth = 0;             ///< the roll's width, px, its key strip included (its span: the
                                   ///< seconds right of the keys at this zoom); 0: no roll yet
    std::map<int, NoteEdit> edits; ///< the lead's note edits as the roll shows them
    std::vector<int> selection;    ///< the selected notes, ascending

    /** Whether `other` shows another stretch of time: its start or zoom differ. */
    bool otherView(const RollViewState& other) const
    {
        return axis.startSec != other.axis.startSec || axis.pxPerSec != other.axis.pxPerSec;
    }
};
