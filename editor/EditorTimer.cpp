#include "editor/EditorTimer.h"

#include "base/Clock.h"
#include "editor/SorvaneVorizEditor.h"
#include "render/RetunerCore.h"
#include "ui/Fonts.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int tabsEveryFastTicks = 30;
constexpr int behindEverySlowTicks = 15;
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
    if (track().readWindowReadings(read))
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
void EditorTimer::refreshHarmonies() {}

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

void EditorTimer::followPlayhead() {}

void EditorTimer::followPlaceholder()
{
    if (track().isFileMode() || !haveReading)
        return;
    auto lines = placeholderTexts(read, host);
    if (lines == placeholderLines)
        return;
    placeholderLines = std::move(lines);
    repaint(window.rollView, window.rollView.getLocalBounds());
}

void EditorTimer::followLoopRange() {}

void EditorTimer::followResult()
{
    // The edit model takes in a result the track adopted: a new transcription
    // starts the track's history afresh with one step and an empty
    // selection; a rebuild of the same one keeps the history and the notes
    // still selected. Edits the track got elsewhere come in unless the roll
    // is in the middle of a stroke.
    constexpr bool rollDragging = false; // the roll's drag mode, once the roll is in
    window.editModel.syncWithTrack(rollDragging);
    if (window.shownResult != window.editModel.shownResult())
        window.shownResult = window.editModel.shownResult();
}

void EditorTimer::followRender() {}

void EditorTimer::followStepPanel() {}

void EditorTimer::followScale() {}

void EditorTimer::followCompareButtons()
{
    const auto& shown = window.shownResult;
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
    // sings the current edits.
    if (!haveReading || (renderReadyKnown && read.rendersCurrentEdits == renderReadyShown))
        return;
    renderReadyKnown = true;
    renderReadyShown = read.rendersCurrentEdits;
    window.audioChip.setEnabled(hasNotes(read.current) && renderReadyShown);
    window.audioChip.setTooltip(renderReadyShown ? "Drag the singing as edited into the DAW (drop it at the "
                                                   "project's start), or save it from the arrow"
                                                 : "The edits are being sung: the audio can be dragged out once "
                                                   "they are");
}

void EditorTimer::followLiveLine() {}

void EditorTimer::followWordsPanel() {}

void EditorTimer::followBarGrid() {}

void EditorTimer::followOtherAnalysis()
{
    // The own track calls the window when its analysis publishes; another
    // track shown in the window does not, so its analysis is compared here.
    if (window.shownTrack == &window.ownTrack || !haveReading)
        return;
    if (read.current != polledResult || read.syllables != shownSyllables || read.status != shownStatus)
        refreshFromAnalysis();
}

void EditorTimer::countSlowTicks()
{
    ++slowTicks;
    // Every behindEverySlowTicks ticks: the tabs' refresh and the notes
    // behind (the tabs' work).
    juce::ignoreUnused(behindEverySlowTicks);
}

void EditorTimer::followWarning()
{
    if (haveReading && warningKind(read, track().isFileMode()) != warningShown)
        showWarning();
}

