#include "editor/header/HeaderArea.h"

#include "editor/update/UpdateCard.h"
#include "editor/update/UpdateNotice.h"
#include "ui/MenuShow.h"
#include "ui/Palette.h"
#include "updater/Updater.h"
#include "views/NoteView.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** The header's progress bars move in steps of half a percent. */
constexpr double headerProgressStep = 0.005;

bool headerHasNotes(const std::shared_ptr<const AnalysisResult>& r)
{
    return r != nullptr && !r->notes.empty();
}

/** A chip's menu from its items: each item's id is its action + 1. */
juce::PopupMenu headerChipMenu(const std::vector<ExportMenuItem>& items)
{
    juce::PopupMenu menu;
    for (const auto& item : items)
    {
        if (item.kind == ExportMenuItem::Kind::separator)
            menu.addSeparator();
        else if (item.kind == ExportMenuItem::Kind::header)
            menu.addSectionHeader(item.text);
        else
            menu.addItem(static_cast<int>(item.action) + 1, item.text, item.enabled, item.ticked);
    }
    return menu;
}

void showHeaderChipMenu(juce::PopupMenu menu, juce::Component& chip, std::function<void(ExportAction)> run)
{
    menu.setLookAndFeel(&chip.getLookAndFeel()); // the window's, which the chip inherits
    menushow::showAsync(menu, juce::PopupMenu::Options().withTargetComponent(&chip).withMinimumWidth(chip.getWidth()),
                        nullptr,
                        [run = std::move(run), chip = juce::Component::SafePointer<juce::Component>(&chip)](int id) {
        if (id > 0 && chip != nullptr)
            run(static_cast<ExportAction>(id - 1));
    });
}
} // namespace

HeaderArea::HeaderArea(Window w)
    : window(std::move(w)), line({ window.component, window.shownTrack, window.roll, [this] { return status; },
                                   [this] { return barGrid(); } })
{
    notes.setMouseClickGrabsKeyboardFocus(false);
    notes.setTooltip("Drag the notes into the DAW as a MIDI clip; the arrow saves a file and sets how they go "
                     "out");
    notes.makeFile = [this] { return notesDragFile(); };
    notes.onMenu = [this] { showMidiMenu(); };

    audio.setMouseClickGrabsKeyboardFocus(false);
    audio.setTooltip("Drag the singing as edited into the DAW (drop it at the project's start), or save it from "
                     "the arrow");
    audio.setName("audio chip");
    audio.setLabel(audioChipLabel(mode));
    audio.makeFile = [this] { return editedTakeDragFile(); };
    audio.makeFiles = [this] { return harmonyDragFiles(); };
    audio.onDragDone = [this] { exports.offerMuteHarmonies(shown(), mode, window.muteHarmonies); };
    audio.onMenu = [this] { showExportMenu(); };

    // A drag that can give nothing (the take's audio is not here yet, the
    // drag folder is unfit) says why on the roll, where the user looks.
    exports.flash = [&roll = window.roll](const juce::String& text) { roll.flash(text); };
    exports.nameTrack = [this](TrackDoor& t) { return window.nameTrack(t); };

    updateButton.setWantsKeyboardFocus(false);
    updateButton.setMouseClickGrabsKeyboardFocus(false);
    updateButton.setColour(juce::TextButton::textColourOffId, palette::colour(palette::accent));
    updateButton.setComponentID("sorvane.updateNotice");
    updateButton.onClick = [this] { showUpdateCard(); };
}

juce::File HeaderArea::notesDragFile()
{
    return exports.dragMidiFile(shown());
}

juce::File HeaderArea::editedTakeDragFile()
{
    return exports.dragAudioFile(shown(), mode);
}

juce::StringArray HeaderArea::harmonyDragFiles()
{
    return exports.dragAudioFiles(shown(), mode);
}

std::function<void(ExportAction)> HeaderArea::menuAnswer()
{
    // A chip's menu showed the shown track's flags and voices as it opened:
    // its answer acts only while that track is still the one shown (the
    // save items and toggles would reach another track's notes and flags).
    std::function<TrackDoor*()> openedFor;
    if (window.nameTrack)
        openedFor = window.nameTrack(shown());
    return [this, openedFor](ExportAction a) {
        if (!openedFor || openedFor() == &shown())
            runExportAction(a);
    };
}

