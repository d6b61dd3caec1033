#pragma once

// The window's header and bottom band as the user reads them: the two drag
// chips (the notes as MIDI, the singing as audio) with what the audio chip
// drags and the chips' menus, the exports they run, the update notice in the
// header, the warning notice over the roll, the header's status text and the
// transcription's progress, the shown track's bar grid, and the status line.
//
// The area owns those widgets and their state: the drag mode, the export
// commands (asking through the window's dialogs), the warning shown and its
// texts, the status text and progress as the header last drew them, the bars
// laid over the DAW's tempo log (the roll's grid and the status line read
// them through barGrid()), the status line. Its follow step takes the
// timer's snapshot of the tick; every repaint it asks for goes through the
// window's timer (Window::repaint), so that a quiet tick is seen to repaint
// nothing. The window adds the widgets, places them and hands the area what
// it reads, as Window's.
//
// Threads: [[ message_thread ]] throughout.

#include "base/Clock.h"
#include "editor/header/BarGridCache.h"
#include "editor/Dialogs.h"
#include "editor/header/ExportCommands.h"
#include "editor/header/MidiChip.h"
#include "editor/StatusTexts.h"
#include "editor/TickSnapshot.h"
#include "editor/header/Notice.h"
#include "editor/header/StatusLine.h"
#include "plugin/TrackDoor.h"
#include "project/ExportChoices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>

class NoteView;

class HeaderArea
{
public:
    /** What the header reads and asks of the window. */
    struct Window
    {
        juce::Component& component; ///< the window: the update card points into it
        TrackDoor& ownTrack;
        std::function<TrackDoor&()> shownTrack;
        /** The window's tracks as its tabs show them (the own track, its
            file tracks and, in a DAW, the other instances'): every track's
            MIDI. */
        std::function<std::vector<TrackDoor*>()> tracks;
        /** A track's name as its tab shows it (`index`: its place among tracks()). */
        std::function<juce::String(TrackDoor*, int)> trackName;
        /** Names a track by what it is for an answer that comes later (the
            window's TrackArea::NamedTrack): the function returned gives it
            back while it is one of the window's, null once it went. */
        std::function<std::function<TrackDoor*()>(TrackDoor&)> nameTrack;
        /** The window's dialogs, whichever they are now (tests script them). */
        std::function<Dialogs*()> dialogs;
        NoteView& roll; ///< the status line's hover readout; the notice lies over it; says why a drag gave nothing
        /** What over the roll's top the notice leaves in sight (the tool
            and Notes pills; empty when they are hidden). */
        std::function<juce::Rectangle<int>()> clearOverRoll;
        std::function<void()> layout; ///< the window lays itself out again
        /** Repaints `area` of a component, as the window's timer counts them. */
        std::function<void(juce::Component&, juce::Rectangle<int>)> repaint;
        /** Repaints the header band (the status text, the progress). */
        std::function<void()> repaintHeader;
        /** "Mute them here" after a drag of harmonies from the track given. */
        std::function<void(TrackDoor&)> muteHarmonies;
    };

    explicit HeaderArea(Window window);

    MidiChip& notesChip() { return notes; }
    MidiChip& audioChip() { return audio; }
    juce::TextButton& updateNotice() { return updateButton; }
    const juce::TextButton& updateNotice() const { return updateButton; }
    ExportCommands& exportCommands() { return exports; }
    StatusLine& statusLine() { return line; }
    const StatusLine& statusLine() const { return line; }
    const DragMode& dragMode() const { return mode; }
    Notice& notice() { return warningNotice; }
    const Notice& notice() const { return warningNotice; }

    /** The follow step: the audio chip once the render sings the edits,
        the warning notice's kind and texts, the status text and the
        transcription's progress in the header, the status line's pitch
        of the hovered note. */
    void follow(const TickSnapshot& s);
    /** The shown track's transcription was taken in (`read`, a reading of
        it, whose status is the one taken): the status text follows it, and
        the notes chip drags only while there are `notes`. */
    void takeAnalysis(const TrackDoor::WindowReadings& read, bool fileMode, bool notes);
    /** Places the warning notice over the roll (the window's layout calls
        it). */
    void placeNotice();

    /** The header's status text (the analysis's status, or what the DAW
        should change about what it feeds the track). */
    const juce::String& statusText() const { return status; }
    /** The transcription's progress as the header last drew it. */
    const TrackDoor::AnalysisProgress& progress() const { return progressShown; }
    WarningKind warning() const { return warningShown; }
    const WarningTexts& warningTexts() const { return warningLines; }
    /** The render sings the current edits (as the audio chip last followed). */
    bool renderReady() const { return renderReadyShown; }

    /** The notes chip's arrow: save the notes, and how they go out. */
    void showMidiMenu();
    /** The audio chip's arrow: what the chip drags, and the save command. */
    void showExportMenu();
    /** Runs one item of the chips' menus (the menus' ids are the actions). */
    void runExportAction(ExportAction action);
    /** The answer of a chip's menu opening now: runExportAction while the
        track shown now is still the one shown (else nothing). */
    std::function<void(ExportAction)> menuAnswer();
    /** The notes chip's file: the shown track's notes as MIDI, written into
        the user's drag folder; empty without notes. */
    juce::File notesDragFile();
    /** The audio chip's file: the singing as edited (or the harmonies). */
    juce::File editedTakeDragFile();
    /** The audio chip's files, each harmony alone in the harmonies mode. */
    juce::StringArray harmonyDragFiles();
    /** The shown track has `voices` harmony voices now: the chip drags
        harmonies only while there are some (each alone only with two). */
    void voicesCounted(size_t voices);

    /** The bar grid of the shown track (the roll, the status line and the
        MIDI export read it): the DAW's bars laid over its tempo log (kept
        until the log changes), else the grid of the track's tempo choice. */
    BarGrid barGrid();

    /** Sets the update notice from the Updater (text, tooltip, shown only
        with something to say); the window is laid out again when it changed. */
    void updateNoticeText();
    /** The update notice's click: opens the update card pointing at it. */
    void showUpdateCard();

private:
    TrackDoor& shown() const { return window.shownTrack(); }
    void followRenderReady(const TickSnapshot& s);
    void followWarning(const TickSnapshot& s);
    void showWarning(const TickSnapshot& s);
    void followProgress(const TickSnapshot& s);
    void showStatusText(const juce::String& text);

    Window window;
    MidiChip notes;
    MidiChip audio;
    juce::TextButton updateButton;
    DragMode mode;
    // The exports ask through the window's dialogs, whichever they are now:
    // one chooser at a time for the whole window.
    ForwardedDialogs exportDialogs { [this] { return window.dialogs(); } };
    ExportCommands exports { exportDialogs, Clock::system() };
    BarGridCache bars;
    StatusLine line;

    Notice warningNotice;
    WarningKind warningShown = WarningKind::none; ///< the first of the warnings shown
    WarningTexts warningLines;                    ///< every warning in force, as the notice says them
    juce::String status;                       ///< the header's status text
    TrackDoor::AnalysisProgress progressShown; ///< as the header last drew it
    bool renderReadyShown = false, renderReadyKnown = false;

    JUCE_DECLARE_NON_COPYABLE(HeaderArea)
};
