#pragma once

// The step panel's Match step: this track (a double) moved toward the track
// that leads. "Tighten timing" moves the notes' starts and ends towards the
// moments where the lead sings the same thing; "Follow pitch movement" draws
// the lead's pitch movement into this track's notes. Every move of an amount
// starts again from the state before Match, so the amount never compounds,
// and the end of a gesture leaves one history step.
//
// The area owns what Match started from (one cache per row), the estimate
// Tighten's row shows until the user sets it, the step's rows and lead
// button as they follow the tracks, and the lead menu. The window owns the
// step panel, the edit model and the tab row, handed in as Window's.
//
// Threads: [[ message_thread ]] throughout.

#include "editing/EditHistory.h"
#include "editing/EditModel.h"
#include "editor/EditPanel.h"
#include "editor/tracks/TrackArea.h"
#include "model/AnalysisResult.h"
#include "plugin/TrackDoor.h"
#include "views/NoteView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class MatchArea
{
public:
    /** What the step reads and moves. */
    struct Window
    {
        juce::Component& component; ///< the window: a lead menu answering after it closed does nothing
        juce::LookAndFeel& look;    ///< the menus' look
        std::function<TrackDoor&()> shownTrack;
        EditModel& edits;  ///< every move of the notes goes through it
        EditPanel& panel;  ///< its Match step's rows, lead button and summary
        TrackArea& tracks; ///< which track leads, the tracks' names, the lead chosen
        NoteView& roll;    ///< points the new step out
    };

    /** The state one kind of Match starts every move of its amount from, so
        moving an amount back and forth never compounds. */
    struct Cache
    {
        TrackDoor* track = nullptr; ///< null while empty
        TrackDoor* lead = nullptr;
        /** The track before Match (no voices, scale -1); Tighten takes the
            syllables the track holds into it at every move. */
        UndoStep base;
        std::shared_ptr<const AnalysisResult> result; ///< the shown result after the last application
        std::map<int, NoteEdit> edits;                ///< the roll's edits after the last application
        UndoStep current;                             ///< Tighten: the last outcome, pushed at a gesture's end
        std::vector<size_t> fromBase; ///< Tighten: per note of `result`, the base's note it was made from
        double amount = 0.0;
        double lastApplied = -1.0e9; ///< ms, the track's clock
    };

    /** Wires the step panel's Match rows and lead button to the area. */
    explicit MatchArea(Window window);

    /** The two rows: `amount` 0..1, `final` at a gesture's end. */
    void tightenTiming(double amount, bool final);
    void followLeadPitch(double amount, bool final);
    /** The lead button's menu: which track this one follows. */
    void showLeadMenu();
    /** The menu's answer as the menu opens: called with the chosen tab
        position, the track that stood there then leads (when it is still
        here and not shown), and the step follows it at once. */
    std::function<void(int position)> leadMenuAnswer();
    /** The answer of a menu opened now. */
    void leadChosen(int position);

    /** The follow step: the step offered while another track leads, its
        rows showing the amounts (Tighten's estimated from the takes until
        the user set one), its summary. */
    void refresh();

    /** The cache still stands for the shown track, its lead, its result and
        the roll's edits. */
    bool cacheValid(const Cache& cache) const;
    const Cache& tightenState() const { return tightenCache; }

private:
    /** `tighten` true for Tighten timing, false for Follow pitch movement. */
    void matchToLead(bool tighten, bool final, double amount);
    void applyTighten(Cache& cache, TrackDoor& lead, bool final, double amount);
    void applyFollow(const Cache& cache, TrackDoor& lead, bool final, double amount);
    /** Tighten's row before the user set it: made again only for another
        pair of takes (it aligns both). */
    double estimatedTightenAmount(TrackDoor& lead);
    TrackDoor& shown() const { return window.shownTrack(); }

    Window window;
    Cache tightenCache, followCache;
    std::shared_ptr<const AnalysisResult> estimatedTrack, estimatedLead; ///< the pair estimatedTighten was made for
    double estimatedTighten = 0.0;
    bool stepFlashed = false; ///< the roll told of the Match step (once in the window's life)

    JUCE_DECLARE_NON_COPYABLE(MatchArea)
};
