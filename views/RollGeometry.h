#pragma once

// The piano roll's coordinate system and view: time and pitch to component
// pixels and back, the limits of zoom and scroll, fitting notes into view,
// and the eased moves towards a target view.
//
// Axes. Time runs left to right in project seconds (take time plus the
// take's offset) from the key strip's right edge (x = 56); pitch runs bottom
// to top in MIDI numbers from the ruler's foot (y = 26). The view keeps the
// MIDI value at the top edge of the note area; a key p's row spans one row
// height from 26 + (top - (p + 1)) x k, and a continuous pitch is drawn in
// the middle of its row, so a note and its pitch line meet.
//
// Easing. Eased operations only set targets; each step() moves the current
// view part of the way (k = 1 - exp(-dt / 65 ms)), zooms geometrically so a
// zoom feels even at every scale, and keeps an anchored column (or row) on
// the time (or pitch) it showed when the move began, so what is under the
// mouse stays under it. The caller's clock drives it (the processor's Clock,
// a test's ManualClock): no wall clock is read here.
//
// Wheel and pinch are plain functions of their deltas: JUCE's X11 window
// never delivers pinches and marks every wheel as not smooth, so both kinds
// are reached by direct calls as well as from the component.
//
// Threads: [[ message_thread ]] (a plain value class, no locks).

#include "voicelib/notes/VoiceTypes.h"

#include <utility>
#include <vector>

/** One view of the roll. */
struct RollView
{
    double startSec = 0.0;    ///< project seconds at the note area's left edge; >= -1
    double pxPerSec = 80.0;   ///< 4..2000
    double topPitch = 84.0;   ///< MIDI value at the note area's top edge
    float pxPerSemitone = 12; ///< 5..64

    bool operator==(const RollView&) const = default;
};

class RollGeometry
{
public:
    static constexpr float keysWidth = 56.0f;   ///< the key strip, left of the note area
    static constexpr float rulerHeight = 26.0f; ///< the ruler, above the note area
    static constexpr int lowestKey = 24;
    static constexpr int highestKey = 109;
    static constexpr double minPxPerSec = 4.0, maxPxPerSec = 2000.0;
    static constexpr float minPxPerSemitone = 5.0f, maxPxPerSemitone = 64.0f;
    /** The rows a fit gives (fitAll, keepNotesInView), a narrower range than
        a zoom by hand reaches: lower rows are hard to read and to hit. */
    static constexpr float minFitPxPerSemitone = 6.0f, maxFitPxPerSemitone = 22.0f;
    static constexpr double earliestStartSec = -1.0;
    static constexpr double stepRowsPerDelta = 2.0 * 256.0 / 50.0;

    /** The component's size in pixels. */
    void setSize(float widthPx, float heightPx);
    float width() const { return w; }
    float height() const { return h; }

    //==============================================================================
    // Coordinates of the current view

    const RollView& view() const { return current; }
    const RollView& targetView() const { return target; }

    float xOf(double projectSec) const { return xOf(projectSec, current); }
    double timeAt(float x) const { return current.startSec + (x - keysWidth) / current.pxPerSec; }
    /** The top of key `key`'s row. */
    float rowTop(double key) const
    {
        return rulerHeight + static_cast<float>((current.topPitch - (key + 1.0)) * current.pxPerSemitone);
    }
    /** Where a continuous pitch (a pitch line value) is drawn: mid-row. */
    float yOf(double midi) const
    {
        return rulerHeight + static_cast<float>((current.topPitch - (midi + 0.5)) * current.pxPerSemitone);
    }
    /** The continuous pitch drawn at y (the inverse of yOf). */
    double pitchAt(float y) const { return current.topPitch - (y - rulerHeight) / current.pxPerSemitone - 0.5; }
    /** Project seconds at the note area's right edge. */
    double endSec() const { return timeAt(w); }
    /** The columns [first, end) a playhead at `projectSec` is drawn in:
        its line and its marker on the ruler (9 px wide), with pixels to
        spare on each side, 15 px around its pixel and cut to the roll's
        width; first >= end where it lies outside. A moving playhead
        repaints these at its old and its new time, not the roll. */
    std::pair<int, int> playheadColumns(double projectSec) const;
    /** The rows shown, highest first: ceil(top) down to this. */
    int highestRow() const;
    int lowestRow() const;

    static float xOf(double projectSec, const RollView& v)
    {
        return keysWidth + static_cast<float>((projectSec - v.startSec) * v.pxPerSec);
    }

    /** The top pitch limit for a row height: [24 + visible rows, 109], and
        109 when the rows would reach below 24 anyway. */
    double clampTop(double top, float pxPerSemitone) const;

    //==============================================================================
    // Immediate changes (stop any eased move; targets follow)

