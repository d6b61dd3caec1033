#pragma once

// The piano roll: the shown track's notes laid out by time and pitch, the
// pitch line (moved where the edits move it), the waveform, the time grid,
// the live line while a capture runs, and the playhead.
//
// The roll never changes the project: the editor hands in the take, the
// edits, the render, the grid and the playhead through the setters below and
// repaints; the geometry (RollGeometry), what the edits make of the notes
// and lines (PitchLines) and the drawing (RollPainter, from the values
// held in a RollScene) are plain classes the component only calls.
//
// Painting is cached: everything under the playhead is drawn into an image
// kept until the view, the size or any handed-in value changes (or, while
// some note's render is pending, until its stripes move on), so a repaint
// where nothing changed is a copy of that image and the playhead.
//
// Threads: [[ message_thread ]]. The live line is read while the capture
// thread writes it: its blocks are loaded with acquire semantics, and a
// block not yet published reads as unvoiced.

#include "base/Clock.h"
#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"
#include "render/Retuned.h"
#include "views/PitchLines.h"
#include "views/NoteMenu.h"
#include "views/RollGeometry.h"
#include "views/RollKeys.h"
#include "views/RollPainter.h"
#include "views/RollScene.h"
#include "views/RollStrokes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class NoteView : public juce::Component, private juce::Timer
{
public:
    using Grid = RollGrid;
    using Bar = RollGrid::Bar;

    NoteView();
    ~NoteView() override;

    //==============================================================================
    // What the editor hands in. Each setter repaints when something changed.

    /** The shown track's take (may be null). A new take keeps the view; the
        editor fits it with fitAll. */
    void setResult(std::shared_ptr<const AnalysisResult> result);
    const std::shared_ptr<const AnalysisResult>& result() const { return lines.take(); }
    /** The track's edits (note index to edit); nothing when equal. The
        lines and the clash labels follow. */
    void setEdits(const std::map<int, NoteEdit>& edits);
    const std::map<int, NoteEdit>& edits() const { return lines.edits(); }
    /** The roll's own edit (a key command, a drag's end): taken in, then
        reported through onEdits with commit true. */
    void commitEdits(const std::map<int, NoteEdit>& edits);
    /** Edits made on the roll: (the whole map, commit). */
    std::function<void(const std::map<int, NoteEdit>&, bool)> onEdits;
    /** The latest render of the track (may be null). */
    void setRender(std::shared_ptr<const Retuned> render);
    /** The track's ScaleCode (negative: chromatic): marks out-of-scale notes. */
    void setScale(int scaleCode);
    /** The selected notes (any order). */
    void setSelection(std::vector<int> notes);
    const std::vector<int>& selection() const { return scene.selected; }
    /** The note under the pointer, -1 none. */
    void setHoveredNote(int note);
    /** The bar grid; repaints only when it differs. */
    void setGrid(const Grid& grid);
    const Grid& grid() const { return scene.grid; }
    /** The playhead, project seconds, and whether playback runs; repaints
        nothing (the caller repaints the playhead's old and new columns,
        RollGeometry::playheadColumns). */
    void setPlayhead(double seconds, bool playing);
    double playhead() const { return scene.playheadSec; }
    /** The notes the find box matched (any order; empty = no search). */
    void setFoundNotes(std::vector<int> notes);
    /** One doubt text per note ("check" reasons); a note with one gets a
        badge. Used only when there is one per note. */
    void setDoubts(std::vector<juce::String> doubts);
    const std::vector<juce::String>& doubts() const { return scene.doubts; }
    /** The notes marked to be checked (their doubt text is not empty); 0
        while the doubts are not one per note of the take shown. */
    int notesToCheck() const;
    /** The take's words, one syllable per note (used only when made for the
        shown take). */
    void setSyllables(std::shared_ptr<const Syllables> words);

    using VoiceNote = RollScene::VoiceNote;
    /** The harmony voices' notes, their short names and which are silent
        (bit v for voice v). */
    void setVoiceNotes(std::vector<VoiceNote> notes, juce::StringArray names, uint32_t silentVoices);
    const std::vector<VoiceNote>& voiceNotes() const { return scene.voiceNotes; }
    /** The selected harmony note (its note index and voice; -1: none). */
    void setSelectedVoiceNote(int note, int voice);
    /** The selected harmony note's take note and voice; -1, -1 when none. */
    std::pair<int, int> selectedVoiceNote() const { return { scene.selectedVoiceNote, scene.selectedVoice }; }

    /** Other tracks' notes, drawn faint behind; the clash labels follow. */
    void setNotesBehind(std::vector<OtherTrackNote> notes);
    const std::vector<OtherTrackNote>& notesBehind() const { return scene.behind; }
    /** The capture's live pitch line (null: none, as in file mode). */
    void setLiveLine(const LiveLine* line);
    /** The title shown on an empty roll and the line under it (empty:
        none); drawn while there is no take, no progress and no live pitch
        in view. */
    void setEmptyText(const juce::String& title, const juce::String& line);
    const juce::String& emptyTitle() const { return scene.emptyText; }
    const juce::String& emptyLine() const { return scene.emptyLine; }
    /** A box of the window lying over the roll's top beside its pill (a
        notice), in this roll's coordinates; empty for none. The notes shown
        are kept clear of its columns where the roll has the room, as of
        the pill's, `gap` px under it where there is room for that too,
        and fitted again when it comes, moves or goes. */
    void setCoverOver(juce::Rectangle<int> box, int gap = 0);
    /** When a note of the time shown lies outside the note area or under
        what covers its top (the pill, a notice), the view is moved as
        after a change of the roll's room (keeping what the user zoomed by
        hand); else nothing. */
    void keepNotesClear();
    /** Whether the view is still the fit the roll made (fitAll, a long
        take's opening range), kept through changes of the roll's room, not
        moved by the user since. */
    bool showsFit() const;
    /** Where the roll reads the time (its easing, the pending stripes). */
    void setClock(const Clock& clock);

    //==============================================================================
    // The view

    RollGeometry& geometry() { return geo; }
    const RollGeometry& geometry() const { return geo; }
    /** Sets the view at once (no easing), within its limits. */
    void setView(double startSec, double pxPerSec, double topPitch);
    /** Shows [start, end) project seconds at once. */
    void setVisibleRange(double startSec, double endSec);
    /** The view a long take opens on: its seconds stay shown as the roll's
        width changes (RollGeometry::setOpeningRange). */
    void setOpeningRange(double startSec, double endSec);
    /** A view kept for later (where a running move is heading) and set
        back at once; kept in other room than the roll has now (the window
        resized, a notice come or gone meanwhile), the notes shown then get
        the room there is, as after a resize. A fit the user had not moved
        comes back as that fit: it goes on keeping the notes clear. */
    RollGeometry::KeptView keptView() const;
    void restoreView(const RollGeometry::KeptView& kept);
    /** Every note in view at once, where each is drawn (an edited note
        where its edit moved it, the harmony voices' notes too). */
    void fitAll();
    /** Eased zoom of the time axis around a column (< 0: playhead or middle). */
    void zoomTime(double factor, float anchorX);
    /** Eased zoom of the rows around the middle row. */
    void zoomPitch(double factor);
    /** Row and start limits on the targets; restarts the move. */
    void clampView();
    /** Eased scroll bringing `note` into view. */
    void showNote(int note);
    /** Z: an eased zoom onto the selected notes (or all), flashing what it
        did; the second Z goes back. */
    void zoomToNotesInView();
    /** Shows a short message over the roll for 2.2 s. */
    void flash(const juce::String& text);
    /** Takes a flashed message down at once (another track is shown). */
    void clearFlash();
    const juce::String& flashText() const { return scene.flashed; }
    /** Where the flashed message is drawn while it shows (empty: none),
        and the render notice (empty: none); each below a box of the window
        over the roll's top that would hide it. */
    juce::Rectangle<float> flashArea() const;
    juce::Rectangle<float> renderNoticeArea() const;
    /** The notes the find box marked (ascending). */
    const std::vector<int>& foundNotes() const { return scene.found; }
    /** Set while the user moves the view during playback; the editor clears
        it when playback starts. */
    bool followSuspended = false;
    /** After every change of the view: every eased step, every immediate
        change made with the mouse or asked for (a range, all notes, a view
        given, a new size). */
    std::function<void()> onViewChanged;

    //==============================================================================
    // What the edits make of the notes (PitchLines)

    /** The note's pitch change in cents (the one edited-pitch rule). */
    double editOf(int note) const { return lines.editOf(note); }
    /** One entry per note, 1 where its new sound is not ready; empty when none. */
    std::vector<char> editedNoteFlags() const { return lines.editedNoteFlags(); }
    /** The same flags as kept for drawing (made again whenever the edits or
        the render change): read every tick without making them anew. */
    const std::vector<char>& pendingNotes() const { return scene.pendingFlags; }
    /** The render notice and the progress card as set. */
    const juce::String& renderNotice() const { return scene.renderNotice; }
    double progress() const { return scene.progress; }
    const juce::String& progressTitle() const { return scene.progressTitle; }
    /** The loop as set (project seconds). */
    std::tuple<double, double, bool> loop() const { return { scene.loopStart, scene.loopEnd, scene.loopOn }; }
    const PitchLines& pitchLines() const { return lines; }
    /** The edited line and level curve made again (after a change of the
        edits the roll made itself). */
    void rebuildLines();
    /** The level curve made again (a new render arrived). */
    void computeEditedLine();
    /** The clash labels made again from the notes behind. */
    void updateNoteLabels();
    /** One label per note ("a tritone against Lead"), empty where none. */
    const std::vector<juce::String>& noteLabels() const { return scene.labels; }
    /** The band of the render's noise span `span` (a breath or sibilant of
        a note), empty when the render is not of the take or the span's note
        is not one of the take's. */
    juce::Rectangle<float> noiseSpanRect(int span) const;
    /** A note's box in component pixels (at its edited pitch). */
    juce::Rectangle<float> noteRect(int note) const;

    //==============================================================================
    // Tools, strokes, keys and the note menu. Every change of the project
    // leaves through the callbacks below (each only when set): a drag
    // previews with commit false and commits once at mouse up.

    /** 0 Pointer, 1 Pen, 2 Vibrato brush, 3 Drift brush, 4 Retune speed. A
        running curve or brush stroke is cancelled (its edits put back). */
    void setTool(int tool);
    int tool() const { return currentTool; }
    /** The running drag mode (rollstrokes::Mode); 0 between drags. */
    int dragMode() const { return stroke.mode; }
    bool dragging() const { return stroke.mode != rollstrokes::none; }
    /** The take time under the pointer's column (project seconds), -1 outside the note area. */
    double hoverTime() const { return hoverSec; }
    /** The note under the pointer, -1 none. */
    int hoveredNote() const { return scene.hovered; }
    /** The readout over the hovered note or span (title and detail); empty when none. */
    std::pair<juce::String, juce::String> hoverReadout() const;
    /** While on, a press with the space bar held grabs the view. */
    bool spaceGrab = true;

    /** The key press offered by the window: true when the roll used it. */
    bool editKey(const juce::KeyPress& key);
    /** Selects, shows and auditions the next note with a check reason. */
    void nextUnsure(bool backwards);
    /** The context menu of `note` (shown asynchronously). */
    void showNoteMenu(int note);
    /** The note menu's items for the current selection and callbacks. */
    std::vector<NoteMenuItem> noteMenuItems() const;
    /** The note menu's choice `id` for `note`, pressed at `takeSec`. */
    void noteMenuChosen(int id, int note, double takeSec);
    /** A timed audition's end: acts only for the newest token while no
        pressed note holds an audition. */
    void endTimedAudition(int token);
    int auditionToken() const { return latestAudition; }
    /** A key's preview waits for its timed end. */
    bool timedAuditionPending() const { return auditionEnd.isTimerRunning(); }
    /** How long (ms) the pending preview lasts; 0 when none is pending. */
    int timedAuditionMs() const { return auditionEnd.getTimerInterval(); }
    /** A notice at the roll's top right (the render's state); empty: none. */
    void setRenderNotice(const juce::String& text);
    /** The progress card over the note area: its title and value 0..1
        (negative: no card). */
    void setProgress(const juce::String& title, double value);
    /** The loop drawn on the ruler (project seconds). */
    void setLoop(double startSec, double endSec, bool on);

    std::function<void()> onSelectionChanged;
    std::function<void(int)> onToolChanged;
    std::function<void()> onHoverChanged;
    std::function<void(int note, double takeSec)> onSplit;
    std::function<void()> onJoin;
    std::function<void()> onRemove;
    std::function<void(int note, double startSec, double endSec)> onNoteSpan; ///< take seconds
    std::function<void(double seconds)> onShift;                              ///< the selected notes moved in time
    std::function<void(double startSec, double endSec, double midi)> onDrawNote;
    std::function<void(int note, double cents)> onAuditionNote;
    std::function<void()> onAuditionEnd;
    std::function<void(double projectSec)> onSeek;
    std::function<void(double startSec, double endSec, bool on)> onLoop;
    std::function<void(const void* track, double projectSec, double midi)> onShowTrack;
    std::function<void(int voice, int note)> onVoiceNoteMenu;
    std::function<void(int voice, int note, double row)> onVoiceNotePitch;
    std::function<void(int voice, int note, int steps)> onVoiceNoteNudge;
    std::function<void(int voice, int note)> onVoiceNoteTakeOut;

    /** Hit tests in component pixels (the note drawn on top wins); -1 none. */
    int noteAt(float x, float y) const;
    struct Edge
    {
        int note = -1;
        bool start = false;
    };
    Edge noteEdgeAt(float x, float y) const;
    int voiceNoteAt(float x, float y) const;
    int otherNoteAt(float x, float y) const;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    //==============================================================================
    // juce::Component

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify(const juce::MouseEvent& e, float scale) override;

    /** One eased step (the timer's; tests call it with a ManualClock). */
    void timerCallback() override;

private:
    void changed();
    void viewMoved();
    void tellViewChanged(); // onViewChanged, when set
    /** The rows' limit follows the notes drawn (the take's, sung and
        edited, the voices', the other tracks'). */
    void updateNoteRange();
    /** The take's notes as the geometry fits them: project times and the
        pitch they sound at. */
    std::vector<RollGeometry::NoteSpan> noteSpans() const;
    void startEasing();
    double nowMs() const { return static_cast<double>(clock->millis()); }
    void paintFlash(juce::Graphics& g);

    // Strokes (NoteViewMouse.cpp)
    struct Stroke
    {
        int mode = rollstrokes::none;
        juce::Point<float> press;
        RollView viewAtPress;
        int grabbed = -1;
        std::map<int, NoteEdit> editsAtPress;
        int axis = 0; // 0 undecided, 1 pitch, 2 time
        double cents = 0.0, shiftSec = 0.0;
        std::pair<double, double> shiftRange { 0.0, 0.0 };
        std::vector<int> baseSelection;
        juce::Rectangle<float> band;
        int edgeNote = -1;
        bool edgeStart = false;
        double previewStart = 0.0, previewEnd = 0.0;
        double drawA = 0.0, drawB = 0.0, drawRow = 0.0;
        std::vector<rollstrokes::StrokePoint> points;
        bool erase = false, copied = false;
        std::map<int, NoteEdit> curveCopy;
        double brushStep = 0.0;
        bool brushStarted = false;
        juce::Point<float> pointer;
        juce::String brushText;
        int voiceIndex = -1;
        double voiceRow = 0.0;
        bool drawingLoop = false;
        /** The take pressed on, held: compared by address, a take made
            later at the address of a gone one would pass for it. */
        std::shared_ptr<const AnalysisResult> take;
    } stroke;
    bool strokeLostItsTake();
    /** The scene draws the note whose end is dragged, and the harmony note
        dragged, where the stroke would put them (none without such a stroke). */
    void showDragPreview();
    int currentTool = pointerTool;
    double hoverSec = -1.0;
    /** Where the pointer rests over the roll (screen coordinates, as the
        last mouse event had it); none once it left. The view, the roll's
        place or the take can change under a still pointer: what is hovered
        is found again from here, never kept from the last move. */
    std::optional<juce::Point<float>> pointerAt;
    /** The hovered note, span and time found from the pointer at `x`, `y`
        (component pixels). */
    void hoverAt(float x, float y);
    /** What is under the resting pointer now (nothing when none rests on
        the roll). */
    void refreshHover();
    /** Nothing hovered, and no pointer resting on the roll. */
    void hoverNothing();
    int lastShown = -1;
    int latestAudition = 0;
    bool pressHoldsAudition = false;
    double takeTimeAt(float x) const;
    double projectTimeAt(float x) const;
    bool isDrawingTool() const { return currentTool == penTool || currentTool == speedTool; }
    bool isBrush() const { return currentTool == vibratoBrush || currentTool == driftBrush; }
    void selectOnly(int note);
    void paintStroke(bool commit);
    // One step per kind of drag; mouseDrag picks by the stroke's mode.
    void dragView(float dx, float dy);
    void dragLoop(float x, float dx, float dy);
    void dragMove(const juce::MouseEvent& e, float dx, float dy);
    void dragPitch(const juce::MouseEvent& e, float dy);
    void dragTime(const juce::MouseEvent& e, float dx);
    void dragBand(float x, float y);
    void dragEdge(float x);
    void dragNewNote(float x);
    void dragCurve(const juce::MouseEvent& e);
    void dragBrush(const juce::MouseEvent& e, float dy);
    void dragVoiceNote(float dy);
    void auditionAfterKey(int note);
    void nudgeSelected(double cents);
    void takeOffSelectedEdits();
    // The overlays, in the order they stack (NoteViewOverlays.cpp).
    void paintOverlays(juce::Graphics& g);
    void paintStrokePreview(juce::Graphics& g);
    void paintSpeedStrip(juce::Graphics& g);
    void paintBrushValue(juce::Graphics& g);
    void paintHoverReadout(juce::Graphics& g);
    void paintRenderNotice(juce::Graphics& g);
    void paintProgressCard(juce::Graphics& g);

    RollGeometry geo;
    PitchLines lines;
    RollScene scene;
    RollPainter painter { geo, lines, scene };
    const Clock* clock = &Clock::system();
    int32_t liveGeneration = -1;

    // The picture under the playhead and what it was made for.
    juce::Image picture;
    struct PictureKey
    {
        uint64_t content = 0;
        RollView view;
        int width = 0, height = 0;
        int stripePhase = -1;
        bool operator==(const PictureKey&) const = default;
    } pictureKey;
    uint64_t contentVersion = 1;
    bool pictureValid = false;

    // One-shot timers: the end of a flash (one repaint) and of a timed
    // audition (the newest one only). Members, so a view that goes first
    // stops them (a process-wide delayed call would outlive the view).
    struct OneShot : juce::Timer
    {
        std::function<void()> done;
        void timerCallback() override
        {
            stopTimer();
            if (done)
                done();
        }
    };
    /** `y`, or below the cover when a box at (x, y) `width` wide would lie under it. */
    float clearOfCover(float x, float width, float y) const;
    /** Notes the view after an automatic fit or keep (`fit`: it is a fit). */
    void fitKept(bool fit);
    RollView fitView;
    bool viewIsFit = false;
    OneShot flashEnd;
    OneShot auditionEnd;
    int pendingAudition = 0; ///< the token auditionEnd ends

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NoteView)
};
