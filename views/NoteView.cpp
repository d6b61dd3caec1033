#include "views/NoteView.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int easingHz = 120;
constexpr double flashMs = 2200.0;
} // namespace

NoteView::NoteView()
{
    setOpaque(true);
    // A juce::Timer counts from its thread's last wake, not from startTimer,
    // so it may fire a little before the flash is over: that repaint drew the
    // flash again and nothing took it down (a later repaint of a part of the
    // roll, where the mix panel was, left it cut). The rest is waited out.
    flashEnd.done = [this] {
        const double left = scene.flashEndMs - nowMs();
        if (scene.flashed.isNotEmpty() && left > 0.0)
            flashEnd.startTimer(static_cast<int>(std::ceil(left)) + 1);
        else
            repaint();
    };
    auditionEnd.done = [this] { endTimedAudition(pendingAudition); };
}

NoteView::~NoteView()
{
    stopTimer();
}

//==============================================================================
void NoteView::changed()
{
    ++contentVersion;
    repaint();
}

void NoteView::updateNoteRange()
{
    double lo = 1e9, hi = -1e9;
    const auto& take = lines.take();
    if (take != nullptr)
        for (size_t i = 0; i < take->notes.size(); ++i)
        {
            // Where it was sung as well as where it sounds: both are drawn.
            const double sung = take->notes[i].pitch > 0.0 ? take->notes[i].pitch : take->notes[i].key;
            const double shown = lines.shownPitch(static_cast<int>(i));
            lo = std::min({ lo, sung, shown });
            hi = std::max({ hi, sung, shown });
        }
    if (lo <= hi)
    {
        for (const auto& v : scene.voiceNotes)
        {
            lo = std::min(lo, v.pitch);
            hi = std::max(hi, v.pitch);
        }
        for (const auto& n : scene.behind)
        {
            lo = std::min(lo, static_cast<double>(n.pitch));
            hi = std::max(hi, static_cast<double>(n.pitch));
        }
    }
    geo.setNoteRange(lo, hi);
}

std::vector<RollGeometry::NoteSpan> NoteView::noteSpans() const
{
    std::vector<RollGeometry::NoteSpan> spans;
    const auto& take = lines.take();
    if (take == nullptr)
        return spans;
    spans.reserve(take->notes.size());
    for (size_t i = 0; i < take->notes.size(); ++i)
    {
        const auto& n = take->notes[i];
        spans.push_back({ n.start + take->offset, n.start + n.length + take->offset,
                          lines.shownPitch(static_cast<int>(i)) });
    }
    // The harmony voices' notes are drawn on the roll as well: they are
    // kept in view and clear of what covers the roll's top like the take's.
    for (const auto& v : scene.voiceNotes)
        spans.push_back({ v.start + take->offset, v.end + take->offset, v.pitch });
    return spans;
}

void NoteView::setResult(std::shared_ptr<const AnalysisResult> r)
{
    if (r == lines.take())
        return;
    lines.setTake(std::move(r));
    scene.pendingFlags = lines.editedNoteFlags();
    scene.hovered = scene.hoveredSpan = -1;
    updateNoteRange();
    updateNoteLabels();
    refreshHover();
}

void NoteView::setEdits(const std::map<int, NoteEdit>& e)
{
    if (!lines.setEdits(e))
        return;
    scene.pendingFlags = lines.editedNoteFlags();
    updateNoteRange();
    updateNoteLabels();
}

void NoteView::commitEdits(const std::map<int, NoteEdit>& e)
{
    lines.setEdits(e);
    scene.pendingFlags = lines.editedNoteFlags();
    updateNoteRange();
    changed();
    if (onEdits)
        onEdits(lines.edits(), true);
}

void NoteView::rebuildLines()
{
    lines.rebuildLines();
    scene.pendingFlags = lines.editedNoteFlags();
    changed();
}

void NoteView::computeEditedLine()
{
    lines.computeLevelCurve();
    changed();
}