void HeaderArea::showMidiMenu()
{
    auto& track = shown();
    const auto source = track.midiSource();
    showHeaderChipMenu(headerChipMenu(midiOptionsItems(track.currentResult() != nullptr,
                                                       static_cast<int>(window.tracks().size()),
                                                       source.options)),
                       notes, menuAnswer());
}

void HeaderArea::showExportMenu()
{
    showHeaderChipMenu(headerChipMenu(audioExportItems(static_cast<int>(shown().harmonyVoices().size()), mode)), audio,
                       menuAnswer());
}

void HeaderArea::runExportAction(ExportAction action)
{
    switch (action)
    {
    case ExportAction::dragSinging:
    case ExportAction::dragHarmoniesMixed:
    case ExportAction::dragEachAlone:
        mode = choose(mode, action);
        audio.setLabel(audioChipLabel(mode));
        break;
    case ExportAction::saveAudio: exports.exportAudio(shown(), mode); break;
    case ExportAction::saveMidi: exports.exportMidi(shown()); break;
    case ExportAction::saveAllMidi:
        // (Read when the chooser answers; the commands call it only while
        // they, and so this area, live.)
        exports.exportAllMidi([this] {
            ExportCommands::TrackList list;
            const auto shownTracks = window.tracks();
            for (size_t i = 0; i < shownTracks.size(); ++i)
            {
                list.tracks.push_back(shownTracks[i]);
                list.names.add(window.trackName(shownTracks[i], static_cast<int>(i)));
            }
            return list;
        });
        break;
    case ExportAction::toggleSnap:
    case ExportAction::toggleBend:
    case ExportAction::toggleVelocity: ExportCommands::toggleMidiFlag(shown(), action); break;
    case ExportAction::none: break;
    }
}

void HeaderArea::voicesCounted(size_t voices)
{
    if (voices <= 1 && mode.eachAlone)
    {
        mode.eachAlone = false;
        if (mode.harmonies)
            audio.setLabel(audioChipLabel(mode));
    }
    if (voices == 0 && mode.harmonies)
    {
        mode.harmonies = false;
        audio.setLabel(audioChipLabel(mode));
        audio.repaint();
    }
}

BarGrid HeaderArea::barGrid()
{
    auto& track = shown();
    const auto result = track.currentResult();
    const double takeEnd = result != nullptr ? result->offset + result->length : 0.0;
    const double neededEnd = std::max(track.playheadSeconds(), takeEnd) + 120.0;
    // The log's generation first, then its count: the entries read after
    // them are at least as new as what names them.
    const auto logGeneration = track.tempoLogGeneration();
    const int logWrites = track.tempoLogWrites();
    return bars.grid(track.tempoReadingWithoutLog(), logGeneration, logWrites, neededEnd,
                     [&track] { return track.tempoReading().entries; });
}

void HeaderArea::updateNoticeText()
{
    const auto notice = updateNoticeFor(Updater::instance());
    auto& b = updateButton;
    const bool changed = b.getButtonText() != notice.text || b.isVisible() != notice.isVisible();
    if (b.getButtonText() != notice.text)
        b.setButtonText(notice.text);
    b.setTooltip(notice.tooltip);
    b.setVisible(notice.isVisible());
    if (changed)
        window.layout();
}

void HeaderArea::showUpdateCard()
{
    if (!updateButton.isVisible())
        return;
    UpdateCard::show(window.component, updateButton.getBounds());
}

//==============================================================================
void HeaderArea::follow(const TickSnapshot& s)
{
    followRenderReady(s);
    followWarning(s);
    if (s.haveReading)
        // The text follows its every source (the transcription's status, the
        // DAW's feed, the route, the clip counts); a tick that changes none
        // of them compares one text and repaints nothing.
        showStatusText(outputStatusText(s.read, s.fileMode));
    followProgress(s);
    // The hovered note's pitch follows its edit, though the pointer rests.
    if (line.readoutMoved())
        window.repaint(window.component, line.bounds());
}

void HeaderArea::takeAnalysis(const TrackDoor::WindowReadings& read, bool fileMode, bool hasNotes)
{
    showStatusText(outputStatusText(read, fileMode));
    // The notes can be dragged out only when there are some.
    if (notes.isEnabled() != hasNotes)
    {
        notes.setEnabled(hasNotes);
        window.repaint(notes, notes.getLocalBounds());
    }
}

