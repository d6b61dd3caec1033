#include "editor/EditorTimer.h"

#include "base/Clock.h"
#include "base/Folders.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/WindowChrome.h"
#include "editor/WordModel.h"
#include "render/RetunerCore.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "views/RollStrokes.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int tabsEveryFastTicks = 30;
constexpr int tabsEverySlowTicks = 15;
constexpr double progressStep = 0.005;

bool hasNotes(const std::shared_ptr<const AnalysisResult>& r)
{
    return r != nullptr && !r->notes.empty();
}
} // namespace

EditorTimer::EditorTimer(SorvaneVorizEditor& w) : window(w) {}

TrackDoor& EditorTimer::track() const
{
    return *window.shownTrack;
}

const juce::String& EditorTimer::statusText() const
{
    return window.statusText;
}

void EditorTimer::repaint(juce::Component& c, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    if (onRepaint)
        onRepaint(c, area);
    c.repaint(area);
}

void EditorTimer::repaintHeader()
{
    repaint(window, { 0, 0, window.getWidth(), std::min(window.getHeight(), EditorLayout::headerHeight) });
}

void EditorTimer::tick()
{
    // One reading of the track per tick; when a lock it is copied under is
    // held right now, the steps compare against the last reading (nothing
    // looks changed) and the next tick reads again.
    readThisTick = track().readWindowReadings(read);
    if (readThisTick)
        haveReading = true;

    refreshHarmonies();
    countFastTicks();
    followOpenButton();
    takeFocusOnce();
    setWindowLimits();
    followPlayhead();
    followPlaceholder();
    followLoopRange();
    followResult();
    followRender();
    followStepPanel();
    followScale();
    followCompareButtons();
    followRenderReady();
    followLiveLine();
    followWordsPanel();
    followBarGrid();
    followOtherAnalysis();
    countSlowTicks();
    followWarning();
    followStrips();
    followHeaderWidgets();
    followOutputRoute();
    followProgress();
}

//==============================================================================
void EditorTimer::refreshHarmonies()
{
    window.refreshHarmoniesOnTick();
}

void EditorTimer::countFastTicks()
{
    ++fastTicks;
    // Every tabsEveryFastTicks ticks, while the tabs show: the tabs' refresh.
}

void EditorTimer::followOpenButton()
{
    if (!track().isFileMode() || !haveReading)
        return;
    if (openArmedAt != 0)
    {
        if (Clock::elapsed(read.nowMs, openArmedAt) >= openArmMs)
            openArmedAt = 0;
    }
    else if (fastTicks % tabsEveryFastTicks != 0)
        return;
    showOpenButtonText();
}

void EditorTimer::showOpenButtonText()
{
    const bool hasTake = read.current != nullptr || track().openedFilePath().isNotEmpty();
    const auto texts = openButtonTexts(openArmedAt, read.nowMs, hasTake);
    auto& button = window.openButton;
    if (button.getButtonText() == texts.text)
        return;
    button.setButtonText(texts.text);
    repaint(button, button.getLocalBounds());
    button.setTooltip(texts.tooltip);
    window.resized(); // the button's width follows its text
}

bool EditorTimer::armOpenButton()
{
    const uint32_t now = haveReading ? read.nowMs : 0;
    const bool armed = openArmedAt != 0 && Clock::elapsed(now, openArmedAt) < openArmMs;
    openArmedAt = armed ? 0 : std::max<uint32_t>(now, 1);
    // The first click says at once what a second one would do.
    if (!armed && track().isFileMode())
        showOpenButtonText();
    return armed;
}

void EditorTimer::takeFocusOnce()
{
    if (focusTaken || !window.isShowing())
        return;
    focusTaken = true;
    window.grabKeyboardFocus();
}

void EditorTimer::setWindowLimits()
{
    if (limitsSet)
        return;
    auto* host = window.findParentComponentOfClass<juce::ResizableWindow>();
    if (host == nullptr || !host->isShowing())
        return;
    limitsSet = true;
    // The host window's frame around the editor comes on top of the editor's
    // own limits.
    const int dw = host->getWidth() - window.getWidth();
    const int dh = host->getHeight() - window.getHeight();
    host->setResizeLimits(dw + 960, dh + 480, dw + 3000, dh + 2000);
}

