#pragma once

// The window's tracks: which tracks it shows as tabs, switching between them
// (each keeps the view it had), the notes of the other tracks drawn behind,
// Solo, the tab row's menus, the rename dialog, the mix panel, and removing
// a track (asked first when it holds work, undone within the session).
//
// The area owns the tab row and everything it decides; the window owns the
// track shown and what follows it (the roll, the edit model, the panels).
// Switching tracks is therefore a handshake: the area saves the view of the
// track left and hands back the view of the track arrived at, and the window
// does the leaving and the arriving (Window::leaveShown, Window::arriveAt).
//
// Threads: [[ message_thread ]] throughout.

#include "editor/Dialogs.h"
#include "editor/tracks/TrackMenus.h"
#include "editor/tracks/TrackRules.h"
#include "editor/tracks/TrackTabs.h"
#include "editing/EditHistory.h"
#include "model/AnalysisResult.h"
#include "plugin/TrackDoor.h"
#include "views/RollGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class TrackArea
{
public:
    /** The view of a track the window switched away from, given back when
        it returns. */
    struct TrackView
    {
        std::shared_ptr<const AnalysisResult> result;   ///< the transcription shown for that track
        std::vector<int> selection;                     ///< the roll's selected note indices
        int64_t panelResultId = 0;                      ///< the result id the step panel last reset for
        std::optional<RollGeometry::KeptView> rollView; ///< the roll's zoom and scroll on that track
        /** The take that zoom and scroll were of (null: the roll had none
            yet); a take that arrived since is fitted instead. */
        std::shared_ptr<const AnalysisResult> rollTake;
    };

    /** What the area asks of the window it sits in. */
    struct Window
    {
        juce::Component& component; ///< menus, dialogs and call-outs open over it
        TrackDoor& ownTrack;        ///< never changes
        std::function<TrackDoor*()> shownTrack;
        std::function<Dialogs&()> dialogs;
        /** Leaves the shown track (its audition ends, its selection goes),
            its view saved into `saved` unless that is null. */
        std::function<void(TrackView* saved)> leaveShown;
        /** Shows `target`, with the view it had when kept (null: none kept). */
        std::function<void(TrackDoor& target, TrackView* kept)> arriveAt;
        /** The shown track's transcription is taken in afresh (the own
            track's file changed under the window). */
        std::function<void()> takeAnalysisAfresh;
        /** The roll draws these notes faint behind its own. */
        std::function<void(const std::vector<OtherTrackNote>&)> showNotesBehind;
        /** The window lays itself out again (the row came or went). */
        std::function<void()> layout;
    };

    explicit TrackArea(Window window);

    /** A track named for an answer that comes later (a menu's, a dialog's):
        by what it is, never by where it stood, since the list may change
        while the question is open. Its door is compared, never read; with
        it goes how many tracks had left from that door's address when it
        was named, so that a track made later where a gone one stood is not
        taken for it. The own track's door counts a departure when the
        track it held is removed (the next track takes its place there)
        and when a removal of it is undone. */
    struct NamedTrack
    {
        const void* door = nullptr;
        uint64_t departures = 0;
    };
    NamedTrack nameTrack(const TrackDoor* track) const;
    /** The track `named` names, while it is still one of the window's; null
        once it went. */
    TrackDoor* namedTrack(const NamedTrack& named) const;

    /** The tab row (the window adds it and places it). */
    TrackTabs& tabs() { return tabRow; }
    const TrackTabs& tabs() const { return tabRow; }

    /** The window's tracks in tab order. */
    std::vector<TrackDoor*> tracks() const;
    /** A track's name as its tab shows it (`index`: its place among tracks()). */
    juce::String trackName(TrackDoor* track, int index) const;
    /** Hands the tab row its tabs and footer; shows it while there is more
        than one track (laying the window out again when that changes). */
    void refreshTrackTabs();
    /** The tab row stands for fewer or more tracks than the window has. */
    bool tabsOutOfDate() const;
    /** The track whose notes lead (drawn behind, matched onto); null when no
        other track is transcribed. */
    TrackDoor* leadTrack() const;
    /** Rebuilds the other tracks' notes drawn behind the shown ones. */
    void refreshNotesBehind();
    /** The other tracks' notes for the roll to draw faint behind its own. */
    const std::vector<OtherTrackNote>& otherTrackNotes() const { return notesBehindList; }

    /** Switches the window to `track` (null: the own track), keeping the
        view of the track it leaves. */
    void showTrack(TrackDoor* track);
    /** The tab row's selection: switches when `track` is still a track here. */
    void trackTabClicked(void const* track);
    /** The Solo switch: only the shown track is heard while it is on. */
    void setSolo(bool on);
    bool isSolo() const { return solo; }
    /** While Solo is on, every track but the shown one stays silent (a
        track that joined since included). */
    void keepSoloSilence();
    /** The behind button: a toggle with two tracks, else the behind menu. */
    void showBehindMenu(bool on);
    /** The app keeps the choice of tracks behind in the settings, for its
        next start ("shown": the lead, "every": every other, "": none). */
    void keepBehindChoice();
    static constexpr const char* behindKey = "appTracksBehind";
    /** A tab's menu (the app only). */
    void showTrackMenu(void const* track);
    /** The Mix button: the mix panel in a call-out over `area` (in the tab
        row's coordinates). */
    void showMixPanel(juce::Rectangle<int> area);
    /** The open mix panel points at the Mix button where the window laid
        it out now (the window resized, the row laid out again); it closes
        when the button is gone. */
    void followMixButton();
    juce::Component* openCallOutForTests() const { return openCallOut.getComponent(); }
    /** The rename dialog. */
    void renameTrack(TrackDoor* track);

    /** The two menus as data, and the area's answer to a chosen item (the
        menus shown call these; tests choose by id). The behind menu's
        answer is made as it opens, naming the tracks its items stood for
        then; behindMenuChosen answers a menu opened now. */
    std::vector<TrackMenuItem> behindMenuItems() const;
    std::function<void(int id)> behindMenuAnswer();
    void behindMenuChosen(int id);
    /** The lead menu's choice: `track` leads, when it is still a track here
        and not the one shown (else nothing changes). What is drawn behind
        stays as the behind menu set it. */
    void leadChosen(const NamedTrack& track);
    std::vector<TrackMenuItem> trackMenuItems(TrackDoor* track) const;
    void trackMenuChosen(TrackDoor* track, int id);
    /** The rename dialog's answer: `name` trimmed becomes the track's name
        (empty: its default name again), when it is still a track here. */
    void applyRename(TrackDoor* track, const juce::String& name);
    /** "Remove this track": a track that holds work is removed only after
        the user confirms; the removal can be undone (the own track's, whose
        place the next track took, too). */
    void removeTrack(TrackDoor* track);
    /** Brings the last removed track back where it stood, with its file,
        state, name, mix and undo history. False when none is kept (or its
        file can no longer be read, which the user is told). */
    bool undoTrackRemoval();
    /** The name of the track the next undoTrackRemoval brings back; empty
        when none. */
    juce::String removedTrackName() const;

    /** The process's tracks came or went. */
    void instancesChanged();
    /** `gone` is leaving the process (compared, never read): the window
        leaves it when shown, and nothing here keeps it. */
    void trackGone(TrackDoor* gone);
    /** The window closes: no track stays quiet for a Solo nobody can see. */
    void windowClosing();

private:
    struct RemovedTrack
    {
        juce::File file;
        juce::MemoryBlock state;
        juce::String givenName, shownName;
        TrackDoor::TrackMix mix;
        EditHistory history;
        int place = 0; ///< among the file tracks; ownPlace for the own track
    };
    static constexpr int ownPlace = -1;
    RemovedTrack keepTrack(TrackDoor& track, int place) const;
    static void giveBack(TrackDoor& track, RemovedTrack& kept);
    void removeTrackNow(TrackDoor* track);
    void removeOwnTrack();
    TrackDoor* shown() const { return window.shownTrack(); }

    Window window;
    TrackTabs tabRow;
    bool showBehind = false;
    bool everyOtherBehind = false;
    bool solo = false;
    // The lead picked in the behind or lead menu (may go stale: leadTrack()
    // decides),
    // the saved view of every track the window switched away from, the
    // notes drawn behind, and the removed file tracks an undo brings back.
    TrackDoor* leadChoice = nullptr;
    std::map<const void*, uint64_t> departuresFrom; ///< per door address, the tracks that left from it
    std::map<TrackDoor*, TrackView> trackViews;
    std::vector<OtherTrackNote> notesBehindList;
    std::vector<RemovedTrack> removedTracks;
    juce::Component::SafePointer<juce::Component> openCallOut; ///< the mix panel's box while open
    bool shownTrackGone = false; ///< the shown track is leaving the registry: never reached again
};
