// NoteView's tools, mouse strokes, keys and note menu (the overlays drawn
// over its picture while they run are in NoteViewOverlays.cpp).

#include "model/ScaleFunctions.h"
#include "ui/Fonts.h"
#include "ui/MenuShow.h"
#include "ui/Palette.h"
#include "ui/ShortcutText.h"
#include "views/NoteView.h"

#include <algorithm>
#include <cmath>

namespace
{
// The note area starts right of the key strip and below the ruler. Times and pitches under the
// pointer are measured from this corner, so it has to match the origin the picture is laid out
// from.
constexpr float rollLeft = RollGeometry::keysWidth;
constexpr float rollTop = RollGeometry::rulerHeight;
// The shortest span, in seconds, that an edge drag can leave a note with, and the shortest drag
// that still draws a new note.
constexpr double minNoteSec = 0.03;

bool contextClick(const juce::MouseEvent& e)
{
    // The right button is the context click (Ctrl stands for Cmd here).
    return e.mods.isPopupMenu();
}
} // namespace

//==============================================================================
double NoteView::projectTimeAt(float x) const
{
    // Over the key strip x is held at the strip's right edge, so the answer is never earlier than
    // the view's start. With startSec 2.0 and 100 pixels per second, a point 150 pixels into the
    // roll is 3.5 s.
    return geo.view().startSec + (std::max(x, rollLeft) - rollLeft) / geo.view().pxPerSec;
}

// Notes and curve points are stored in the take's own time, which begins at the take's offset in
// the project. With an offset of 4 s, project time 5.5 s is take time 1.5 s. With no take the two
// are treated as equal.
double NoteView::takeTimeAt(float x) const
{
    const auto& take = lines.take();
    return projectTimeAt(x) - (take != nullptr ? take->offset : 0.0);
}

int NoteView::noteAt(float x, float y) const
{
    const auto& take = lines.take();
    if (take == nullptr)
        return -1;
    // Searched from the last note to the first, so where boxes overlap the later note wins. The
    // extra pixel around each box makes thin notes easier to hit.
    for (int i = static_cast<int>(take->notes.size()) - 1; i >= 0; --i)
        if (noteRect(i).expanded(1.0f).contains(x, y))
            return i;
    return -1;
}

// Finds the note whose start or end lies within 7 pixels of x. It answers with the default Edge
// unless onNoteSpan is set, so callers need no check of their own before they offer a stretch;
// they test edge.note >= 0.
NoteView::Edge NoteView::noteEdgeAt(float x, float y) const
{
    const auto& take = lines.take();
    if (take == nullptr || !onNoteSpan)
        return {};
    for (int i = static_cast<int>(take->notes.size()) - 1; i >= 0; --i)
    {
        const auto box = noteRect(i);
        // A note under 20 pixels wide has no edge zones, because two 7 pixel zones would leave
        // hardly any middle to take hold of for a move.
        if (box.getWidth() < 20.0f || y < box.getY() - 2.0f || y > box.getBottom() + 2.0f)
            continue;
        if (std::abs(x - box.getX()) <= 7.0f)
            return { i, true };
        if (std::abs(x - box.getRight()) <= 7.0f)
            return { i, false };
    }
    return {};
}

// Returns an index into scene.voiceNotes, which is neither the voice nor the note number; those
// are read from the entry itself. The index goes stale when the voices change, so the drag checks
// it again before each use.
int NoteView::voiceNoteAt(float x, float y) const
{
    const auto& take = lines.take();
    if (take == nullptr || x < rollLeft || y < rollTop)
        return -1;
    const float k = geo.view().pxPerSemitone;
    for (int i = static_cast<int>(scene.voiceNotes.size()) - 1; i >= 0; --i)
    {
        const auto& v = scene.voiceNotes[static_cast<size_t>(i)];
        // Voice notes are kept in take time, so the offset is added before they are placed. The
        // box is at least 2 pixels each way, which keeps very short notes within reach.
        const float x0 = geo.xOf(v.start + take->offset), x1 = geo.xOf(v.end + take->offset);
        const juce::Rectangle<float> box(x0, geo.rowTop(v.pitch) + 1.0f, std::max(x1 - x0 - 1.0f, 2.0f),
                                         std::max(k - 2.0f, 2.0f));
        if (box.expanded(1.0f).contains(x, y))
            return i;
    }
    return -1;
}

int NoteView::otherNoteAt(float x, float y) const
{
    if (x < rollLeft || y < rollTop)
        return -1;
    const float k = geo.view().pxPerSemitone;
    for (int i = static_cast<int>(scene.behind.size()) - 1; i >= 0; --i)
    {
        const auto& o = scene.behind[static_cast<size_t>(i)];
        // Unlike the voice notes, these start and end times are already project times and get no
        // offset, as they come from other tracks.
        const float x0 = geo.xOf(o.start), x1 = geo.xOf(o.end);
        const juce::Rectangle<float> box(x0, geo.rowTop(o.pitch) + 1.0f, std::max(x1 - x0 - 1.0f, 2.0f),
                                         std::max(k - 2.0f, 2.0f));
        if (box.expanded(1.0f).contains(x, y))
            return i;
    }
    return -1;
}

// A note that is already selected leaves the whole selection as it is, so pressing one of several
// selected notes can drag them all. The binary search needs scene.selected in ascending order.
void NoteView::selectOnly(int note)
{
    if (!std::binary_search(scene.selected.begin(), scene.selected.end(), note))
        setSelection({ note });
}

// Changes only what is drawn and tells nobody; the mouse handlers call onLoop themselves. Equal
// values return early, so a drag that stays on the same beats causes no redraw.
void NoteView::setLoop(double startSec, double endSec, bool on)
{
    if (startSec == scene.loopStart && endSec == scene.loopEnd && on == scene.loopOn)
        return;
    scene.loopStart = startSec;
    scene.loopEnd = endSec;
    scene.loopOn = on;
    changed();
}