void EditorTimer::feedRoll(const std::shared_ptr<const AnalysisResult>& current,
                           const std::shared_ptr<const Syllables>& syllables, bool allEdits)
{
    // The roll: its take, edits, render, scale, playhead, live line, words
    // and selection (each of its setters ignores what did not change).
    auto& w = window;
    auto& door = track();
    const auto lead = door.leadResult();
    const auto take = lead != nullptr ? lead : current;
    // A take rebuilt by a note operation (a split, a join, a moved note) or
    // transcribed again keeps its name and the view the user had; only
    // another take (another name) is fitted.
    const auto shown = w.rollView.result();
    const bool newTake = take != shown && fitsNewTake(false, take.get(), shown.get());
    w.rollView.setResult(take);
    // A running stroke shows its own preview until its end commits it.
    if (!w.rollView.dragging() && (allEdits || take != shown || door.editRequestNumber() != rollEditsSeen))
    {
        rollEditsSeen = door.editRequestNumber();
        w.rollView.setEdits(take != nullptr && take == lead ? door.leadEdits() : std::map<int, NoteEdit> {});
    }
    w.rollView.setRender(door.leadRender());
    w.rollView.setScale(door.currentValues().scale);
    w.rollView.setPlayhead(door.playheadSeconds(), door.ownPlaying() || door.dawPlaying());
    w.rollView.setLiveLine(door.liveCaptureLine());
    w.rollView.setSyllables(syllables);
    w.rollView.setSelection(w.editModel.selection());
    if (newTake)
    {
        w.rollView.fitAll();
        auto& geo = w.rollView.geometry();
        if (const auto start = firstSecondsView(*take, geo.width(), geo.height(), geo.view()))
            w.rollView.setView(start->startSec, start->pxPerSec, start->topPitch);
    }
}

void EditorTimer::followPlayhead()
{
    // The take and its words come from this tick's reading, never from a
    // lock.
    feedRoll(read.current, read.syllables, false);

    // Following: while playing with following on and the user has not moved
    // the view during this playback, a playhead leaving the span's first
    // 88 % puts the view's start 10 % of the span before it.
    auto& roll = window.rollView;
    const bool playing = track().ownPlaying() || track().dawPlaying();
    const double t = roll.playhead();
    if (t == playheadShown && playing == playingShown)
        return;
    if (playing && !playingShown)
        roll.followSuspended = false;
    playheadShown = t;
    playingShown = playing;
    constexpr int keys = 56;
    if (!playing || !track().currentValues().followPlayhead || roll.followSuspended || roll.getWidth() <= keys)
        return;
    auto& geo = roll.geometry();
    const auto& target = geo.targetView();
    const double span = (roll.getWidth() - keys) / target.pxPerSec;
    if (target.startSec > t || target.startSec + 0.88 * span < t)
    {
        geo.setTargetStart(t - 0.1 * span, haveReading ? read.nowMs : 0.0);
        roll.clampView(); // (restarts the view's easing)
        repaint(roll, roll.getLocalBounds());
    }
}

void EditorTimer::followPlaceholder()
{
    if (track().isFileMode() || !haveReading)
        return;
    auto lines = placeholderTexts(read, host);
    if (lines == placeholderLines)
        return;
    placeholderLines = std::move(lines);
    window.rollView.setEmptyText(placeholderLines.title, placeholderLines.line);
    repaint(window.rollView, window.rollView.getLocalBounds());
}

