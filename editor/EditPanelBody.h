#pragma once

#include "editor/EditPanel.h"
#include "ui/ValueRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/*
    The step panel's scrolling content: every control of every step, of
    which `resized` shows and places those of the current step. It also
    keeps the texts and flags the panel's header and tabs draw, because the
    window writes them here.

    Threads: everything is [[ message_thread ]].
*/
class EditPanel::Body : public juce::Component
{
public:
    static constexpr int naturalHardTuneGroup = 4712;

    Body();

    juce::TextButton scaleChip { "Chromatic" };
    juce::TextButton resetButton { "Reset all" };
    juce::TextButton takeKeyButton { "Use the take's key" };
    juce::TextButton naturalButton { "Natural" };
    juce::TextButton hardTuneButton { "Hard tune" };
    bool hardTune = false; ///< every note to edit has Hard tune: the Pitch step shows Speed and Humanize
    juce::TextButton softenButton { "Soften s's and breaths" };
    juce::TextButton leadButton { "Lead" };
    ValueRow tightenRow, followRow;
    bool matchOffered = false; ///< the shown track has a lead
    juce::String leadName;
    double tightenShown = 0.0, followShown = 0.0;

    struct HarmonyRow
    {
        juce::TextButton intervalButton { "3rd above" };
        juce::TextButton soloButton { "Solo" };
        juce::TextButton muteButton { "Mute" };
        ValueRow levelRow, panRow, formantRow;
        juce::Rectangle<int> markerArea;
    };
    std::array<HarmonyRow, 4> harmonyRows;
    int voiceRows = 0; ///< harmony blocks shown, 0..4
    juce::TextButton addHarmonyButton { "Add a harmony" };
    ValueRow characterRow;
    juce::Rectangle<int> harmonyHeadingArea, harmonyHintArea, matchHeadingArea, matchTextArea;

    ValueRow correctionRow, speedRow, humanizeRow, vibratoRow, driftRow, addVibratoRow, rateRow, formantRow, levelRow,
        levelEvenRow, fadeInRow, fadeOutRow, sibilantsRow, breathsRow;

    int step = 0;
    std::array<juce::String, 5> stepSummaries;
    juce::Rectangle<int> scaleLabelArea, pitchHintArea, toneHintArea, leadLabelArea, matchHintArea;
    juce::String selectionText, movedText;
    juce::String noteText;    ///< the one-note summary; replaces the selection text while not empty
    juce::String takeKeyText; ///< the take's key; the take's-key button shows while not empty
    /** The take's key line keeps its room with no button in it (the key
        was taken while the pointer worked in the panel: the rows below move
        up only once it has left). */
    bool takeKeyLineKept = false;
    bool rendering = false;   ///< the processor is singing edits again

    /** The height the current step's controls need. */
    int contentHeight() const;

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Body)
};