//==============================================================================
void NoteView::setTool(int t)
{
    if (t == currentTool)
        return;
    currentTool = t;
    if (stroke.mode == rollstrokes::curve || stroke.mode == rollstrokes::brush)
    {
        // A running stroke is let go, its edits put back as they were.
        const auto back = stroke.mode == rollstrokes::brush ? stroke.editsAtPress : stroke.curveCopy;
        // A brush stroke took its copy of the edits at the press, but a curve stroke takes one
        // only with its first paint. Without a copy there is nothing to restore, and putting back
        // an empty one would wipe the edits.
        const bool hadCopy = stroke.mode == rollstrokes::brush || stroke.copied;
        // With the stroke cleared, the drags and the release that still follow find no mode and
        // commit nothing. The copy to restore had to be taken before this.
        stroke = {};
        scene.shiftSec = 0.0;
        if (hadCopy)
        {
            lines.setEdits(back);
            rebuildLines();
            if (onEdits)
                onEdits(back, false);
        }
    }
    setMouseCursor(isDrawingTool() ? juce::MouseCursor::CrosshairCursor
                   : isBrush()     ? juce::MouseCursor::UpDownResizeCursor
                                   : juce::MouseCursor::NormalCursor);
    if (onToolChanged)
        onToolChanged(t);
    repaint();
}

//==============================================================================
void NoteView::mouseMove(const juce::MouseEvent& e)
{
    const float x = e.position.x, y = e.position.y;
    const bool inNotes = x >= rollLeft && y >= rollTop;
    const int over = noteAt(x, y);
    auto cursor = juce::MouseCursor::NormalCursor;
    // The order decides the cursor: brush on a note, then drawing tool, then note edge, then a
    // note of another track. An edge wins over the note body, just as the press tests the edge
    // before it starts a move.
    if (isBrush() && over >= 0)
        cursor = juce::MouseCursor::UpDownResizeCursor;
    else if (isDrawingTool() && inNotes)
        cursor = juce::MouseCursor::CrosshairCursor;
    else if (noteEdgeAt(x, y).note >= 0)
        cursor = juce::MouseCursor::LeftRightResizeCursor;
    else if (!isDrawingTool() && onShowTrack && inNotes && over < 0 && otherNoteAt(x, y) >= 0)
        cursor = juce::MouseCursor::PointingHandCursor;
    setMouseCursor(cursor);

    // Kept in screen coordinates, so that refreshHover can work out what lies under a resting
    // pointer after the roll has moved or zoomed beneath it.
    pointerAt = localPointToGlobal(e.position);
    hoverAt(x, y);
}

void NoteView::hoverAt(float x, float y)
{
    const int over = noteAt(x, y);
    int span = -1;
    // Noise spans are looked up only where no note is hit and while the render belongs to the
    // shown take, since their indices mean nothing for another one. Three pixels above and below
    // make the strips easier to reach.
    if (over < 0 && lines.renderIsOfTake())
        for (int s = 0; s < static_cast<int>(lines.render()->noise.size()); ++s)
            if (noiseSpanRect(s).expanded(0.0f, 3.0f).contains(x, y))
            {
                span = s;
                break;
            }
    if (over != scene.hovered || span != scene.hoveredSpan)
    {
        scene.hovered = over;
        scene.hoveredSpan = span;
        changed();
    }
    // A value of -1 means no time is known, as over the key strip; editKey reads a negative value
    // that way. It is set even when the hovered note stays the same, because the time changes with
    // each move.
    hoverSec = x >= rollLeft ? projectTimeAt(x) : -1.0;
    if (onHoverChanged)
        onHoverChanged();
}

void NoteView::refreshHover()
{
    if (!pointerAt)
        return;
    const auto at = getLocalPoint(nullptr, *pointerAt);
    // The roll moved away from under the pointer: nothing of it is there.
    if (!getLocalBounds().toFloat().contains(at))
        hoverNothing();
    else
        hoverAt(at.x, at.y);
}

void NoteView::hoverNothing()
{
    // The position is forgotten too, so a later refreshHover does not bring back a hover for a
    // pointer that has left.
    pointerAt.reset();
    if (scene.hovered != -1 || scene.hoveredSpan != -1)
    {
        scene.hovered = scene.hoveredSpan = -1;
        changed();
    }
    hoverSec = -1.0;
    if (onHoverChanged)
        onHoverChanged();
}

void NoteView::mouseExit(const juce::MouseEvent&)
{
    hoverNothing();
}