void EditorTimer::followLoopRange()
{
    // The transport owner's loop: the plug-in's own in file mode (a file
    // track plays on the window's own transport), else the DAW's. A loop
    // being drawn on the ruler stays the user's until the drag ends.
    auto& roll = window.rollView;
    if (roll.dragMode() == rollstrokes::loop)
        return;
    const auto& owner = track().isAddedFileTrack() ? window.ownTrack : track();
    const auto loop = owner.loopRange();
    if (loopKnown && loop == loopShown)
        return;
    loopKnown = true;
    loopShown = loop;
    if (roll.loop() == std::make_tuple(loop.startSec, loop.endSec, loop.on))
        return;
    roll.setLoop(loop.startSec, loop.endSec, loop.on);
    repaint(roll, roll.getLocalBounds());
}

void EditorTimer::followResult()
{
    // The edit model takes in a result the track adopted: a new transcription
    // starts the track's history afresh with one step and an empty
    // selection; a rebuild of the same one keeps the history and the notes
    // still selected. Edits the track got elsewhere come in unless the roll
    // is in the middle of a stroke.
    if (window.editModel.syncWithTrack(window.rollView.dragging()))
        window.refreshForSelection();
    // The roll then shows the model's edits (its own copy of the track's, no
    // lock; the roll ignores an unchanged set): an undo does not always move
    // the track's request number, and a stroke must not start from the
    // edits an undo took away.
    auto& roll = window.rollView;
    if (!roll.dragging() && roll.result() != nullptr && roll.result() == track().leadResult())
        roll.setEdits(window.editModel.edits());
}

void EditorTimer::followRender()
{
    // The render notice: how many edited notes the published render does not
    // sing yet, and how far the render is. While any wait, the whole roll is
    // repainted every third tick (their stripes move).
    auto& roll = window.rollView;
    int32_t pending = 0;
    for (const char flag : roll.pendingNotes())
        pending += flag == 1 ? 1 : 0;
    juce::String text;
    if (pending >= 1)
    {
        if (++singingRepaints % 3 == 0)
            repaint(roll, roll.getLocalBounds());
        pendingNotes = pending;
        text = singingText(pending, track().leadRenderProgress());
    }
    else
    {
        if (pendingNotes >= 1)
            repaint(roll, roll.getLocalBounds());
        pendingNotes = 0;
    }
    if (text == roll.renderNotice())
        return;
    roll.setRenderNotice(text);
    const int width = roll.getWidth();
    repaint(roll, { std::max(width, 260) - 260, 26, width - (std::max(width, 260) - 260),
                    std::min(roll.getHeight(), 56) - 26 });
}

juce::String EditorTimer::singingText(int notes, double renderProgress)
{
    // Rounded to the nearest percent, ties to even (12.5 % shows 12 %).
    const auto percent = static_cast<int>(std::nearbyint(renderProgress * 100.0));
    return "Singing " + juce::String(notes) + (notes == 1 ? " note" : " notes") +
           juce::String::fromUTF8("\xe2\x80\xa6 ") + juce::String(percent) + "%";
}

void EditorTimer::followStepPanel()
{
    if (window.toolPill.isVisible() != hasNotes(window.editModel.shownResult()) || window.stepPanel.isVisible())
        window.refreshForSelection();
}

void EditorTimer::followScale()
{
    window.refreshScaleChip();
}

void EditorTimer::followCompareButtons()
{
    const auto& shown = window.editModel.shownResult();
    if (shown != anchorsResult)
    {
        anchorsResult = shown;
        timingMoved = shown != nullptr && !RetunerCore::timeAnchors(*shown).empty();
    }
    const bool comparable = !window.editModel.edits().empty() || timingMoved;
    for (auto* b : { &window.editedButton, &window.originalButton })
        if (b->isEnabled() != comparable)
            b->setEnabled(comparable);

    const bool original = track().playsOriginal();
    if (window.originalButton.getToggleState() != original)
        (original ? window.originalButton : window.editedButton).setToggleState(true, juce::dontSendNotification);
}