void NoteView::updateNoteLabels()
{
    const auto& take = lines.take();
    scene.labels = take != nullptr ? clashLabels(
                                         *take, [this](int note) { return lines.shownPitch(note); }, scene.behind)
                                   : std::vector<juce::String> {};
    changed();
}

void NoteView::setFoundNotes(std::vector<int> notes)
{
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    if (notes == scene.found)
        return;
    scene.found = std::move(notes);
    changed();
}

void NoteView::setDoubts(std::vector<juce::String> texts)
{
    if (texts == scene.doubts)
        return;
    scene.doubts = std::move(texts);
    changed();
}

int NoteView::notesToCheck() const
{
    const auto& take = lines.take();
    if (take == nullptr || scene.doubts.size() != take->notes.size())
        return 0;
    return static_cast<int>(
        std::count_if(scene.doubts.begin(), scene.doubts.end(), [](const juce::String& d) { return d.isNotEmpty(); }));
}

void NoteView::setSyllables(std::shared_ptr<const Syllables> words)
{
    if (words == scene.syllables)
        return;
    scene.syllables = std::move(words);
    changed();
}

void NoteView::setVoiceNotes(std::vector<VoiceNote> notes, juce::StringArray names, uint32_t silentVoices)
{
    if (notes == scene.voiceNotes && names == scene.voiceNames && silentVoices == scene.silent)
        return;
    const auto voicesIn = [](const std::vector<VoiceNote>& all) {
        std::vector<int> voices;
        for (const auto& v : all)
            if (std::find(voices.begin(), voices.end(), v.voice) == voices.end())
                voices.push_back(v.voice);
        return voices.size();
    };
    const bool newVoice = voicesIn(notes) > voicesIn(scene.voiceNotes);
    scene.voiceNotes = std::move(notes);
    scene.voiceNames = std::move(names);
    scene.silent = silentVoices;
    updateNoteRange();
    // A new voice's notes come into the view as the take's are kept there:
    // a third above the highest note lay above the rows, or under a notice.
    // So do a voice's notes moved while the view is still the fit (the
    // take's notes raised: the voice's follow them a tick or more later).
    if (newVoice || showsFit())
        keepNotesClear();
    // A selected harmony note that is no longer there (its voice or note
    // gone) is selected no more: keys and menus would act on nothing.
    if (scene.selectedVoiceNote >= 0 &&
        std::none_of(scene.voiceNotes.begin(), scene.voiceNotes.end(), [this](const VoiceNote& v) {
            return v.note == scene.selectedVoiceNote && v.voice == scene.selectedVoice;
        }))
        scene.selectedVoiceNote = scene.selectedVoice = -1;
    changed();
}

void NoteView::setSelectedVoiceNote(int note, int voice)
{
    if (note == scene.selectedVoiceNote && voice == scene.selectedVoice)
        return;
    scene.selectedVoiceNote = note;
    scene.selectedVoice = voice;
    changed();
}

void NoteView::setNotesBehind(std::vector<OtherTrackNote> notes)
{
    if (notes == scene.behind)
        return;
    scene.behind = std::move(notes);
    updateNoteRange();
    updateNoteLabels();
}

void NoteView::setRender(std::shared_ptr<const Retuned> render)
{
    if (render == lines.render())
        return;
    lines.setRender(std::move(render));
    scene.pendingFlags = lines.editedNoteFlags();
    changed();
}

void NoteView::setScale(int code)
{
    if (code == scene.scale)
        return;
    scene.scale = code;
    changed();
}

void NoteView::setSelection(std::vector<int> notes)
{
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    if (notes == scene.selected)
        return;
    scene.selected = std::move(notes);
    changed();
    if (onSelectionChanged)
        onSelectionChanged();
}

void NoteView::setHoveredNote(int note)
{
    if (note == scene.hovered)
        return;
    scene.hovered = note;
    changed();
}

void NoteView::setGrid(const Grid& g)
{
    if (g == scene.grid)
        return;
    scene.grid = g;
    changed();
}