// Chooses the stroke's mode; mouseDrag and mouseUp then act on that mode alone. The tests run from
// the most specific to the most general: ruler, view grab, brush, voice note, other track's note,
// curve, edge, note, and at last empty space. Moving one of them changes which gesture wins where
// they overlap.
void NoteView::mouseDown(const juce::MouseEvent& e)
{
    pointerAt = localPointToGlobal(e.position);
    const float x = e.position.x, y = e.position.y;
    const auto& take = lines.take();
    const bool context = contextClick(e);
    const auto mods = e.mods;
    stroke = {};
    stroke.press = e.position;
    stroke.viewAtPress = geo.view();
    stroke.pointer = e.position;
    // The stroke holds on to the take it began on. strokeLostItsTake compares it with the current
    // one before each drag step and at the release.
    stroke.take = take;
    scene.shiftSec = 0.0;
    showDragPreview();
    pressHoldsAudition = false;

    // Tested before the grab, so the ruler works without a take too. Since this mode needs onSeek,
    // dragLoop can call it unchecked.
    if (x >= rollLeft && y < rollTop && onSeek)
    {
        stroke.mode = rollstrokes::ruler;
        return;
    }
    const bool spaceHeld = spaceGrab && juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey);
    // With no take, or on the key strip, a press can only move the view. The code below this block
    // may therefore use take without a null check.
    if (mods.isMiddleButtonDown() || spaceHeld || (mods.isCommandDown() && mods.isAltDown()) || take == nullptr ||
        x < rollLeft)
    {
        stroke.mode = rollstrokes::grab;
        stopTimer();
        return;
    }
    const bool inNotes = y >= rollTop;
    if (isBrush() && !context && inNotes)
    {
        const int note = noteAt(x, y);
        if (note < 0)
            return;
        selectOnly(note);
        stroke.mode = rollstrokes::brush;
        stroke.editsAtPress = lines.edits();
        stroke.grabbed = note;
        // The press is run as a drag of zero distance, so the brush readout shows at once and not
        // only after the first movement.
        mouseDrag(e);
        return;
    }
    const int note = noteAt(x, y);
    const auto edge = noteEdgeAt(x, y);
    // The take's own notes and their edges come first; a voice note is reached only where neither
    // is hit.
    if (!isDrawingTool() && note < 0 && edge.note < 0)
    {
        const int v = voiceNoteAt(x, y);
        if (v >= 0)
        {
            const auto& vn = scene.voiceNotes[static_cast<size_t>(v)];
            setSelectedVoiceNote(vn.note, vn.voice);
            stroke.voiceIndex = v;
            // The row starts at the exact pitch, not a rounded one. The release compares it with
            // the rounded pitch, so a plain click changes nothing.
            stroke.voiceRow = vn.pitch;
            if (context)
            {
                stroke.mode = rollstrokes::none;
                if (onVoiceNoteMenu)
                    onVoiceNoteMenu(vn.voice, vn.note);
            }
            else
                stroke.mode = rollstrokes::voiceNote;
            showDragPreview();
            repaint();
            return;
        }
    }
    // A press that gets this far landed on no voice note, so the voice note selection is dropped.
    // editKey reads that selection to choose what the keys act on.
    setSelectedVoiceNote(-1, -1);
    if (currentTool == pointerTool && !context && note < 0 && edge.note < 0 && onShowTrack)
    {
        const int o = otherNoteAt(x, y);
        if (o >= 0)
        {
            const auto& other = scene.behind[static_cast<size_t>(o)];
            // The middle of the note is handed over as the time, so the receiver is pointed at the
            // note itself and not at its border.
            onShowTrack(other.track, (other.start + other.end) / 2.0, other.pitch);
            return;
        }
    }
    if (isDrawingTool() && !context)
    {
        stroke.mode = rollstrokes::curve;
        stroke.erase = mods.isAltDown();
        // The press itself puts down the first point, so a click without any movement still
        // paints.
        mouseDrag(e);
        return;
    }
    if (edge.note >= 0 && !context)
    {
        const auto& n = take->notes[static_cast<size_t>(edge.note)];
        stroke.mode = rollstrokes::edge;
        stroke.edgeNote = edge.note;
        stroke.edgeStart = edge.start;
        // The preview begins as the note's present span. dragEdge moves only one end of it, and
        // the release compares both ends with the note to see whether anything changed.
        stroke.previewStart = n.start;
        stroke.previewEnd = n.start + n.length;
        showDragPreview();
        return;
    }
    if (note >= 0)
    {
        if (context)
        {
            selectOnly(note);
            stroke.mode = rollstrokes::none;
            showNoteMenu(note);
            return;
        }
        if (!mods.isShiftDown() && !mods.isCommandDown())
            selectOnly(note);
        else
        {
            // With Shift or Cmd the press toggles the note. A copy is changed and handed to
            // setSelection, so that changes to the selection go through one place. The appended
            // note is not in sorted position here.
            auto s = scene.selected;
            const auto at = std::find(s.begin(), s.end(), note);
            if (at != s.end())
                s.erase(at);
            else
                s.push_back(note);
            setSelection(std::move(s));
        }
        // A note just toggled off must not be dragged, so the stroke gets no mode. It is still
        // auditioned until the release.
        const bool selected = std::binary_search(scene.selected.begin(), scene.selected.end(), note);
        stroke.mode = selected ? rollstrokes::move : rollstrokes::none;
        stroke.editsAtPress = lines.edits();
        // The limits for a sideways move are worked out once, from the selection as it stands at
        // the press; dragTime clamps to them.
        stroke.shiftRange = rollstrokes::shiftLimits(take->notes, scene.selected, take->length);
        stroke.grabbed = lastShown = note;
        if (onAuditionNote)
        {
            onAuditionNote(note, editOf(note));
            // Marks the sound as held by the mouse button. While it is set, key auditions do not
            // start and a timed end does not cut the note off.
            pressHoldsAudition = true;
        }
        return;
    }
    if (!inNotes)
        return;
    if (mods.isAltDown() && onDrawNote)
    {
        stroke.mode = rollstrokes::newNote;
        stroke.drawA = stroke.drawB = takeTimeAt(x);
        // Counts rows down from the top pitch and rounds down to a key. With topPitch 72 and a
        // press half a row below the top, 71.5 gives key 71.
        stroke.drawRow = std::floor(geo.view().topPitch - (y - rollTop) / geo.view().pxPerSemitone);
        return;
    }
    stroke.mode = rollstrokes::band;
    // With Shift or Cmd the band adds to what was selected at the press. The drag starts again
    // from this base each time, so notes the band has left drop out again.
    stroke.baseSelection = mods.isShiftDown() || mods.isCommandDown() ? scene.selected : std::vector<int> {};
    if (stroke.baseSelection.empty())
        setSelection({});
}

bool NoteView::strokeLostItsTake()
{
    // A stroke on the take's notes is built on their indices: when another
    // take (or a rebuilt one) came in under it, it is dropped rather than
    // applied to other notes.
    if (stroke.mode == rollstrokes::none || stroke.mode == rollstrokes::grab || stroke.mode == rollstrokes::ruler ||
        stroke.mode == rollstrokes::loop || lines.take() == stroke.take)
        return false;
    // The audition is ended here because the release will find no stroke and return from its own
    // path without a held sound. It has to happen before the flag is cleared.
    if (pressHoldsAudition && onAuditionEnd)
        onAuditionEnd();
    pressHoldsAudition = false;
    stroke = {};
    showDragPreview();
    if (scene.shiftSec != 0.0)
    {
        scene.shiftSec = 0.0;
        changed();
    }
    repaint();
    return true;
}

