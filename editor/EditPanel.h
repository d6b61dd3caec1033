#pragma once

#include "editor/HistoryButton.h"
#include "editor/NotesCard.h"
#include "model/NoteEdit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

/*
    The step panel beside the roll: a header ("Editing" and what is
    selected), the step tabs (Pitch, Tone, Level, Harmony and, while the
    shown track has a lead, Match), the scrolling body with the current
    step's controls (EditPanel::Body, in EditPanelBody.h) and a footer with
    undo, redo and reset. It also owns the notes card, which the window
    places under its "Notes" pill.

    The panel knows nothing of notes, tracks or the processor: everything it
    does leaves through the callback members below (the window fills them
    with its edit model's setters), everything it shows is pushed in
    (showSelection, setSeparation, updateCheckButton, setStep). Every text
    and value pushed in is compared with what is held first, so an idle
    panel repaints nothing while the window's timer keeps pushing.

    No button or row of the panel takes the keyboard focus: the roll keeps
    the keys.

    Threads: everything is [[ message_thread ]].
*/
class EditPanel : public juce::Component, public juce::TooltipClient
{
public:
    class Body;

    enum Step
    {
        pitchStep = 0,
        toneStep,
        levelStep,
        harmonyStep,
        matchStep
    };

    EditPanel();
    ~EditPanel() override;

    // Callbacks (each called only when set).
    using Action = std::function<void()>;
    using Value = std::function<void(double, bool)>;
    using VoiceValue = std::function<void(int, double, bool)>;
    Action onReset, onScaleMenu, onSplitAtPlayhead, onJoin, onWords, onUseTakeKey, onNextToCheck, onUndo, onRedo,
        onSoften, onLeadMenu, onAddHarmony;
    std::function<void(int)> onVoiceMenu, onVoiceMute, onVoiceSolo;
    VoiceValue onVoiceLevel, onVoicePan, onVoiceFormant;
    Value onCharacter, onVibrato, onDrift, onCorrection, onFormant, onLevel, onSpeed, onHumanize, onAddVibrato,
        onVibratoRate, onLevelEven, onFadeIn, onFadeOut, onSibilants, onBreaths, onSeparation, onTighten, onFollowPitch;
    std::function<void(bool)> onHardTune;
    std::function<void(int)> onStepChanged;
    std::function<void(int)> onExplainStep;

    /** The step shown (0 Pitch .. 4 Match). */
    int currentStep() const { return step; }
    /** Shows `step`; Match only while offered; the current step changes nothing. */
    void setStep(int newStep);
    /** The take's separation in the card's Separation row (a drag on it wins). */
    void setSeparation(bool enabled, double value);
    /** Shows the notes to edit: their values, Hard tune state, selection
        text, moved text and the reset button's text. */
    void showSelection(const std::vector<int>& notes, const std::map<int, NoteEdit>& edits, bool rendering,
                       bool allNotes, const juce::String& scaleName);
    /** The card's status line and its "Next note to check" button. */
    void updateCheckButton(int noteCount, const juce::String& wordsState, int toCheck);
    /** Rebuilds the Pitch, Tone and Level summaries from the body's rows. */
    void refreshSummaries();

    Body& body() { return *bodyPtr; }
    NotesCard& notesCard() { return card; }
    HistoryButton& undoButton() { return undo; }
    HistoryButton& redoButton() { return redo; }
    /** The tab areas (the fifth empty while Match is not offered). */
    const std::array<juce::Rectangle<int>, 5>& tabAreas() const { return stepTabs; }
    juce::Rectangle<int> helpCircle() const { return helpArea; }
    int headerLineY() const { return headerBottom; }
    juce::Viewport& bodyViewport() { return viewport; }
    /** The header's text after "Editing": the one-note summary, or the
        selection and moved texts. */
    juce::String headerText() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    juce::String getTooltip() override;

private:
    void wire();
    void repaintHeader();
    bool nearHelp(juce::Point<int> p) const;
    int tabAt(juce::Point<int> p) const;
    void relayOutBody();

    int step = pitchStep;
    NotesCard card;
    std::array<juce::Rectangle<int>, 5> stepTabs;
    juce::Rectangle<int> headerArea, helpArea;
    int headerBottom = 0;
    int hoverStep = -1;
    std::array<juce::String, 5> summaries;
    bool helpHover = false;
    juce::Viewport viewport;
    std::unique_ptr<Body> bodyPtr;
    HistoryButton undo { "undo", false };
    HistoryButton redo { "redo", true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditPanel)
};