    /** Shows [startSec, endSec) of project time; false (nothing changes)
        unless both are finite, start < end and the width exceeds 56. */
    bool setVisibleRange(double startSec, double endSec);
    /** As setVisibleRange, for the view a long take opens on: the seconds
        shown stay that span across changes of the roll's width (where a
        range chosen keeps its pixels per second), until the time axis is
        zoomed or fitted. */
    bool setOpeningRange(double startSec, double endSec);
    /** Every note in view; false (nothing changes) without notes or width.
        The time axis spans the notes (at least 2 s); the rows are those of
        the 5th to 95th percentile keys (a stray octave error does not
        squash every other row): 24 rows while they span 16 semitones or
        less, else their span and 8 more, each 6 to 22 px high (lower,
        not under 6 px, where that lets the notes clear a cover as they
        clear the pill), centred on them; then lowered as little as keeps
        every note clear of the controls over the roll's top
        (setControlsFoot, setCover) when it has room. */
    bool fitAll(const std::vector<voice::Note>& notes, double offsetSec);
    struct NoteSpan;
    /** fitAll over notes as they are drawn (project seconds, the pitch
        each sounds at: an edited note where its edit moved it, a harmony
        voice's note), so that none of them lies under the controls over
        the roll's top. */
    bool fitAll(const std::vector<NoteSpan>& notes);
    /** Sets the view at once, clamped. Counts as set by hand. */
    void setView(const RollView& v);

    /** The fitted rows' height for notes whose keys span lo..hi (the 5th
        to 95th percentile) in a note area `areaHeight` high. */
    static float fitRowHeight(double lo, double hi, float areaHeight);

    /** The y (component pixels) of the foot of the window's controls that
        sit over the roll's top (its tool pill); fitting keeps the notes
        below it when there is room. The ruler's foot when none. */
    void setControlsFoot(float y) { controlsFoot = y; }
    float controlsFootY() const { return controlsFoot; }
    /** A box over the roll's top beside its pill (a notice), columns
        [left, right) down to `foot` (component pixels), whose last `gap`
        px are a margin under the box itself: fitting keeps the notes under
        its columns below the foot when there is room, else below the box
        itself (the margin given up before the rows go under 6 px), else
        below the pill only. A foot at the ruler's or above takes it away.
        Returns whether it changed. */
    bool setCover(float left, float right, float foot, float gap = 0.0f);

    /** The room the notes have: the roll's size and what lies over its
        top (the pill's foot, a cover's columns and foot). */
    struct Room
    {
        float width = 0.0f, height = 0.0f, controlsFoot = rulerHeight;
        float coverLeft = 0.0f, coverRight = 0.0f, coverFoot = rulerHeight, coverGap = 0.0f;
        bool operator==(const Room&) const = default;
    };
    Room room() const { return { w, h, controlsFoot, coverLeft, coverRight, coverFoot, coverGap }; }

    /** A view to come back to, with whether the user chose each axis, the
        room it was made for and whether it was the roll's own fit, not
        moved since (the roll's to say: `fit` is false here): a view set
        back keeps following the roll's room and the notes as it did. */
    struct KeptView
    {
        RollView view;
        bool timeByHand = false, rowsByHand = false;
        Room room;
        bool fit = false;
        bool operator==(const KeptView&) const = default;
    };
    /** The view a running move is heading to. */
    KeptView keptView() const { return { target, timeByHand, rowsByHand, room(), false }; }
    /** Sets a kept view back at once (clamped to the roll's size now).
        Returns whether the roll's room changed since it was kept: the
        caller then keeps the notes in view (keepNotesInView), as after a
        resize of the shown roll. */
    bool restoreView(const KeptView& kept);

    /** Whether every note of the time shown lies inside the note area and
        clear of the controls over its top (the pill, a cover over its
        columns). */
    bool notesClear(const std::vector<NoteSpan>& notes) const;

    /** One note for keepNotesInView and zoomToNotes: its span (project
        seconds) and the pitch it sounds at (MIDI). */
    struct NoteSpan
    {
        double startSec = 0.0, endSec = 0.0, pitch = 0.0;
    };
    /** The cover's columns [left, right) and foot (component pixels);
        its foot is the ruler's while there is none. */
    float coverLeftX() const { return coverLeft; }
    float coverRightX() const { return coverRight; }
    float coverFootY() const { return coverFoot; }
    /** After the size changed: the notes of the time range shown stay inside
        the note area, clear of the controls over its top when there is
        room, using the height there is. An axis the user zoomed by hand
        keeps its zoom (the rows are scrolled only, as little as brings the
        notes in, or centred on them when they are taller than the area);
        one the user did not zoom is fitted again as fitAll fits it (the
        time axis to every note, the rows to the notes shown). A running
        move is finished first. Nothing without notes or room. */
    void keepNotesInView(const std::vector<NoteSpan>& notes);
    /** Whether the user zoomed the time axis or the rows by hand since the
        last fitAll (a zoom, wheel zoom, pinch, Z, the overview's range, or
        setView). */
    bool timeZoomedByHand() const { return timeByHand; }
    bool rowsZoomedByHand() const { return rowsByHand; }