void HeaderArea::showStatusText(const juce::String& text)
{
    if (text == status)
        return;
    const bool failureShown = isTranscriptionFailure(status) || isTranscriptionFailure(text);
    status = text;
    window.repaintHeader();
    if (failureShown)
        line.repaint(); // the status line shows a failure in full
}

void HeaderArea::followRenderReady(const TickSnapshot& s)
{
    // The audio chip can hand out the singing as edited only once the render
    // sings the current edits, and only while there are notes: read on
    // every tick, since a track switched to (a take without notes) may
    // leave the render's answer as it was.
    if (!s.haveReading)
        return;
    // (The chip draws its enabled look itself but, not being a button, is
    // not repainted by a change of it: without this it kept looking
    // disabled after the render was ready.)
    if (const bool enabled = headerHasNotes(s.read.current) && s.read.rendersCurrentEdits; audio.isEnabled() != enabled)
    {
        audio.setEnabled(enabled);
        window.repaint(audio, audio.getLocalBounds());
    }
    if (renderReadyKnown && s.read.rendersCurrentEdits == renderReadyShown)
        return;
    renderReadyKnown = true;
    renderReadyShown = s.read.rendersCurrentEdits;
    audio.setTooltip(renderReadyShown ? "Drag the singing as edited into the DAW (drop it at the "
                                        "project's start), or save it from the arrow"
                                      : "The edits are being sung: the audio can be dragged out once "
                                        "they are");
}

void HeaderArea::followWarning(const TickSnapshot& s)
{
    // Every warning in force, each in the words of its kind (a warped clip
    // its own) and the track's own words on it (what was damaged, why there
    // is no sound).
    if (!s.haveReading)
        return;
    const auto lines = noticeTexts(s.read, s.fileMode);
    if (warningKind(s.read, s.fileMode) != warningShown || lines.title != warningLines.title ||
        lines.text != warningLines.text)
        showWarning(s);
}

void HeaderArea::showWarning(const TickSnapshot& s)
{
    juce::StringArray headings;
    warningShown = s.haveReading ? warningKind(s.read, s.fileMode) : WarningKind::none;
    warningLines = s.haveReading ? noticeTexts(s.read, s.fileMode, &headings) : WarningTexts {};
    auto& box = warningNotice;
    box.setVisible(warningShown != WarningKind::none);
    if (warningShown == WarningKind::none)
    {
        window.roll.setCoverOver({});
        return;
    }

    if (warningLines.title != box.title || warningLines.text != box.text)
    {
        box.title = warningLines.title;
        box.text = warningLines.text;
        box.headings = headings;
        window.repaint(box, box.getLocalBounds());
    }
    placeNotice();
}

void HeaderArea::placeNotice()
{
    if (warningShown == WarningKind::none)
        return;
    auto& box = warningNotice;
    const auto roll = window.roll.getBounds();
    const auto clear = window.clearOverRoll ? window.clearOverRoll() : juce::Rectangle<int>();
    box.setBounds(noticeBounds(roll, Notice::textHeight(box.text, noticeTextWidth(roll, clear), box.headings), clear));
    box.toFront(false);
    // A call-out the user opened over the window (the mix panel, the scale
    // editor, the update card) stays over the notice, however late the
    // notice came or was placed again.
    for (auto* child : window.component.getChildren())
        if (dynamic_cast<juce::CallOutBox*>(child) != nullptr)
            child->toFront(false);
    // The notes keep clear of it (4 px under it where there is room), as of
    // the pill.
    window.roll.setCoverOver(box.getBounds().translated(-roll.getX(), -roll.getY()), 4);
}

void HeaderArea::followProgress(const TickSnapshot& s)
{
    if (!s.haveReading)
        return;
    const TrackDoor::AnalysisProgress now { s.read.busy, s.read.progress, s.read.wordsProgress };
    if (now.busy == progressShown.busy && std::abs(now.notes - progressShown.notes) <= headerProgressStep &&
        std::abs(now.words - progressShown.words) <= headerProgressStep)
        return;
    progressShown = now;
    window.repaintHeader();
}