void EditorTimer::showWarning()
{
    warningShown = haveReading ? warningKind(read, track().isFileMode()) : WarningKind::none;
    auto& notice = window.notice;
    notice.setVisible(warningShown != WarningKind::none);
    if (warningShown == WarningKind::none)
        return;

    const auto lines = ::warningTexts(warningShown, read.linkWarpedClips);
    if (lines.title != warningLines.title || lines.text != warningLines.text)
    {
        warningLines = lines;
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
    juce::AttributedString text;
    text.append(warningLines.text, sansFont(12.0f), juce::Colour(0xffc8c8c8));
    juce::TextLayout layout;
    layout.createLayout(text, static_cast<float>(std::max(noticeTextWidth(roll.getWidth()), 1)));
    notice.setBounds(noticeBounds(roll, layout.getHeight()));
    notice.toFront(false);
}

void EditorTimer::followStrips()
{
    // The strips under the roll follow the shown track's notes and its
    // spectrum switch; the layout runs again only when either changed.
    // (The overview's, spectrum's and lanes' own following is theirs.)
    const bool notes = hasNotes(read.current);
    const bool spectrum = track().currentValues().spectrumShown;
    if (notes != window.overviewStrip.isVisible() || spectrum != window.spectrumStrip.isVisible())
        window.resized();
}

void EditorTimer::followHeaderWidgets()
{
    // What capture kept, for the Capture button's time (its light, the play
    // button and the mix slider are the header widgets' work).
    if (track().isFileMode() || !haveReading)
        return;
    constexpr double shownStepSeconds = 0.5;
    if (std::abs(read.capturedSeconds - capturedShown) < shownStepSeconds)
        return;
    capturedShown = read.capturedSeconds;
    repaint(window.captureButton, window.captureButton.getLocalBounds());
}

void EditorTimer::followOutputRoute()
{
    if (!haveReading)
        return;
    const bool route = outputRoute(read, track().isFileMode());
    if (route == routeFlag)
        return;
    routeFlag = route;
    window.statusText = outputStatusText(read, track().isFileMode());
    repaintHeader();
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
    // (The roll's "Finding the notes" progress is the roll's work.)
    window.statusText = outputStatusText(read, track().isFileMode());
    repaintHeader();
}

//==============================================================================
void EditorTimer::refreshFromAnalysis()
{
    // 1. What the track's analysis published, each copied under its lock.
    auto& door = track();
    polledResult = door.currentResult();
    shownSyllables = door.currentSyllables();
    shownStatus = door.analysisStatus();
    const auto& r = polledResult;
    const bool notes = hasNotes(r);

    // 2.-11. (The roll's result and view, the spectrum pictures, the lanes,
    //        the overview and the roll's syllables are the views' work; the
    //        doubt texts they show are made here.)
    noteDoubtTexts.clear();
    if (r != nullptr)
    {
        const auto frames = static_cast<size_t>(std::floor(r->length / doubtFrameSeconds)) + 2;
        noteDoubtTexts = noteDoubts(r->notes, RetunerCore::framePitch(*r, frames));
    }

    // 8. The spectrum strip's pictures: rebuilt for another take or another
    //    layer only, never for a result that only carries new notes.
    if (r != picturedResult)
    {
        if (!keepsSpectrumPictures(picturedResult.get(), r.get(), picturedLayer))
        {
            const bool layer = r != nullptr && r->spectrum != nullptr;
            pictures = layer ? spectrumPictures(*r->spectrum) : std::vector<juce::Image> {};
            picturedLayer = layer ? r->spectrum.get() : nullptr;
        }
        picturedResult = r;
        repaint(window.spectrumStrip, window.spectrumStrip.getLocalBounds());
    }

    // 12. The header's status text, from a fresh reading when one is free.
    if (door.readWindowReadings(read))
        haveReading = true;
    read.status = shownStatus; // the text just taken, whatever the reading found
    window.statusText = outputStatusText(read, door.isFileMode());

    // 13. The layout shows the overview only for a take with notes.
    if (notes != window.overviewStrip.isVisible())
        window.resized();

    // 14.-15. The words over the notes and the words panel's message.
    matchedWords = matchWords(shownSyllables.get(), r.get());
    WordsState words;
    words.hasNotes = notes;
    words.syllablesForResult = shownSyllables != nullptr && r != nullptr && shownSyllables->result == r.get();
    words.syllablesFinal = words.syllablesForResult && shownSyllables->final;
    words.wordsKept = !matchedWords.empty();
    words.listening = read.busy || read.jobOpen || read.wordsProgress >= 0.0;
    wordsPanelText = wordsPanelMessage(words);

    // 16.
    repaintHeader();
}