// The take is checked before anything else, as the handlers below index its notes with numbers
// stored at the press. dx and dy are totals since the press, not steps since the last event.
void NoteView::mouseDrag(const juce::MouseEvent& e)
{
    pointerAt = localPointToGlobal(e.position);
    if (strokeLostItsTake())
        return;
    const float x = e.position.x, y = e.position.y;
    const float dx = x - stroke.press.x, dy = y - stroke.press.y;
    switch (stroke.mode)
    {
    case rollstrokes::grab: dragView(dx, dy); return;
    case rollstrokes::ruler:
    case rollstrokes::loop: dragLoop(x, dx, dy); return;
    case rollstrokes::move: dragMove(e, dx, dy); return;
    case rollstrokes::band: dragBand(x, y); return;
    case rollstrokes::edge: dragEdge(x); return;
    case rollstrokes::newNote: dragNewNote(x); return;
    case rollstrokes::curve: dragCurve(e); return;
    case rollstrokes::brush: dragBrush(e, dy); return;
    case rollstrokes::voiceNote: dragVoiceNote(dy); return;
    default: return;
    }
}

void NoteView::dragView(float dx, float dy)
{
    // Moved from the view at the press by the whole distance, so rounding does not build up over a
    // long drag.
    geo.grab(stroke.viewAtPress, dx, dy);
    viewMoved();
}

void NoteView::dragLoop(float x, float dx, float dy)
{
    // Without a loop to draw, the ruler scrubs: each drag step seeks.
    if (!onLoop)
    {
        onSeek(projectTimeAt(x));
        return;
    }
    // A ruler press becomes a loop only once it has travelled: a click seeks.
    if (std::max(std::abs(dx), std::abs(dy)) < 4.0f && !stroke.drawingLoop)
        return;
    stroke.mode = rollstrokes::loop;
    stroke.drawingLoop = true;
    const double a = rollstrokes::snapToBeat(scene.grid, projectTimeAt(stroke.press.x));
    const double b = rollstrokes::snapToBeat(scene.grid, projectTimeAt(x));
    // Both ends are snapped first, so a short drag may give the same beat twice. Anything under
    // 0.05 s is ignored and the last loop stands.
    if (std::abs(b - a) >= 0.05)
    {
        setLoop(std::min(a, b), std::max(a, b), true);
        onLoop(scene.loopStart, scene.loopEnd, true);
    }
}

void NoteView::dragMove(const juce::MouseEvent& e, float dx, float dy)
{
    // The first few pixels choose the axis for the whole drag, so a pitch
    // move never drifts in time (and sideways needs a shift to follow).
    if (stroke.axis == 0)
    {
        if (std::max(std::abs(dx), std::abs(dy)) < 5.0f)
            return;
        // Equal distances count as a pitch move, and so does a sideways drag when there is no
        // onShift to receive it.
        stroke.axis = std::abs(dx) > std::abs(dy) && onShift ? 2 : 1;
    }
    if (stroke.axis == 1)
        dragPitch(e, dy);
    else
        dragTime(e, dx);
}

void NoteView::dragPitch(const juce::MouseEvent& e, float dy)
{
    const auto& take = lines.take();
    const int g = stroke.grabbed;
    auto centsAtPress = [this](int note) {
        const auto found = stroke.editsAtPress.find(note);
        return found != stroke.editsAtPress.end() ? found->second.cents : 0.0;
    };
    // Screen y grows downwards, hence the minus. At 20 pixels per semitone, a drag of 30 pixels up
    // is 1.5 semitones, or 150 cents when Alt keeps it free.
    const double d = -dy / geo.view().pxPerSemitone;
    double cents = std::round(d * 100.0);
    if (!e.mods.isAltDown() && g >= 0)
    {
        // The grabbed note lands on a note of the track's scale.
        const double base = take->notes[static_cast<size_t>(g)].pitch + centsAtPress(g) / 100.0;
        // Snaps the resulting pitch, not the distance. A note at 60.3 dragged up 1.5 aims at 61.8;
        // if 62 is the nearest scale note, the move becomes 170 cents. The other selected notes
        // move by the same 170, so their intervals are kept.
        cents = std::round((snapToScale(scene.scale, base + d) - base) * 100.0);
    }
    if (cents == stroke.cents)
        return;
    stroke.cents = cents;
    // Each step is built from the edits at the press, never from the last preview, or the cents
    // would add up with every event. An edit that comes out as default is erased, so the map holds
    // no empty entries.
    auto preview = stroke.editsAtPress;
    for (const int note : scene.selected)
    {
        auto& edit = preview[note];
        edit.cents = centsAtPress(note) + cents;
        if (edit.isDefault())
            preview.erase(note);
    }
    lines.setEdits(preview);
    rebuildLines();
    if (onAuditionNote && g >= 0)
        onAuditionNote(g, editOf(g));
    if (onEdits)
        onEdits(preview, false);
}

void NoteView::dragTime(const juce::MouseEvent& e, float dx)
{
    const auto& take = lines.take();
    const int g = stroke.grabbed;
    double dt = dx / geo.view().pxPerSec;
    if (!e.mods.isAltDown() && g >= 0)
    {
        // The grabbed note's start lands on a sixteenth.
        const double a = take->notes[static_cast<size_t>(g)].start + take->offset;
        // Snapping is done in project time, where the grid lies. With sixteenths every 0.125 s, a
        // note at 1.05 s dragged by 0.1 s lands on 1.125 s, a shift of 0.075 s.
        dt = rollstrokes::snapToSixteenth(scene.grid, dt + a) - a;
    }
    // Clamped after the snap, so the limits win over the grid and a note at its limit may stand
    // off it.
    dt = std::clamp(dt, stroke.shiftRange.first, stroke.shiftRange.second);
    if (dt != stroke.shiftSec)
    {
        // Only the drawn shift changes here; the take's notes stay put until the release calls
        // onShift.
        stroke.shiftSec = scene.shiftSec = dt;
        changed();
    }
}

void NoteView::dragBand(float x, float y)
{
    const auto& take = lines.take();
    auto r = juce::Rectangle<float>::leftTopRightBottom(std::min(stroke.press.x, x), std::min(stroke.press.y, y),
                                                        std::max(stroke.press.x, x), std::max(stroke.press.y, y));
    r = r.getIntersection(
        { rollLeft, rollTop, static_cast<float>(getWidth()) - rollLeft, static_cast<float>(getHeight()) - rollTop });
    stroke.band = r;
    // Notes already in the base may be added a second time and out of order, so this list relies
    // on setSelection to bring it into the sorted form the binary searches need.
    auto s = stroke.baseSelection;
    if (r.getWidth() > 0.0f && r.getHeight() > 0.0f && take != nullptr)
        for (int i = 0; i < static_cast<int>(take->notes.size()); ++i)
            if (noteRect(i).intersects(r))
                s.push_back(i);
    setSelection(std::move(s));
    repaint();
}

