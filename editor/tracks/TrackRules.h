#pragma once

// The rules of a window's tracks, as plain functions over track doors: which
// live tracks a window counts as its own and in what order, how a track is
// named, the state a tab shows, the footer of the tab row, which track leads,
// the notes of the other tracks drawn faint behind the shown ones, and the
// text of a track's level in the mix panel. The window and its tab row only
// call these and draw.
//
// Threads: [[ message_thread ]] (they read the doors, whose reads are the
// message thread's); mixLevelText and tabsFooterText are pure.

#include "plugin/TrackDoor.h"
#include "views/ClashLabels.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The window's tracks in tab order. An app window (the own track in file
    mode): the own track, its file tracks in their order, then every other
    live track in file mode not listed yet. A window in a DAW: every live
    track not in file mode, in the order they joined, leaving out those
    bound to another ARA document than the own track's. `registered` is the
    process's live tracks in the order they joined (registeredTracks()). */
std::vector<TrackDoor*> windowTracks(TrackDoor& own, const std::vector<TrackDoor*>& registered);

/** The track's name on its tab: the name it was given (by the DAW, or with
    Rename…), else its transcription's name without the last extension, else
    its opened file's name, else "Track " and its 1-based position;
    shortened (base/ShortenedText) to shown::nameChars characters, as a name
    given in a file may be of any length. */
juce::String trackName(const TrackDoor& track, int index);

/** The state a tab shows after the name: "transcribing", "edits off",
    "muted" (an app track switched off in the mix) or nothing. */
juce::String tabStateText(const TrackDoor& track);

/** The label the behind button shows in place of its own when not empty:
    nothing for fewer than three tracks; with three or more "Other tracks
    hidden", "Every other track behind", or the lead's name + " behind". */
juce::String tabsFooterText(size_t trackCount, bool showBehind, bool everyOtherBehind, const juce::String& leadName);

/** The track whose notes lead: the chosen one while it is another track
    than the shown one, still among `tracks` and transcribed; else the first
    other transcribed track; else null. */
TrackDoor* chooseLeadTrack(const std::vector<TrackDoor*>& tracks, const TrackDoor* shown, const TrackDoor* choice);

/** The other tracks' notes to draw behind the shown track's: none while
    `showBehind` is off; else the lead's (every other track's with
    `everyOtherBehind`, or when there is no lead), in tab order, each note
    at its edited pitch. */
std::vector<OtherTrackNote> notesBehind(const std::vector<TrackDoor*>& tracks, const TrackDoor* shown,
                                        const TrackDoor* lead, bool showBehind, bool everyOtherBehind);

/** A level in the mix panel: "−30 dB" at the bottom of the range, else a
    sign (none within ±0.04), one decimal and " dB"; the minus is U+2212. */
juce::String mixLevelText(double db);
