#include "editor/EditorTimer.h"

#include "base/Clock.h"
#include "base/Folders.h"
#include "editing/EditModel.h"
#include "editor/CaptureButton.h"
#include "editor/EditorLayout.h"
#include "editor/MixSlider.h"
#include "editor/PlayButton.h"
#include "views/NoteView.h"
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

EditorTimer::EditorTimer(Parts p) : parts(std::move(p)) {}

TrackDoor& EditorTimer::track() const
{
    return parts.shownTrack();
}

const TickSnapshot& EditorTimer::readNow()
{
    TickSnapshot::readRest(snap, track(), parts.ownTrack);
    return snap;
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
    auto& window = parts.window;
    repaint(window, { 0, 0, window.getWidth(), std::min(window.getHeight(), EditorLayout::headerHeight) });
}

void EditorTimer::tick()
{
    // One reading of the track per tick; when a lock it is copied under is
    // held right now, the steps compare against the last reading (nothing
    // looks changed) and the next tick reads again.
    TickSnapshot::readInto(snap, track(), parts.ownTrack);
    const auto& s = snap;

    refreshHarmonies(s);
    countFastTicks();
    followOpenButton(s);
    takeFocusOnce();
    setWindowLimits();
    followPlayhead(s);
    followPlaceholder(s);
    followLoopRange(s);
    followResult(s);
    followRender(s);
    followStepPanel();
    followScale();
    followCompareButtons(s);
    followLiveLine();
    followWordsPanel();
    followBarGrid(s);
    followOtherAnalysis(s);
    countSlowTicks(s);
    followStrips(s);
    followHeaderWidgets(s);
    followHeader(s);
    followProgress(s);
}

//==============================================================================
void EditorTimer::refreshHarmonies(const TickSnapshot& s)
{
    parts.followHarmonies(s);
}

void EditorTimer::countFastTicks()
{
    ++fastTicks;
    // Every tabsEveryFastTicks ticks, while the tabs show: the tabs' refresh.
}

void EditorTimer::followOpenButton(const TickSnapshot& s)
{
    if (!s.fileMode || !s.haveReading)
        return;
    if (openArmedAt != 0)
    {
        if (Clock::elapsed(s.read.nowMs, openArmedAt) >= openArmMs)
            openArmedAt = 0;
    }
    else if (fastTicks % tabsEveryFastTicks != 0)
        return;
    showOpenButtonText(s);
}

void EditorTimer::showOpenButtonText(const TickSnapshot& s)
{
    const auto texts = openButtonTexts(openArmedAt, s.read.nowMs, s.hasTake);
    auto& button = parts.openButton;
    if (button.getButtonText() == texts.text)
        return;
    button.setButtonText(texts.text);
    repaint(button, button.getLocalBounds());
    button.setTooltip(texts.tooltip);
    parts.layout(); // the button's width follows its text
}

bool EditorTimer::armOpenButton()
{
    const auto& s = readNow();
    const uint32_t now = s.haveReading ? s.read.nowMs : 0;
    const bool armed = openArmedAt != 0 && Clock::elapsed(now, openArmedAt) < openArmMs;
    openArmedAt = armed ? 0 : std::max<uint32_t>(now, 1);
    // The first click says at once what a second one would do; the second
    // takes that back at once, as the chooser opens.
    if (s.fileMode)
        showOpenButtonText(s);
    return armed;
}

void EditorTimer::takeFocusOnce()
{
    auto& window = parts.window;
    if (focusTaken || !window.isShowing())
        return;
    focusTaken = true;
    window.grabKeyboardFocus();
}

