#pragma once

// What the roll shows besides its take, edits and render (PitchLines) and
// its view (RollGeometry): the values the editor hands in and the roll's
// own marks, as the painter reads them. NoteView owns one and keeps it up
// to date through its setters; RollPainter only reads it.
//
// Threads: [[ message_thread ]].

#include "analysis/LiveLine.h"
#include "model/Syllables.h"
#include "views/ClashLabels.h"
#include "views/RollGrid.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

struct RollScene
{
    /** One note of a harmony voice. */
    struct VoiceNote
    {
        double start = 0.0, end = 0.0; ///< take seconds
        double pitch = 0.0;            ///< MIDI
        int note = -1;                 ///< the take's note it harmonises
        int voice = 0;
        bool operator==(const VoiceNote&) const = default;
    };

    RollGrid grid;
    int scale = -1;                             ///< the track's ScaleCode; negative = chromatic
    std::vector<int> selected;                  ///< ascending, unique
    int hovered = -1;                           ///< the note under the pointer
    int hoveredSpan = -1;                       ///< the render's noise span under the pointer
    std::vector<int> found;                     ///< notes the find box matched, ascending; empty = no search
    std::vector<juce::String> doubts;           ///< per note, why to check it; empty text = sure
    std::shared_ptr<const Syllables> syllables; ///< the take's words
    std::vector<VoiceNote> voiceNotes;
    juce::StringArray voiceNames;
    uint32_t silent = 0; ///< bit v: voice v is silent
    int selectedVoiceNote = -1, selectedVoice = -1;
    std::vector<OtherTrackNote> behind; ///< other tracks' notes
    std::vector<juce::String> labels;   ///< per note, its clash; empty = none
    std::vector<char> pendingFlags;     ///< per note, 1 while its new sound is not ready; empty = none
    const LiveLine* live = nullptr;     ///< the capture's live line; null = none
    juce::String emptyText { "Play the track in your DAW, or drop an audio file here" };
    juce::String emptyLine; ///< the line under the empty roll's title; empty = none
    double playheadSec = 0.0;
    bool playing = false;
    juce::String flashed; ///< the flashed message
    double flashEndMs = 0.0;
    double shiftSec = 0.0;                       ///< the selected notes drawn moved by this while a time move runs
    int stretchedNote = -1;                      ///< the note one of whose ends is dragged; -1 = none
    double stretchStart = 0.0, stretchEnd = 0.0; ///< the span it is drawn over meanwhile, take seconds
    bool voiceNoteDragged = false;               ///< the selected harmony note is being dragged
    double voiceNoteRow = 0.0;                   ///< the row it is drawn on meanwhile
    double loopStart = 0.0, loopEnd = 0.0;       ///< the ruler's loop, project seconds; none unless end > start
    bool loopOn = false;
    juce::String renderNotice;  ///< over the roll's top right; empty = none
    juce::String progressTitle; ///< the progress card's title
    double progress = -1.0;     ///< the progress card's value 0..1; negative = no card
};
