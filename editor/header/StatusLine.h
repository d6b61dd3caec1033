#pragma once

// The window's bottom line: the tempo the bars follow, and while the mouse
// is over the roll the time, bar and pitch under it; a transcription's
// failure, when there is one, stays first on it at every width.
//
// It is no component of its own: the window paints it into its bottom 24 px
// (the window's band, whose rules it draws with the header) and asks it for
// the tooltip there. It reads the shown track, the roll's hover and the
// header's status text; the bar grid comes from whoever keeps it (the
// header), asked for only while the mouse is over the roll.
//
// The pitch it reads out is the hovered note's as it sounds: a note dragged,
// nudged or corrected under a pointer that stays still changes it with no
// mouse event, so the window's timer asks readoutMoved() on every tick and
// repaints the line when it did. (The readout is compared from tick to
// tick, not with what a paint last drew: a paint of the header alone runs
// the window's paint too, without reaching the line.)
//
// Threads: [[ message_thread ]] throughout.

#include "editor/WindowChrome.h"
#include "plugin/TrackDoor.h"
#include "project/BarGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class NoteView;

class StatusLine
{
public:
    /** What the line reads. */
    struct Window
    {
        juce::Component& component; ///< the window it is painted into (its bottom band)
        std::function<TrackDoor&()> shownTrack;
        const NoteView& roll; ///< the time and note under the mouse
        /** The header's status text (a failure in it is shown here too). */
        std::function<juce::String()> statusText;
        /** The shown track's bars (the time under the mouse is read out in them). */
        std::function<BarGrid()> barGrid;
    };

    explicit StatusLine(Window window);

    /** What the line shows now (without the bars: paint() adds them). */
    StatusLineInput input() const;
    /** Paints the line into `area` of the window. */
    void paint(juce::Graphics& g, juce::Rectangle<int> area) const;
    /** Repaints the line (the roll's hover readout or the failure changed). */
    void repaint() const;
    /** The window's bottom band, where the line is painted. */
    juce::Rectangle<int> bounds() const { return area(); }
    /** The hovered note, or the pitch it sounds at, changed since the last
        call (its edit changed under a still pointer, say). */
    bool readoutMoved();
    /** At `at` (window coordinates) over the line while it shows a failure
        whose path was shortened, the failure in full; else none. */
    juce::String tooltip(juce::Point<int> at) const;

private:
    /** The window's bottom band. */
    juce::Rectangle<int> area() const;

    /** What of the hover readout a change of repaints the line. */
    struct Readout
    {
        int note = -1;
        double pitch = 0.0; ///< MIDI; 0 without a note
        bool operator==(const Readout&) const = default;
    };
    Readout readout() const;

    Window window;
    Readout seen; ///< at the last readoutMoved()
};