void EditorTimer::setWindowLimits()
{
    if (limitsSet)
        return;
    auto& window = parts.window;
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

bool EditorTimer::feedRoll(const TickSnapshot& now, const std::shared_ptr<const AnalysisResult>& current,
                           const std::shared_ptr<const Syllables>& syllables, bool allEdits,
                           const AnalysisResult* viewOf)
{
    // The roll: its take, edits, render, scale, playhead, live line, words
    // and selection (each of its setters ignores what did not change).
    const auto& lead = now.leadResult;
    const auto take = lead != nullptr ? lead : current;
    // A take rebuilt by a note operation (a split, a join, a moved note) or
    // transcribed again keeps its name and the view the user had; only
    // another take (another name) than the view's is fitted.
    const auto shown = parts.roll.result();
    const bool newTake = fitsNewTake(take.get(), viewOf);
    parts.roll.setResult(take);
    // A running stroke shows its own preview until its end commits it.
    bool tookNotes = take != shown;
    if (!parts.roll.dragging() && (allEdits || take != shown || now.editRequestNumber != rollEditsSeen))
    {
        tookNotes = true;
        rollEditsSeen = now.editRequestNumber;
        // (The edits are a copy of every edit: read from the track only
        // when the roll takes them.)
        parts.roll.setEdits(take != nullptr && take == lead ? track().leadEdits() : std::map<int, NoteEdit> {});
    }
    parts.roll.setRender(now.leadRender);
    parts.roll.setScale(now.values.scale);
    parts.roll.setPlayhead(now.playheadSec, now.playing());
    parts.roll.setLiveLine(now.liveLine);
    parts.roll.setSyllables(syllables);
    parts.roll.setSelection(parts.edits.selection());
    // Notes placed after the take was fitted (its edits read back after it
    // showed, as at a start with the take kept from the last) lie where the
    // fit did not see them: raised ones went under a notice over the roll
    // or above its rows. While the view is still that fit, they are brought
    // clear as the fit would have. (A view the user moved is left alone.)
    if (!newTake && tookNotes && parts.roll.showsFit())
        parts.roll.keepNotesClear();
    if (newTake)
    {
        parts.roll.fitAll();
        auto& geo = parts.roll.geometry();
        // A long take on its first seconds: those seconds stay shown as
        // the roll's room changes (the step panel shown as the take
        // arrives), the rows stay fitted (fitted again to the notes shown).
        // Set as the opening range, not as a view the user zoomed: such a
        // view keeps its rows when the strips open or the window shrinks,
        // and the notes of those seconds went under the strips and the
        // pill. (fitAll's top already lies within [24 + rows shown, 109].)
        if (const auto start = firstSecondsView(*take, geo.width(), geo.height(), geo.view()))
            parts.roll.setOpeningRange(start->startSec,
                                       start->startSec + (geo.width() - RollGeometry::keysWidth) / start->pxPerSec);
    }
    return newTake;
}

bool EditorTimer::feedSwitchedTrack(const std::shared_ptr<const AnalysisResult>& current,
                                    const std::shared_ptr<const Syllables>& syllables, const AnalysisResult* viewOf)
{
    snap.read.current = current;
    snap.read.syllables = syllables;
    return feedRoll(readNow(), current, syllables, true, viewOf);
}

void EditorTimer::followPlayhead(const TickSnapshot& s)
{
    // The take and its words come from this tick's reading, never from a
    // lock.
    feedRoll(s, s.read.current, s.read.syllables, false, parts.roll.result().get());

    // Following: while playing with following on and the user has not moved
    // the view during this playback, a playhead leaving the span's first
    // 88 % puts the view's start 10 % of the span before it.
    auto& roll = parts.roll;
    const bool playing = s.playing();
    const double t = roll.playhead();
    if (t == playheadShown && playing == playingShown)
        return;
    if (playing && !playingShown)
        roll.followSuspended = false;
    const double left = playheadShown;
    playheadShown = t;
    playingShown = playing;
    auto& geo = roll.geometry();
    const double startBefore = geo.view().startSec;
    constexpr int keys = 56;
    if (playing && s.values.followPlayhead && !roll.followSuspended && roll.getWidth() > keys)
    {
        const auto& target = geo.targetView();
        const double span = (roll.getWidth() - keys) / target.pxPerSec;
        if (target.startSec > t || target.startSec + 0.88 * span < t)
        {
            geo.setTargetStart(t - 0.1 * span, s.haveReading ? s.read.nowMs : 0.0);
            roll.clampView(); // (restarts the view's easing, which repaints the roll as it moves)
        }
    }
    // The roll is a cached picture with the playhead drawn over it: a moving
    // playhead repaints the column it left and the one it entered, 60 times a
    // second, not the whole roll.
    if (geo.view().startSec != startBefore)
    {
        repaint(roll, roll.getLocalBounds());
        return;
    }
    const int h = roll.getHeight();
    for (const double at : { left, t })
        if (const auto [first, end] = geo.playheadColumns(at); first < end)
            repaint(roll, { first, 0, end - first, h });
}

void EditorTimer::followPlaceholder(const TickSnapshot& s)
{
    if (!s.haveReading)
        return;
    // In the app the roll asks for a file only while it has none; with one
    // and no notes it says why.
    // (A missing model goes in the user's own models folder; the folders
    // are looked at only then.)
    const auto models = s.fileMode && s.read.status.startsWith("Missing model")
                            ? homeRelativePath(supportFolder().getChildFile("Models"))
                            : juce::String();
    auto lines = s.fileMode ? filePlaceholderTexts(s.read, s.hasTake, models) : placeholderTexts(s.read, host);
    if (lines == placeholderLines)
        return;
    placeholderLines = std::move(lines);
    parts.roll.setEmptyText(placeholderLines.title, placeholderLines.line);
    repaint(parts.roll, parts.roll.getLocalBounds());
}

void EditorTimer::followLoopRange(const TickSnapshot& s)
{
    // The transport owner's loop: the plug-in's own in file mode (a file
    // track plays on the window's own transport), else the DAW's. A loop
    // being drawn on the ruler stays the user's until the drag ends.
    auto& roll = parts.roll;
    if (roll.dragMode() == rollstrokes::loop)
        return;
    const auto& loop = s.ownerLoop;
    if (loopKnown && loop == loopShown)
        return;
    loopKnown = true;
    loopShown = loop;
    if (roll.loop() == std::make_tuple(loop.startSec, loop.endSec, loop.on))
        return;
    roll.setLoop(loop.startSec, loop.endSec, loop.on);
    repaint(roll, roll.getLocalBounds());
}

void EditorTimer::followResult(const TickSnapshot& s)
{
    // The edit model takes in a result the track adopted: a new transcription
    // starts the track's history afresh with one step and an empty
    // selection; a rebuild of the same one keeps the history and the notes
    // still selected. Edits the track got elsewhere come in unless the roll
    // is in the middle of a stroke.
    if (parts.edits.syncWithTrack(parts.roll.dragging()))
        parts.refreshForSelection();
    // The roll then shows the model's edits (its own copy of the track's, no
    // lock; the roll ignores an unchanged set): an undo does not always move
    // the track's request number, and a stroke must not start from the
    // edits an undo took away.
    auto& roll = parts.roll;
    if (!roll.dragging() && roll.result() != nullptr && roll.result() == s.leadResult)
        roll.setEdits(parts.edits.edits());
}

void EditorTimer::followRender(const TickSnapshot& s)
{
    // The render notice: how many edited notes the published render does not
    // sing yet, and how far the render is. While any wait, the whole roll is
    // repainted every third tick (their stripes move).
    auto& roll = parts.roll;
    int32_t pending = 0;
    for (const char flag : roll.pendingNotes())
        pending += flag == 1 ? 1 : 0;
    juce::String text;
    if (pending >= 1)
    {
        if (++singingRepaints % 3 == 0)
            repaint(roll, roll.getLocalBounds());
        pendingNotes = pending;
        text = singingText(pending, s.leadRenderProgress);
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
    parts.followStepPanel();
}

void EditorTimer::followScale()
{
    parts.followScale();
}

void EditorTimer::followCompareButtons(const TickSnapshot& s)
{
    const auto& shown = parts.edits.shownResult();
    if (shown != anchorsResult)
    {
        anchorsResult = shown;
        timingMoved = shown != nullptr && !RetunerCore::timeAnchors(*shown).empty();
    }
    const bool comparable = !parts.edits.edits().empty() || timingMoved;
    for (auto* b : { &parts.editedButton, &parts.originalButton })
        if (b->isEnabled() != comparable)
            b->setEnabled(comparable);

    const bool original = s.playsOriginal;
    if (parts.originalButton.getToggleState() != original)
        (original ? parts.originalButton : parts.editedButton).setToggleState(true, juce::dontSendNotification);
}

void EditorTimer::followLiveLine() {}

void EditorTimer::followWordsPanel() {}

void EditorTimer::followBarGrid(const TickSnapshot& s)
{
    // The bars read the track's result under its lock: only on a tick that
    // found the locks free.
    if (s.fresh)
        parts.followBarGrid();
}

void EditorTimer::followOtherAnalysis(const TickSnapshot& s)
{
    // The own track calls the window when its analysis publishes; another
    // track shown in the window does not, so its analysis is compared here.
    if (s.shownIsOwn || !s.haveReading)
        return;
    if (s.read.current != polledResult || s.read.syllables != shownSyllables || s.read.status != shownStatus)
        parts.takeOtherAnalysis(); // (which takes the transcription in here too)
}

void EditorTimer::countSlowTicks(const TickSnapshot& s)
{
    ++slowTicks;
    // The tabs follow renames in the DAW, transcription states and tracks
    // that came or went without further notice. Naming a tab reads its
    // track's transcription under the analysis's lock, so they are brought
    // up four times a second, and at once when the window's tracks changed
    // (a tab for a track opened a moment ago shows on the next tick); a
    // refresh due on a tick whose reading met the track's locks held waits
    // for the next tick that finds them free, so that no tick waits there.
    if (slowTicks % tabsEverySlowTicks == 0 || parts.tabsOutOfDate())
        tabsDue = true;
    if (tabsDue && s.fresh)
    {
        tabsDue = false;
        parts.followTracks();
    }
    // A processor joins the registry before it is made a file track, so the
    // window learns that it is one of its tracks only here.
    parts.keepSoloSilence();
}

void EditorTimer::followStrips(const TickSnapshot& s)
{
    parts.followStrips(s);
}

void EditorTimer::followHeaderWidgets(const TickSnapshot& s)
{
    // The bottom row follows the track (never while the user holds the
    // slider).
    const auto& values = s.values;
    const bool playing = s.ownerPlaying;
    if (playing != parts.playButton.playing)
    {
        parts.playButton.playing = playing;
        repaint(parts.playButton, parts.playButton.getLocalBounds());
    }
    // Something to play: the app's take, or a DAW track's notes.
    const bool playable = s.ownerFileMode ? s.ownerTakeSeconds > 0.0 : hasNotes(s.read.current);
    if (parts.playButton.isEnabled() != playable)
        parts.playButton.setEnabled(playable);
    // In the app "+ Add audio" shows once the own track has a take.
    if (s.ownFileMode)
        if (const bool adds = s.ownTakeSeconds > 0.0; adds != parts.addButton.isVisible())
        {
            parts.addButton.setVisible(adds);
            parts.layout();
        }
    if (parts.captureButton.getToggleState() != values.captureOn)
        parts.captureButton.setToggleState(values.captureOn, juce::dontSendNotification);
    if (!s.fileMode)
    {
        // The light pulses while sound is kept, once every 1.6 s; the time
        // is repainted when the whole second it shows changes (a tick that
        // moved it by less than that may still cross into the next second).
        const bool recording = values.captureOn && s.dawPlaying;
        const double seconds = s.capturedSeconds;
        const float pulse = recording ? 0.6f + 0.4f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi *
                                                                                  (s.clockMs % 1600u) / 1600.0))
                                      : 1.0f;
        auto& button = parts.captureButton;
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
        if (const bool offered = seconds > 0.5 && !s.read.busy; offered != parts.transcribeButton.isVisible())
        {
            parts.transcribeButton.setVisible(offered);
            parts.layout();
        }
    }
    if (std::abs(values.mix - parts.mixSlider.getValue()) > 1e-4f && !parts.mixSlider.isMouseButtonDown())
        parts.mixSlider.setValueQuietly(values.mix);
}