void NoteView::dragEdge(float x)
{
    const double t = takeTimeAt(x);
    // The moved end stops 0.03 s short of the other one, so the note cannot turn inside out. With
    // the end at 1.50 s, a pointer at 1.60 s leaves the start at 1.47 s.
    if (stroke.edgeStart)
        stroke.previewStart = std::min(t, stroke.previewEnd - minNoteSec);
    else
        stroke.previewEnd = std::max(t, stroke.previewStart + minNoteSec);
    showDragPreview();
    repaint();
}

void NoteView::dragNewNote(float x)
{
    stroke.drawB = takeTimeAt(x);
    repaint();
}

void NoteView::dragCurve(const juce::MouseEvent& e)
{
    const float y = e.position.y;
    double value = 0.0;
    if (currentTool == penTool)
    {
        // The half semitone puts whole numbers in the middle of the rows. With topPitch 72, the
        // middle of the first row is 72 - 0.5 - 0.5 = 71, the same key a new note drawn there
        // gets.
        value = geo.view().topPitch - (y - rollTop) / geo.view().pxPerSemitone - 0.5;
        if (e.mods.isShiftDown())
            value = std::round(value);
    }
    else
        value = rollstrokes::speedAt(y, static_cast<float>(getHeight()), e.mods.isShiftDown());
    stroke.points.push_back({ takeTimeAt(e.position.x), value });
    paintStroke(false);
}

void NoteView::dragBrush(const juce::MouseEvent& e, float dy)
{
    const bool drift = currentTool == driftBrush;
    const double w = rollstrokes::brushStep(-dy);
    // Computed from the edits at the press and the total height dragged, so going back down undoes
    // what going up did. Upwards is positive.
    auto brushed = rollstrokes::brushEdits(stroke.editsAtPress, scene.selected, -dy, drift);
    const auto found = brushed.find(stroke.grabbed);
    const NoteEdit grabbed = found != brushed.end() ? found->second : NoteEdit {};
    stroke.brushText =
        (drift ? "Drift " : "Vibrato ") +
        juce::String(static_cast<int64_t>(std::nearbyint((drift ? grabbed.drift : grabbed.vibrato) * 100.0))) + "%";
    stroke.pointer = e.position;
    repaint();
    // The edits (and the lines rebuilt from them) change only per brush
    // step, not per pixel; the readout above follows every pixel.
    if (w != stroke.brushStep || !stroke.brushStarted)
    {
        stroke.brushStep = w;
        stroke.brushStarted = true;
        lines.setEdits(brushed);
        rebuildLines();
        if (onEdits)
            onEdits(lines.edits(), false);
    }
}

void NoteView::dragVoiceNote(float dy)
{
    // (The voices may have changed under the drag, from another window or
    // an undo: a note no longer there is dragged no more.)
    if (stroke.voiceIndex < 0 || static_cast<size_t>(stroke.voiceIndex) >= scene.voiceNotes.size())
        return;
    const auto& vn = scene.voiceNotes[static_cast<size_t>(stroke.voiceIndex)];
    // The divisor is kept at 1 or more so a tiny row height cannot blow up the result. At 20
    // pixels per semitone, 40 pixels up from pitch 60 gives row 62.
    stroke.voiceRow = std::round(vn.pitch - dy / std::max(geo.view().pxPerSemitone, 1.0f));
    showDragPreview();
    repaint();
}

void NoteView::mouseUp(const juce::MouseEvent& e)
{
    pointerAt = localPointToGlobal(e.position);
    if (strokeLostItsTake())
        return;
    const float x = e.position.x;
    // The stroke is copied and its mode cleared before any callback runs, so a callback that
    // changes the tool or the take finds no stroke in progress.
    auto s = stroke;
    stroke.mode = rollstrokes::none;
    switch (s.mode)
    {
    case rollstrokes::ruler:
        // A click inside an existing loop switches it on or off; a click anywhere else on the
        // ruler seeks. A drag that became a loop has already reported itself and needs nothing
        // more.
        if (onLoop && scene.loopStart < scene.loopEnd && x >= geo.xOf(scene.loopStart) && x <= geo.xOf(scene.loopEnd))
        {
            setLoop(scene.loopStart, scene.loopEnd, !scene.loopOn);
            onLoop(scene.loopStart, scene.loopEnd, scene.loopOn);
        }
        else if (onSeek)
            onSeek(projectTimeAt(std::max(x, rollLeft)));
        break;
    case rollstrokes::loop: break;
    case rollstrokes::edge:
    {
        const auto& n = lines.take()->notes[static_cast<size_t>(s.edgeNote)];
        // A tenth of a millisecond is the tolerance, so pressing an edge and letting go does not
        // count as an edit.
        if ((std::abs(s.previewStart - n.start) > 1e-4 || std::abs(s.previewEnd - (n.start + n.length)) > 1e-4) &&
            onNoteSpan)
            onNoteSpan(s.edgeNote, s.previewStart, s.previewEnd);
        break;
    }
    case rollstrokes::newNote:
        if (std::abs(s.drawB - s.drawA) >= minNoteSec)
            onDrawNote(std::min(s.drawA, s.drawB), std::max(s.drawA, s.drawB), s.drawRow);
        break;
    case rollstrokes::curve:
        if (!s.points.empty())
        {
            stroke.points = s.points;
            stroke.erase = s.erase;
            // The whole stroke is painted once more, this time with commit set. The steps during
            // the drag were sent to onEdits as previews.
            paintStroke(true);
        }
        break;
    case rollstrokes::brush:
        if (onEdits)
            onEdits(lines.edits(), true);
        break;
    case rollstrokes::voiceNote:
    {
        if (s.voiceIndex < 0 || static_cast<size_t>(s.voiceIndex) >= scene.voiceNotes.size())
            break;
        const auto& vn = scene.voiceNotes[static_cast<size_t>(s.voiceIndex)];
        // Half a semitone from the rounded pitch is needed. A click on a note at 60.3 leaves the
        // row at 60.3, only 0.3 from 60, and is not sent.
        if (std::abs(s.voiceRow - std::round(vn.pitch)) >= 0.5 && onVoiceNotePitch)
            onVoiceNotePitch(vn.voice, vn.note, s.voiceRow);
        break;
    }
    default:
        // Reached by moves, bands, grabs and presses without a mode. The held sound ends here,
        // whether or not the note was moved.
        if (pressHoldsAudition && onAuditionEnd)
            onAuditionEnd();
        if (s.mode == rollstrokes::move && s.axis == 2)
        {
            // The drawn shift is cleared before onShift is told, or notes that come back moved
            // would be drawn shifted twice.
            scene.shiftSec = 0.0;
            changed();
            if (std::abs(s.shiftSec) > 1e-4 && onShift)
                onShift(s.shiftSec);
        }
        else if (s.mode == rollstrokes::move && s.axis == 1 && s.cents != 0.0)
        {
            // Rebuilt from the edits at the press plus the final cents, in the same way as the
            // previews, and then committed. A drag that ended back at zero skips this, since its
            // last preview already restored the old edits.
            auto done = s.editsAtPress;
            for (const int note : scene.selected)
            {
                const auto found = s.editsAtPress.find(note);
                auto& edit = done[note];
                edit.cents = (found != s.editsAtPress.end() ? found->second.cents : 0.0) + s.cents;
                if (edit.isDefault())
                    done.erase(note);
            }
            commitEdits(done);
        }
        break;
    }
    stroke = {};
    showDragPreview();
    pressHoldsAudition = false;
    repaint();
}