void EditorTimer::followRenderReady()
{
    // The audio chip can hand out the singing as edited only once the render
    // sings the current edits, and only while there are notes: read on
    // every tick, since a track switched to (a take without notes) may
    // leave the render's answer as it was.
    if (!haveReading)
        return;
    // (The chip draws its enabled look itself but, not being a button, is
    // not repainted by a change of it: without this it kept looking
    // disabled after the render was ready.)
    auto& chip = window.audioChip;
    if (const bool enabled = hasNotes(read.current) && read.rendersCurrentEdits; chip.isEnabled() != enabled)
    {
        chip.setEnabled(enabled);
        repaint(chip, chip.getLocalBounds());
    }
    if (renderReadyKnown && read.rendersCurrentEdits == renderReadyShown)
        return;
    renderReadyKnown = true;
    renderReadyShown = read.rendersCurrentEdits;
    window.audioChip.setTooltip(renderReadyShown ? "Drag the singing as edited into the DAW (drop it at the "
                                                   "project's start), or save it from the arrow"
                                                 : "The edits are being sung: the audio can be dragged out once "
                                                   "they are");
}

void EditorTimer::followLiveLine() {}

void EditorTimer::followWordsPanel() {}

void EditorTimer::followBarGrid()
{
    // The bars read the track's result under its lock: only on a tick that
    // found the locks free.
    if (readThisTick)
        window.feedRollGrid();
}

void EditorTimer::followOtherAnalysis()
{
    // The own track calls the window when its analysis publishes; another
    // track shown in the window does not, so its analysis is compared here.
    if (window.shownTrack == &window.ownTrack || !haveReading)
        return;
    if (read.current != polledResult || read.syllables != shownSyllables || read.status != shownStatus)
    {
        window.refreshFromAnalysis(); // (which takes the transcription in here too)
        window.resized();
        window.repaint();
    }
}

void EditorTimer::countSlowTicks()
{
    ++slowTicks;
    // The tabs follow renames in the DAW, transcription states and tracks
    // that came or went without further notice. Naming a tab reads its
    // track's transcription under the analysis's lock, so they are brought
    // up four times a second, and at once when the window's tracks changed
    // (a tab for a track opened a moment ago shows on the next tick); a
    // refresh due on a tick whose reading met the track's locks held waits
    // for the next tick that finds them free, so that no tick waits there.
    const size_t trackCount = window.tracks().size();
    if (slowTicks % tabsEverySlowTicks == 0 || trackCount != window.trackTabs.contents().tabs.size())
        tabsDue = true;
    if (tabsDue && readThisTick)
    {
        tabsDue = false;
        window.refreshTrackTabs();
        window.refreshNotesBehind();
    }
    // A processor joins the registry before it is made a file track, so the
    // window learns that it is one of its tracks only here.
    window.keepSoloSilence();
}

void EditorTimer::followWarning()
{
    // The kind picks the texts, and a warped clip the edits-off text.
    if (haveReading && (warningKind(read, track().isFileMode()) != warningShown ||
                        (read.linkWarpedClips > 0) != warningWarped ||
                        (warningShown == WarningKind::projectDamaged && read.projectDamage != warningLines.text)))
        showWarning();
}

void EditorTimer::showWarning()
{
    warningShown = haveReading ? warningKind(read, track().isFileMode()) : WarningKind::none;
    warningWarped = haveReading && read.linkWarpedClips > 0;
    auto& notice = window.notice;
    notice.setVisible(warningShown != WarningKind::none);
    if (warningShown == WarningKind::none)
        return;

    const auto lines = ::warningTexts(warningShown, read.linkWarpedClips, read.projectDamage);
    if (lines.title != notice.title || lines.text != notice.text)
    {
        warningLines = lines;
        notice.title = lines.title;
        notice.text = lines.text;
        repaint(notice, notice.getLocalBounds());
    }
    placeNotice();
}

void EditorTimer::placeNotice()
{
    if (warningShown == WarningKind::none)
        return;
    auto& notice = window.notice;
    const auto roll = window.rollView.getBounds();
    notice.setBounds(noticeBounds(roll, Notice::textHeight(notice.text, noticeTextWidth(roll.getWidth()))));
    notice.toFront(false);
}