double EditorTimer::capturedSeconds() const
{
    return parts.captureButton.seconds;
}

void EditorTimer::followHeader(const TickSnapshot& s)
{
    parts.followHeader(s);
}

void EditorTimer::followProgress(const TickSnapshot& s)
{
    // The roll's progress card while the notes are being found.
    if (!s.haveReading)
        return;
    auto& roll = parts.roll;
    const double shown = s.read.busy ? s.read.progress : -1.0;
    if (std::abs(shown - roll.progress()) > progressStep)
    {
        roll.setProgress("Finding the notes", shown);
        repaint(roll, roll.getLocalBounds());
    }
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
        parts.roll.setDoubts(noteDoubtTexts); // (the roll uses them only with one per note it shows)
        parts.refreshEditPanel();             // the card counts the notes to check
    }

    // 8. (The spectrum strip makes its pictures from the result it is given,
    //    with the lanes: for another take or another layer only.)

    // 12.-13. The header's status text, from a fresh reading when one is
    //         free, and its notes chip; the layout shows the overview only
    //         for a take with notes.
    if (door.readWindowReadings(snap.read))
        snap.haveReading = true;
    snap.read.status = shownStatus; // the text just taken, whatever the reading found
    parts.headerTakesAnalysis(snap.read, door.isFileMode(), notes);
    if (notes != parts.overviewShown())
        parts.layout();

    // 14.-15. The words over the notes and the words panel's message.
    matchedWords = matchWords(shownSyllables.get(), r.get());
    WordsState words;
    words.hasNotes = notes;
    words.syllablesForResult = shownSyllables != nullptr && r != nullptr && shownSyllables->result == r.get();
    words.syllablesFinal = words.syllablesForResult && shownSyllables->final;
    words.wordsKept = !matchedWords.empty();
    words.listening = snap.read.busy || snap.read.jobOpen || snap.read.wordsProgress >= 0.0;
    // The folder the analysis reads its word model from, looked at again
    // whenever the analysis says something new (a model added meanwhile
    // is found by the next take's words).
    wordModelLine = missingWordModelLine(modelsFolder());
    parts.showWordModel(wordModelLine);
    wordsPanelText = wordsPanelMessage(words, wordModelLine);

    // 16.
    repaintHeader();
}
