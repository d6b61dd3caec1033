#pragma once

// The harmony voices as the window shows them: the step panel's Harmony step
// (the character, a row for each voice, the add button, the step's summary),
// the add, voice and voice-note menus, and the voices' notes, labels and
// silent flags on the roll. Every change of the voices goes through the
// area's harmony commands.
//
// The area owns the commands, what it last handed the roll and the voices
// those notes were made for; the window owns the step panel, the roll and
// the edit model, handed in as Window's, and the drag chip, which it tells
// how many voices there are.
//
// Threads: [[ message_thread ]] throughout.

#include "editing/EditModel.h"
#include "editing/HarmonyCommands.h"
#include "editor/EditPanel.h"
#include "editor/HarmonyMenus.h"
#include "editor/TickSnapshot.h"
#include "plugin/TrackDoor.h"
#include "views/NoteView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

class HarmonyArea
{
public:
    /** What the voices are shown in. */
    struct Window
    {
        juce::LookAndFeel& look; ///< the menus' look
        std::function<TrackDoor&()> shownTrack;
        EditModel& edits; ///< the harmony commands edit through it; it asks for refresh()
        EditPanel& panel; ///< its Harmony step
        NoteView& roll;   ///< the voices' notes, labels and silent voices
        /** The shown track has `voices` harmony voices now (the drag chip
            drags harmonies only while there are some). */
        std::function<void(size_t voices)> voicesCounted;
        /** A menu answering after the window closed does nothing. */
        juce::Component& component;
        /** Names a track by what it is for a menu's answer (the window's
            TrackArea::NamedTrack): the function returned gives it back
            while it is one of the window's, null once it went. */
        std::function<std::function<TrackDoor*()>(TrackDoor&)> nameTrack;
    };

    /** Wires the step panel's Harmony callbacks and the edit model's
        refresh to the area. */
    explicit HarmonyArea(Window window);

    /** Every change of the voices goes through these. */
    HarmonyCommands& commands() { return harmonies; }

    /** Brings everything that shows the voices up to the shown track's: the
        panel's voice rows, character and add button, the voice count the
        drag chip follows, and the roll's harmony notes, labels and silent
        voices. */
    void refresh();
    /** The follow step: refresh() when the track's harmony renders changed
        or another track is shown. */
    void follow(const TickSnapshot& s);

    /** The add menu at the add button, a voice's menu at its row, a harmony
        note's menu at the mouse. */
    void showAddMenu();
    void showVoiceMenu(int voice);
    void showVoiceNoteMenu(int voice, int note);
    /** What a harmony menu opened now stands for (voice and note -1 where it
        names none). */
    harmonymenus::Opened openMenu(int voice, int note) const;
    /** The answer to a harmony menu's item `id` (the menus shown call this;
        tests choose by id). A voice's or note's menu opened on voices that
        changed since does nothing. */
    void menuChosen(const harmonymenus::Opened& opened, int id);

    /** The harmony notes last handed to the roll. */
    const std::vector<NoteView::VoiceNote>& notesShown() const { return notesOnRoll; }
    const juce::StringArray& labelsShown() const { return labelsOnRoll; }
    uint32_t silentShown() const { return silentOnRoll; }

private:
    TrackDoor& shown() const { return window.shownTrack(); }
    /** The menus' answers come back here while the window is open. */
    std::function<void(int)> answerFor(const harmonymenus::Opened& opened);
    void showRows(const std::vector<HarmonyVoice>& voices, const juce::StringArray& rowNames);
    /** A harmony note selected on a voice that came or went is selected no
        more. */
    void forgetStaleSelection(const std::vector<HarmonyVoice>& voices);

    Window window;
    HarmonyCommands harmonies;
    // What refresh last handed the roll, and the track and harmony render
    // count it read.
    std::vector<NoteView::VoiceNote> notesOnRoll;
    juce::StringArray labelsOnRoll;
    uint32_t silentOnRoll = 0;
    uint64_t renderSeen = 0;
    TrackDoor* trackSeen = nullptr;
    std::vector<HarmonyVoice> voicesSeen; ///< the voices those notes were made for

    JUCE_DECLARE_NON_COPYABLE(HarmonyArea)
};