// Copies the stroke's edge or voice note preview into the scene. Without such a stroke the neutral
// values are written, so calling it after the stroke is reset also clears the preview.
void NoteView::showDragPreview()
{
    const bool edge = stroke.mode == rollstrokes::edge, voice = stroke.mode == rollstrokes::voiceNote;
    const int stretched = edge ? stroke.edgeNote : -1;
    const double start = edge ? stroke.previewStart : 0.0, end = edge ? stroke.previewEnd : 0.0;
    const double row = voice ? stroke.voiceRow : 0.0;
    if (stretched == scene.stretchedNote && start == scene.stretchStart && end == scene.stretchEnd &&
        voice == scene.voiceNoteDragged && row == scene.voiceNoteRow)
        return;
    scene.stretchedNote = stretched;
    scene.stretchStart = start;
    scene.stretchEnd = end;
    scene.voiceNoteDragged = voice;
    scene.voiceNoteRow = row;
    changed();
}

void NoteView::mouseDoubleClick(const juce::MouseEvent& e)
{
    // Only in the note area: on the ruler a double-click is two seeks, and
    // the key strip keeps the view.
    if (currentTool != pointerTool || e.position.x < rollLeft || e.position.y < rollTop)
        return;
    const auto& take = lines.take();
    const int note = noteAt(e.position.x, e.position.y);
    if (note < 0 || take == nullptr)
    {
        fitAll();
        return;
    }
    selectOnly(note);
    // Works on a copy of the edits, so all the selected notes go into a single commit.
    auto done = lines.edits();
    for (const int i : scene.selected)
    {
        if (i < 0 || static_cast<size_t>(i) >= take->notes.size())
            continue;
        const double p = take->notes[static_cast<size_t>(i)].pitch;
        auto& edit = done[i];
        // The pitch as now edited is snapped, but the cents are stored relative to the sung pitch.
        // A note sung at 60.3 without an edit, snapped to 60, gets -30.
        edit.cents = std::round((snapToScale(scene.scale, p + edit.cents / 100.0) - p) * 100.0);
        if (edit.isDefault())
            done.erase(i);
    }
    commitEdits(done);
}

void NoteView::paintStroke(bool commit)
{
    const auto& take = lines.take();
    if (take == nullptr || stroke.points.empty())
        return;
    // The copy is taken once per stroke. Each repaint runs all the points over it, so the curve
    // replaces its own earlier preview and does not pile up on it.
    if (!stroke.copied)
    {
        stroke.curveCopy = lines.edits();
        stroke.copied = true;
    }
    const auto curve = currentTool == speedTool ? rollstrokes::Curve::speed : rollstrokes::Curve::pen;
    auto painted = rollstrokes::paintCurve(stroke.curveCopy, take->notes, stroke.points, stroke.erase, curve);
    lines.setEdits(painted);
    rebuildLines();
    if (onEdits)
        onEdits(painted, commit);
}

//==============================================================================
// Keys, the walk to the next note to check, the note menu