void NoteView::setPlayhead(double seconds, bool isPlaying)
{
    if (seconds == scene.playheadSec && isPlaying == scene.playing)
        return;
    // The playhead is drawn over the cached picture: no new picture. The
    // window's timer repaints the columns it left and entered (or the whole
    // roll when the view moved with it), not the roll at every step.
    scene.playheadSec = seconds;
    scene.playing = isPlaying;
}

void NoteView::setLiveLine(const LiveLine* line)
{
    if (line == scene.live && (line == nullptr || line->generation.load() == liveGeneration))
        return;
    scene.live = line;
    liveGeneration = line != nullptr ? line->generation.load() : -1;
    changed();
}

void NoteView::setEmptyText(const juce::String& title, const juce::String& line)
{
    if (title == scene.emptyText && line == scene.emptyLine)
        return;
    scene.emptyText = title;
    scene.emptyLine = line;
    changed();
}

void NoteView::setClock(const Clock& c)
{
    clock = &c;
}

//==============================================================================
void NoteView::resized()
{
    const bool fit = showsFit();
    geo.setSize(static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    // Strips opened or closed, a panel shown, the window resized: the notes
    // shown stay in the roll (keeping what the user zoomed by hand).
    stopTimer();
    geo.keepNotesInView(noteSpans());
    fitKept(fit);
    repaint();
    tellViewChanged();
}

void NoteView::keepNotesClear()
{
    const auto spans = noteSpans();
    if (geo.notesClear(spans))
        return;
    const bool fit = showsFit();
    stopTimer();
    geo.keepNotesInView(spans);
    fitKept(fit);
    repaint();
    tellViewChanged();
}

bool NoteView::showsFit() const
{
    return viewIsFit && !geo.animating() && geo.view() == fitView;
}

void NoteView::fitKept(bool fit)
{
    viewIsFit = fit;
    fitView = geo.view();
}

void NoteView::setCoverOver(juce::Rectangle<int> box, int gap)
{
    const auto b = box.toFloat();
    const bool fit = showsFit();
    if (!geo.setCover(b.getX(), b.getRight(), box.isEmpty() ? 0.0f : b.getBottom() + static_cast<float>(gap),
                      static_cast<float>(gap)))
        return;
    // As a change of the roll's room: the notes shown stay clear of it.
    stopTimer();
    geo.keepNotesInView(noteSpans());
    fitKept(fit);
    repaint();
    tellViewChanged();
}

void NoteView::viewMoved()
{
    if (scene.playing)
        followSuspended = true;
    repaint();
    tellViewChanged();
}

void NoteView::tellViewChanged()
{
    refreshHover();
    if (onViewChanged)
        onViewChanged();
}

void NoteView::startEasing()
{
    if (geo.animating() && !isTimerRunning())
        startTimerHz(easingHz);
}

void NoteView::setView(double startSec, double pxPerSec, double topPitch)
{
    auto v = geo.view();
    v.startSec = startSec;
    v.pxPerSec = pxPerSec;
    v.topPitch = topPitch;
    geo.setView(v);
    stopTimer();
    repaint();
    tellViewChanged();
}

RollGeometry::KeptView NoteView::keptView() const
{
    auto kept = geo.keptView();
    kept.fit = showsFit();
    return kept;
}

void NoteView::restoreView(const RollGeometry::KeptView& kept)
{
    // Kept in other room (the window resized, a notice come or gone while
    // another track was shown): the notes get the room there is now, as
    // the shown track's got it. A fit the user had not moved stays the
    // fit: notes raised later are brought clear as in a track never left.
    if (geo.restoreView(kept))
        geo.keepNotesInView(noteSpans());
    fitKept(kept.fit);
    stopTimer();
    repaint();
    tellViewChanged();
}

void NoteView::setVisibleRange(double startSec, double endSec)
{
    if (!geo.setVisibleRange(startSec, endSec))
        return;
    stopTimer();
    if (scene.playing)
        followSuspended = true;
    repaint();
    tellViewChanged();
}

void NoteView::setOpeningRange(double startSec, double endSec)
{
    if (!geo.setOpeningRange(startSec, endSec))
        return;
    fitKept(true);
    stopTimer();
    repaint();
    tellViewChanged();
}

void NoteView::fitAll()
{
    // The notes where they are drawn: edited notes where the edits moved
    // them, the harmony voices' too.
    if (lines.take() == nullptr || !geo.fitAll(noteSpans()))
        return;
    fitKept(true);
    stopTimer();
    if (scene.playing)
        followSuspended = true;
    repaint();
    tellViewChanged();
}

void NoteView::zoomTime(double factor, float anchorX)
{
    geo.zoomTime(factor, anchorX, scene.playheadSec, nowMs());
    startEasing();
}

void NoteView::zoomPitch(double factor)
{
    geo.zoomPitch(factor, nowMs());
    startEasing();
}

void NoteView::clampView()
{
    geo.clampView(nowMs());
    startEasing();
}

void NoteView::showNote(int note)
{
    const auto& take = lines.take();
    if (take == nullptr || note < 0 || static_cast<size_t>(note) >= take->notes.size())
        return;
    const auto& n = take->notes[static_cast<size_t>(note)];
    geo.showNote(n.start + take->offset, n.key, nowMs());
    startEasing();
}

void NoteView::zoomToNotesInView()
{
    const auto& take = lines.take();
    if (take == nullptr)
        return;
    std::vector<RollGeometry::NoteSpan> spans;
    auto add = [&](int i) {
        const auto& n = take->notes[static_cast<size_t>(i)];
        spans.push_back({ n.start + take->offset, n.start + n.length + take->offset, lines.shownPitch(i) });
    };
    for (const int i : scene.selected)
        if (i >= 0 && static_cast<size_t>(i) < take->notes.size())
            add(i);
    const bool all = spans.empty();
    if (all)
        for (size_t i = 0; i < take->notes.size(); ++i)
            add(static_cast<int>(i));
    const auto done = geo.zoomToNotes(spans, nowMs());
    if (done == RollGeometry::ZoomZ::none)
        return;
    startEasing();
    if (done == RollGeometry::ZoomZ::in)
    {
        const auto tail = juce::String::fromUTF8(" in view \xc2\xb7 Z again goes back");
        flash(all ? "Every note" + tail
                  : juce::String(static_cast<int>(spans.size())) + (spans.size() == 1 ? " note" : " notes") + tail);
    }
}

void NoteView::flash(const juce::String& text)
{
    scene.flashed = text;
    scene.flashEndMs = nowMs() + flashMs;
    repaint();
    // Gone once its time is up: one repaint then.
    flashEnd.startTimer(static_cast<int>(flashMs) + 20);
}

void NoteView::clearFlash()
{
    if (scene.flashed.isEmpty())
        return;
    scene.flashed.clear();
    flashEnd.stopTimer();
    repaint();
}

void NoteView::timerCallback()
{
    if (!geo.step(nowMs()))
        stopTimer();
    repaint();
    tellViewChanged();
}

void NoteView::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto& mods = e.mods;
    if (wheel.isSmooth || wheel.isInertial)
    {
        geo.smoothWheel(e.position.x, e.position.y, wheel.deltaX, wheel.deltaY, mods.isCommandDown(), mods.isAltDown(),
                        mods.isShiftDown());
        stopTimer();
        viewMoved();
        return;
    }
    if (scene.playing)
        followSuspended = true;
    geo.steppedWheel(e.position.x, e.position.y, wheel.deltaX, wheel.deltaY, mods.isCommandDown(), mods.isAltDown(),
                     mods.isShiftDown(), nowMs());
    startEasing();
}