void EditorTimer::followStrips()
{
    // The strips under the roll follow the shown track's notes and its
    // spectrum switch; the layout runs again only when either changed.
    // (The overview's, spectrum's and lanes' own following is theirs.)
    if (window.overviewStrip.isVisible())
    {
        window.writeRollState(track().playheadSeconds());
        window.overviewStrip.follow(window.rollState);
    }
    const bool notes = hasNotes(read.current);
    const bool spectrum = track().currentValues().spectrumShown;
    if (notes != window.overviewStrip.isVisible() || spectrum != window.spectrumStrip.isVisible())
        window.resized();
    // The lanes, the spectrum strip and the words panel follow the shown
    // track and the roll's view (each compares before it draws). They read
    // the track under its locks: only on a tick that found them free, so a
    // tick never waits on a lock.
    if (readThisTick)
        window.refreshLanes();
}

void EditorTimer::followHeaderWidgets()
{
    // The bottom row follows the track (never while the user holds the
    // slider).
    auto& w = window;
    const auto values = track().currentValues();
    auto& owner = track().isAddedFileTrack() ? w.ownTrack : track();
    const bool playing = owner.ownPlaying() || (!owner.isFileMode() && owner.dawPlaying());
    if (playing != w.playButton.playing)
    {
        w.playButton.playing = playing;
        repaint(w.playButton, w.playButton.getLocalBounds());
    }
    // Something to play: the app's take, or a DAW track's notes.
    const bool playable = owner.isFileMode() ? owner.takeSeconds() > 0.0 : hasNotes(read.current);
    if (w.playButton.isEnabled() != playable)
        w.playButton.setEnabled(playable);
    // In the app "+ Add audio" shows once the own track has a take.
    if (w.ownTrack.isFileMode())
        if (const bool adds = w.ownTrack.takeSeconds() > 0.0; adds != w.addButton.isVisible())
        {
            w.addButton.setVisible(adds);
            w.resized();
        }
    if (w.captureButton.getToggleState() != values.captureOn)
        w.captureButton.setToggleState(values.captureOn, juce::dontSendNotification);
    if (!track().isFileMode())
    {
        // The light pulses while sound is kept, once every 1.6 s; the time
        // is repainted when the whole second it shows changes (a tick that
        // moved it by less than that may still cross into the next second).
        const bool recording = values.captureOn && track().dawPlaying();
        const double seconds = track().capturedSeconds();
        const float pulse = recording
                                ? 0.6f + 0.4f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi *
                                                                            (track().clockMillis() % 1600u) / 1600.0))
                                : 1.0f;
        auto& button = w.captureButton;
        const bool timeShown = CaptureButton::showsTime(seconds) != CaptureButton::showsTime(button.seconds);
        button.seconds = seconds;
        if (recording != button.recording || timeShown || std::abs(pulse - button.pulse) >= 0.02f)
        {
            button.recording = recording;
            button.pulse = pulse;
            repaint(button, button.getLocalBounds());
        }
        // What was kept so far can be transcribed without stopping the DAW,
        // once there is enough of it and no transcription runs.
        if (const bool offered = seconds > 0.5 && !read.busy; offered != w.transcribeButton.isVisible())
        {
            w.transcribeButton.setVisible(offered);
            w.resized();
        }
    }
    if (std::abs(values.mix - w.mixSlider.getValue()) > 1e-4f && !w.mixSlider.isMouseButtonDown())
        w.mixSlider.setValueQuietly(values.mix);
}

double EditorTimer::capturedSeconds() const
{
    return window.captureButton.seconds;
}

void EditorTimer::followOutputRoute()
{
    if (!haveReading)
        return;
    routeFlag = outputRoute(read, track().isFileMode());
    // The text follows its every source (the transcription's status, the
    // DAW's feed, the route, the clip counts); a tick that changes none of
    // them compares one text and repaints nothing.
    showStatusText(outputStatusText(read, track().isFileMode()));
}