bool NoteView::editKey(const juce::KeyPress& key)
{
    // What the pointer rests on now: the view may have moved since it last
    // moved (a zoom, the walk to a note, the playhead followed).
    refreshHover();
    const auto& take = lines.take();
    // The key is judged from this plain summary of the state, and the switch below carries out the
    // answer. Each callback's presence is passed in, because the cases call the callbacks without
    // testing them again.
    RollKeyContext c;
    c.hasNotes = take != nullptr && !take->notes.empty();
    c.tool = currentTool;
    c.selectedNotes = static_cast<int>(scene.selected.size());
    c.hoveredNote = scene.hovered;
    c.hoverTimeKnown = hoverSec >= 0.0;
    c.voiceNoteSelected = scene.selectedVoiceNote >= 0;
    c.canJoin = static_cast<bool>(onJoin);
    c.canSplit = static_cast<bool>(onSplit);
    c.canRemove = static_cast<bool>(onRemove);
    c.canNudgeVoiceNote = static_cast<bool>(onVoiceNoteNudge);
    c.canTakeOutVoiceNote = static_cast<bool>(onVoiceNoteTakeOut);

    using A = RollKeyAction;
    const auto action = ::editKey(key, c);
    // Read before the switch, because taking a voice note out first clears the selection and then
    // still needs both numbers.
    const int voice = scene.selectedVoice, voiceNote = scene.selectedVoiceNote;
    switch (action)
    {
    case A::declined: return false;
    case A::selectAll:
    {
        std::vector<int> all(take->notes.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<int>(i);
        setSelection(std::move(all));
        break;
    }
    // The in and out factors are reciprocal (1.6 and 0.625), so one step each way returns to the
    // same scale.
    case A::zoomTimeIn: zoomTime(1.6, -1.0f); break;
    case A::zoomTimeOut: zoomTime(0.625, -1.0f); break;
    case A::zoomPitchIn: zoomPitch(1.3); break;
    case A::zoomPitchOut: zoomPitch(1.0 / 1.3); break;
    case A::fitAll: fitAll(); break;
    case A::zoomToNotes: zoomToNotesInView(); break;
    case A::usePointer:
    case A::usePen:
    case A::useVibratoBrush:
    case A::useDriftBrush:
    case A::useSpeedTool: setTool(toolOf(action)); break;
    case A::nextToCheck: nextUnsure(false); break;
    case A::previousToCheck: nextUnsure(true); break;
    case A::clearSelection: setSelection({}); break;
    case A::join: onJoin(); break;
    // The hover time is project time, while onSplit expects take time, as the note menu also gives
    // it.
    case A::split: onSplit(scene.hovered, hoverSec - take->offset); break;
    case A::remove: onRemove(); break;
    case A::voiceNoteUp: onVoiceNoteNudge(voice, voiceNote, 1); break;
    case A::voiceNoteDown: onVoiceNoteNudge(voice, voiceNote, -1); break;
    case A::voiceNoteTakeOut:
        setSelectedVoiceNote(-1, -1);
        onVoiceNoteTakeOut(voice, voiceNote);
        break;
    case A::voiceNoteDeselect: setSelectedVoiceNote(-1, -1); break;
    case A::semitoneUp: nudgeSelected(100.0); break;
    case A::semitoneDown: nudgeSelected(-100.0); break;
    case A::tenCentsUp: nudgeSelected(10.0); break;
    case A::tenCentsDown: nudgeSelected(-10.0); break;
    case A::backAsSung: takeOffSelectedEdits(); break;
    }
    return true;
}

// Needs at least one selected note, because front() is read below. The cents are added to each
// note's own edit, so differences between the notes remain.
void NoteView::nudgeSelected(double cents)
{
    auto done = lines.edits();
    for (const int note : scene.selected)
    {
        auto& edit = done[note];
        edit.cents += cents;
        if (edit.isDefault())
            done.erase(note);
    }
    commitEdits(done);
    // The note last pressed or walked to is sounded if it is still selected; otherwise the first
    // of the selection stands in.
    const bool lastSelected = std::binary_search(scene.selected.begin(), scene.selected.end(), lastShown);
    auditionAfterKey(lastSelected ? lastShown : scene.selected.front());
}

void NoteView::takeOffSelectedEdits()
{
    auto done = lines.edits();
    bool had = false;
    // The erase stands first in the expression so that it runs for every note; with the flag
    // first, the short circuit would stop erasing after the first hit.
    for (const int note : scene.selected)
        had = done.erase(note) > 0 || had;
    commitEdits(done);
    flash(shortcutText(
        juce::String::fromUTF8(had ? "Back as sung \xc2\xb7 \xe2\x8c\x98\xe2\x8c\xab removes the notes"
                                   : "No edits to take off \xc2\xb7 \xe2\x8c\x98\xe2\x8c\xab removes the notes")));
}

void NoteView::auditionAfterKey(int note)
{
    const auto& take = lines.take();
    if (!onAuditionNote || pressHoldsAudition || take == nullptr || note < 0 ||
        static_cast<size_t>(note) >= take->notes.size())
        return;
    onAuditionNote(note, editOf(note));
    // Each audition gets a new number. An end that was timed for an earlier one no longer matches
    // and cannot cut off the newer sound.
    const int token = ++latestAudition;
    const double length = take->notes[static_cast<size_t>(note)].length;
    // Lasts the note's length plus 0.15 s, but between 0.5 and 1.6 s: a 0.2 s note sounds for 500
    // ms, a 1 s note for 1150 ms and a 3 s note for 1600 ms.
    const int ms = static_cast<int>(std::max(500.0, std::min(length + 0.15, 1.6) * 1000.0));
    pendingAudition = token;
    auditionEnd.startTimer(ms);
}

void NoteView::endTimedAudition(int token)
{
    if (token == latestAudition && !pressHoldsAudition && onAuditionEnd)
        onAuditionEnd();
}

void NoteView::nextUnsure(bool backwards)
{
    const auto& take = lines.take();
    // The doubts are matched to notes by index, so a list of another length belongs to other notes
    // and is not walked.
    if (take == nullptr || scene.doubts.empty() || scene.doubts.size() != take->notes.size())
        return;
    const int count = static_cast<int>(take->notes.size());
    int at = 0;
    if (scene.selected.empty())
        at = backwards ? count - 1 : 0;
    else
        at = backwards ? scene.selected.front() - 1 : scene.selected.back() + 1;
    // At most one full round, starting beside the selection, so a selected note is looked at last
    // and the walk ends even if no note has a doubt.
    for (int visited = 0; visited < count; ++visited, at += backwards ? -1 : 1)
    {
        // Wraps both ways. The remainder of a negative number is negative in C++, hence the added
        // count: with 5 notes, -1 becomes 4 and 5 becomes 0.
        const int i = ((at % count) + count) % count;
        if (scene.doubts[static_cast<size_t>(i)].isNotEmpty())
        {
            setSelection({ i });
            showNote(i);
            lastShown = i;
            auditionAfterKey(i);
            return;
        }
    }
}

std::vector<NoteMenuItem> NoteView::noteMenuItems() const
{
    return ::noteMenuItems(static_cast<int>(scene.selected.size()), static_cast<bool>(onSplit),
                           static_cast<bool>(onJoin), static_cast<bool>(onRemove));
}

void NoteView::showNoteMenu(int note)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    for (const auto& item : noteMenuItems())
    {
        if (item.separatorBefore)
            menu.addSeparator();
        menu.addItem(item.id, item.text, item.enabled);
    }
    // Taken now and captured by value: the menu answers later, when the stroke has been reset and
    // the view may have moved.
    const double at = takeTimeAt(stroke.press.x);
    // The note is an index into the take shown as the menu opened: answered
    // over another take (a track switched, notes rebuilt), it is not that
    // note.
    menushow::showAsync(menu, juce::PopupMenu::Options().withTargetComponent(this).withMousePosition(), nullptr,
                        [safe = juce::Component::SafePointer<NoteView>(this), note, at, shown = result()](int id) {
        // The view may be gone by the time the menu answers, which the SafePointer shows as null.
        // That has to be tested before result() is called.
        if (safe != nullptr && safe->result() == shown)
            safe->noteMenuChosen(id, note, at);
    });
}