void NoteView::mouseMagnify(const juce::MouseEvent& e, float s)
{
    geo.pinch(e.position.x, e.position.y, s);
    stopTimer();
    viewMoved();
}

//==============================================================================
juce::Rectangle<float> NoteView::noteRect(int note) const
{
    return painter.noteRect(note);
}

juce::Rectangle<float> NoteView::noiseSpanRect(int span) const
{
    return painter.noiseSpanRect(span);
}

void NoteView::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    // The stripes of pending notes move with the clock: the picture is made
    // again only when their phase moved on.
    const int phase = scene.pendingFlags.empty()
                          ? -1
                          : static_cast<int>(std::fmod(nowMs(), RollPainter::stripePeriodMs) /
                                             RollPainter::stripePeriodMs * RollPainter::stripeStepPx);
    PictureKey key { contentVersion, geo.view(), w, h, phase };
    // A part of the roll painted alone (the playhead's columns, the render
    // notice's band) keeps the stripes' phase of the picture around it: a
    // new phase there would break the stripes at its edges.
    if (pictureValid && phase >= 0 && pictureKey.stripePhase >= 0 && !g.getClipBounds().contains(getLocalBounds()))
        key.stripePhase = pictureKey.stripePhase;
    const bool plainScale = std::abs(g.getInternalContext().getPhysicalPixelScaleFactor() - 1.0f) < 1e-6f;
    if (plainScale)
    {
        if (!pictureValid || !(key == pictureKey) || picture.getWidth() != w || picture.getHeight() != h)
        {
            if (picture.getWidth() != w || picture.getHeight() != h)
                picture = juce::Image(juce::Image::RGB, w, h, false);
            juce::Graphics pg(picture);
            painter.paintContent(pg, w, h, nowMs());
            pictureKey = key;
            pictureValid = true;
        }
        g.drawImageAt(picture, 0, 0);
    }
    else
        painter.paintContent(g, w, h, nowMs());

    // Playhead, over the note area and down the ruler; drawn here, not in
    // the picture, so that a moving playhead does not make the picture
    // again. What floats over the roll (previews, the speed strip, the
    // readouts, the flash, the notice, the progress card) lies over it: a
    // playhead through a box cut its text.
    const float x = geo.xOf(scene.playheadSec);
    if (x >= RollGeometry::keysWidth && x <= static_cast<float>(w))
    {
        g.setColour(palette::colour(scene.playing ? palette::playheadPlaying : palette::playheadStopped));
        g.fillRect(x - 0.5f, 0.0f, 1.0f, static_cast<float>(h));
        juce::Path tri;
        tri.addTriangle(x - 4.5f, 0.0f, x + 4.5f, 0.0f, x, 6.0f);
        g.fillPath(tri);
    }
    paintOverlays(g);
}