void EditorTimer::showStatusText(const juce::String& text)
{
    if (text == window.statusText)
        return;
    const bool failureShown = isTranscriptionFailure(window.statusText) || isTranscriptionFailure(text);
    window.statusText = text;
    repaintHeader();
    if (failureShown)
        window.repaintStatusLine(); // the status line shows a failure in full
}

void EditorTimer::followProgress()
{
    if (!haveReading)
        return;
    if (read.busy == progressBusy && std::abs(read.progress - progressNotes) <= progressStep &&
        std::abs(read.wordsProgress - progressWords) <= progressStep)
        return;
    progressBusy = read.busy;
    progressNotes = read.progress;
    progressWords = read.wordsProgress;
    window.shownProgress = { read.busy, read.progress, read.wordsProgress };
    // The roll's progress card while the notes are being found.
    auto& roll = window.rollView;
    const double shown = read.busy ? read.progress : -1.0;
    if (std::abs(shown - roll.progress()) > progressStep)
    {
        roll.setProgress("Finding the notes", shown);
        repaint(roll, roll.getLocalBounds());
    }
    repaintHeader();
}

//==============================================================================
void EditorTimer::refreshFromAnalysis()
{
    // 1. What the track's analysis published, each copied under its lock.
    auto& door = track();
    auto current = door.currentResult();
    const bool newResult = current != polledResult;
    polledResult = std::move(current);
    shownSyllables = door.currentSyllables();
    shownStatus = door.analysisStatus();
    const auto& r = polledResult;
    const bool notes = hasNotes(r);

    // 2.-11. (The roll's result and view, the spectrum pictures, the lanes,
    //        the overview and the roll's syllables are the views' work; the
    //        doubt texts they show are made here.)
    //        They are the result's own (a result never changes once
    //        published), so they are made again only for another result,
    //        not for new words or a new status of the same one.
    if (newResult)
    {
        noteDoubtTexts.clear();
        if (r != nullptr)
        {
            const auto frames = static_cast<size_t>(std::floor(r->length / doubtFrameSeconds)) + 2;
            noteDoubtTexts = noteDoubts(r->notes, RetunerCore::framePitch(*r, frames));
        }
        window.rollView.setDoubts(noteDoubtTexts); // (the roll uses them only with one per note it shows)
        window.refreshEditPanel();                 // the card counts the notes to check
    }

    // 8. (The spectrum strip makes its pictures from the result it is given,
    //    with the lanes: for another take or another layer only.)

    // 12. The header's status text, from a fresh reading when one is free.
    if (door.readWindowReadings(read))
        haveReading = true;
    read.status = shownStatus; // the text just taken, whatever the reading found
    showStatusText(outputStatusText(read, door.isFileMode()));

    // 13. The layout shows the overview only for a take with notes; the
    //     notes can be dragged out only when there are some.
    if (notes != window.overviewStrip.isVisible())
        window.resized();
    if (auto& chip = window.notesChip; chip.isEnabled() != notes)
    {
        chip.setEnabled(notes);
        repaint(chip, chip.getLocalBounds());
    }

    // 14.-15. The words over the notes and the words panel's message.
    matchedWords = matchWords(shownSyllables.get(), r.get());
    WordsState words;
    words.hasNotes = notes;
    words.syllablesForResult = shownSyllables != nullptr && r != nullptr && shownSyllables->result == r.get();
    words.syllablesFinal = words.syllablesForResult && shownSyllables->final;
    words.wordsKept = !matchedWords.empty();
    words.listening = read.busy || read.jobOpen || read.wordsProgress >= 0.0;
    // The folder the analysis reads its word model from, looked at again
    // whenever the analysis says something new (a model added meanwhile
    // is found by the next take's words).
    wordModelLine = missingWordModelLine(modelsFolder());
    // The find box says why it finds nothing when no words can be heard.
    window.findBox.setTextToShowWhenEmpty(wordModelLine.isNotEmpty() ? "No word model" : "Find words",
                                          palette::colour(palette::inkOff));
    window.findBox.setTooltip(wordModelLine);
    wordsPanelText = wordsPanelMessage(words, wordModelLine);

    // 16.
    repaintHeader();
}