void NoteView::noteMenuChosen(int id, int note, double takeSec)
{
    switch (id)
    {
    case NoteMenuItem::split:
        if (onSplit)
            onSplit(note, takeSec);
        break;
    case NoteMenuItem::join:
        if (onJoin)
            onJoin();
        break;
    case NoteMenuItem::remove:
        if (onRemove)
            onRemove();
        break;
    // Sent through the key handler, so the menu entry and the Backspace key share one path.
    case NoteMenuItem::backAsSung: editKey(juce::KeyPress(juce::KeyPress::backspaceKey)); break;
    default: break;
    }
}

//==============================================================================
// The hover readout's text (NoteViewOverlays.cpp draws it).

namespace
{
juce::String keyName(int key)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Rounds down below zero as well, so 60 is C4 and -1 is B-2. The index in the next line is
    // brought into 0 to 11 for the same reason.
    const int octave = static_cast<int>(std::floor(key / 12.0)) - 1;
    return juce::String(names[((key % 12) + 12) % 12]) + juce::String(octave);
}
} // namespace

// Returns a title and a detail line, both empty when there is nothing to show. A hovered note
// comes before a noise span.
std::pair<juce::String, juce::String> NoteView::hoverReadout() const
{
    const auto& take = lines.take();
    const int note = scene.hovered;
    if (take == nullptr)
        return {};
    if (note < 0 && scene.hoveredSpan >= 0 && !noiseSpanRect(scene.hoveredSpan).isEmpty())
    {
        // A breath or sibilant of the render: what it is, the note it
        // belongs to and how far it is turned up or down there.
        const auto& span = lines.render()->noise[static_cast<size_t>(scene.hoveredSpan)];
        const auto& n = take->notes[static_cast<size_t>(span.note)];
        const bool sibilant = span.kind == 1;
        juce::String detail = sibilant ? "s, sh, z, ts hiss" : "a breath";
        detail << ", with ";
        const auto& words = scene.syllables;
        // Syllables are used only if they were made for this very take, since they are looked up
        // by note index. Otherwise the note is named by its start time.
        const juce::String syllable =
            words != nullptr && words->result == take.get() && static_cast<size_t>(span.note) < words->perNote.size()
                ? words->perNote[static_cast<size_t>(span.note)]
                : juce::String();
        if (syllable.isNotEmpty())
            detail << juce::String::fromUTF8("\xe2\x80\x9c") << syllable << juce::String::fromUTF8("\xe2\x80\x9d");
        else
            detail << "the note at " << juce::String(n.start + take->offset, 2) << " s";
        const auto edit = lines.edits().find(span.note);
        const double value =
            edit == lines.edits().end() ? 0.0 : (sibilant ? edit->second.sibilants : edit->second.breaths);
        // Span bounds count steps of 10 ms, so a span from 12 to 20 reads 80 ms. A plus sign is
        // added only above zero; a minus comes with the number.
        detail << "   " << juce::String((span.end - span.first) * 10) << " ms   "
               << (sibilant ? "Sibilants " : "Breaths ") << (value > 0.0 ? "+" : "") << juce::String(value, 1) << " dB";
        return { sibilant ? "Sibilant" : "Breath", detail };
    }
    if (note < 0 || static_cast<size_t>(note) >= take->notes.size())
        return {};
    const auto& n = take->notes[static_cast<size_t>(note)];
    const double q = lines.shownPitch(note);
    // The readout's numbers round halves to the even neighbour (nearbyint in
    // the default rounding mode), as the status line's readout does.
    const auto even = [](double x) { return static_cast<int64_t>(std::nearbyint(x)); };
    // The key and its cents come from the same rounding, so they always add up to the shown pitch:
    // 60.5 reads as key 60 with +50 c, and 61.5 as key 62 with -50 c.
    const int whole = static_cast<int>(even(q));
    juce::String detail;
    const auto spacer = juce::String("   ");
    if (static_cast<size_t>(note) < scene.labels.size() && scene.labels[static_cast<size_t>(note)].isNotEmpty())
        detail << scene.labels[static_cast<size_t>(note)] << spacer;
    if (static_cast<size_t>(note) < scene.doubts.size() && scene.doubts[static_cast<size_t>(note)].isNotEmpty())
        detail << "check: " << scene.doubts[static_cast<size_t>(note)] << spacer;
    detail << juce::String(n.start + take->offset, 2) << " s" << spacer;
    detail << juce::String(even(n.length * 1000.0)) << " ms" << spacer;
    // (The sign is the rounded cents': a note a hair under its key reads
    // "+0 c", as the status line says it.)
    const auto cents = even((q - whole) * 100.0);
    detail << (cents >= 0 ? "+" : "") << juce::String(cents) << " c" << spacer;
    if (const int sung = static_cast<int>(std::lround(n.pitch)); sung != whole)
        detail << "sung " << keyName(sung) << spacer;
    // Velocity is shown as a level, half a decibel per step around 110: 110 reads 0 dB and 100
    // reads -5 dB.
    detail << juce::String(even((n.velocity - 110) * 0.5)) << " dB";
    return { keyName(whole), detail };
}

void NoteView::setRenderNotice(const juce::String& text)
{
    // An unchanged text returns early, so the caller may repeat the same notice without causing a
    // repaint.
    if (text == scene.renderNotice)
        return;
    scene.renderNotice = text;
    repaint();
}

void NoteView::setProgress(const juce::String& title, double value)
{
    // Title and value are compared together, so a new title at the same value still repaints.
    if (title == scene.progressTitle && value == scene.progress)
        return;
    scene.progressTitle = title;
    scene.progress = value;
    repaint();
}