float NoteView::clearOfCover(float x, float width, float y) const
{
    // A box of the window over the roll's top (a notice) would hide what
    // the roll floats under it: it goes below.
    if (geo.coverFootY() > RollGeometry::rulerHeight && x < geo.coverRightX() && x + width > geo.coverLeftX() &&
        y < geo.coverFootY())
        return geo.coverFootY() + 4.0f;
    return y;
}

juce::Rectangle<float> NoteView::renderNoticeArea() const
{
    if (scene.renderNotice.isEmpty())
        return {};
    const float w = sansFont(12.5f).getStringWidthFloat(scene.renderNotice) + 34.0f;
    const float x = static_cast<float>(getWidth()) - w - 8.0f;
    return { x, clearOfCover(x, w, 32.0f), w, 22.0f };
}

juce::Rectangle<float> NoteView::flashArea() const
{
    if (scene.flashed.isEmpty())
        return {};
    const float w = sansFont(12.5f).getStringWidthFloat(scene.flashed) + 24.0f;
    const float x = static_cast<float>(getWidth()) - w - 8.0f;
    // Under the render notice when one is shown.
    const auto render = renderNoticeArea();
    return { x, clearOfCover(x, w, render.isEmpty() ? 32.0f : render.getBottom() + 6.0f), w, 22.0f };
}

void NoteView::paintFlash(juce::Graphics& g)
{
    if (scene.flashed.isEmpty() || nowMs() >= scene.flashEndMs)
        return;
    const auto font = sansFont(12.5f);
    const auto box = flashArea();
    g.setColour(palette::colour(palette::raised));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(box.reduced(0.5f), 4.0f, 1.0f);
    g.setColour(palette::colour(palette::ink));
    g.setFont(font);
    g.drawText(scene.flashed, box, juce::Justification::centred, false);
}