    /** The lowest and highest pitch of the notes on the roll (MIDI): a
        scroll of the rows (wheel, grab) stops an octave past them, besides
        the key range. lo > hi: no notes, the key range alone. */
    void setNoteRange(double lo, double hi);
    static constexpr double rowsBeyondNotes = 12.0;

    //==============================================================================
    // Eased changes: targets are set; step() moves towards them

    /** Row clamp on the target top, -1 s floor on the target start, the x
        anchor's time kept; restarts the move. */
    void clampView(double nowMs);
    /** Zoom of the time axis around column anchorX (< 0: the playhead's
        column when it lies in [56, width], else the note area's middle).
        Nothing when the width is below 57. */
    void zoomTime(double factor, float anchorX, double playheadSec, double nowMs);
    /** Zoom of the rows around the note area's middle row. Nothing when the
        height is below 27. */
    void zoomPitch(double factor, double nowMs);
    /** Scrolls so that a note at `startSec` (project) on `key` comes into view. */
    void showNote(double startSec, int key, double nowMs);
    /** Z: an eased zoom onto `notes`, or, when the targets still are what
        the last Z set, back to the view before it. Says which (none without
        notes or room). */
    enum class ZoomZ
    {
        none,
        in,
        back
    };
    ZoomZ zoomToNotes(const std::vector<NoteSpan>& notes, double nowMs);

    /** Sets the target start (the editor following the playhead) and clears
        the x anchor. */
    void setTargetStart(double startSec, double nowMs);

    /** One animation step at `nowMs`; true while the move goes on, false
        once it arrived (current = targets, anchors cleared). */
    bool step(double nowMs);
    bool animating() const { return moving; }

    //==============================================================================
    // Wheel, pinch and grab

    enum class WheelAction
    {
        zoomTime,
        zoomRows,
        scroll
    };
    /** What a wheel does at (x, y) with these modifiers. */
    static WheelAction wheelAction(float x, float y, bool command, bool alt, bool shift);
    /** A smooth (trackpad) wheel: acts at once. */
    void smoothWheel(float x, float y, float deltaX, float deltaY, bool command, bool alt, bool shift);
    /** A stepped wheel: moves the targets (one anchor for a run of steps at
        one place). Scrolling the rows moves stepRowsPerDelta rows a whole
        delta (two rows a notch of an X11 wheel, whose notch is 50/256),
        whatever the rows' height: pixels would make a notch several
        semitones on tall rows. */
    void steppedWheel(float x, float y, float deltaX, float deltaY, bool command, bool alt, bool shift, double nowMs);
    /** A pinch of scale s around (x, y): both axes at once. */
    void pinch(float x, float y, float scale);
    /** A grab of the view: `from` is the view when the press came. */
    void grab(const RollView& from, float dx, float dy);

private:
    void clampCurrent();
    void settleImmediate();
    void startMove(double nowMs);
    double clampStart(double s) const { return s < earliestStartSec ? earliestStartSec : s; }
    /** The top a scroll from `from` may reach (the note range's limit, then clampTop). */
    double scrollLimit(double top, float pxPerSemitone, double from) const;
    /** A note as fitting keeps it: its columns and the rows [lo, hi) it fills. */
    struct RowSpan
    {
        float x0 = 0.0f, x1 = 0.0f;
        double lo = 0.0, hi = 0.0;
    };
    /** Fitted rows `k`, lowered as little as lets every span clear the
        cover as well as the pill, with a row to spare, when they clear
        the pill at `k` and the lower rows are minFitPxPerSemitone or more;
        minFitPxPerSemitone when only those rows clear the cover (with
        less than a row to spare, or the box itself without its gap);
        else `k` (the notes then keep clear of the pill only). */
    float rowsKeeping(float k, const std::vector<RowSpan>& spans) const;
    /** `top` moved as little as keeps every span inside the note area at
        row height k: below the controls over its columns (the pill and
        the cover) when they fit there, else below the pill, else below
        the ruler; unmoved when they are taller than the area. */
    double topKeeping(double top, const std::vector<RowSpan>& spans, float k) const;

    float w = 0.0f, h = 0.0f;
    RollView current, target;
    float anchorX = -1.0f, anchorY = -1.0f;
    double anchorTime = 0.0, anchorPitch = 0.0;
    double lastStepMs = 0.0;
    bool moving = false;
    RollView beforeZ, setByZ; // the targets before the last Z, and those it set
    bool zActive = false;
    bool timeByHand = false, rowsByHand = false;
    /** The seconds the opening range spans (setOpeningRange), kept across
        a change of width; 0 once the time axis is zoomed otherwise. */
    double spanKeptSec = 0.0;
    double notesLo = 1.0, notesHi = 0.0; // none while lo > hi
    float controlsFoot = rulerHeight;
    float coverLeft = 0.0f, coverRight = 0.0f, coverFoot = rulerHeight; // none while its foot is the ruler's
    float coverGap = 0.0f; // of the foot, the margin under the box
};
