#pragma once

#include "editing/EditModel.h"
#include "editor/DoorEditTrack.h"
#include "editor/EditorLayout.h"
#include "editor/EditorTimer.h"
#include "editor/Placeholder.h"
#include "model/AnalysisResult.h"
#include "plugin/Instances.h"
#include "plugin/TrackDoor.h"
#include "ui/ChipLook.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/*
    The plug-in's window over one track (its own track, which outlives it).
    The host may destroy it and make another at any time; nothing the
    processor does depends on a window being open.

    It owns every panel and control as a direct member (in the order below,
    which is also their construction order; the order in which the
    constructor adds them is their stacking order), fills their callbacks
    with its own methods, asks its track's analysis for its models, sizes
    itself, asks the process's Updater for the daily check when one is due
    and starts its 60 Hz timer. Widgets not built yet are Placeholders in
    their regions.

    It reaches a track only through the track's TrackDoor. What it leaves
    with the outside world (the analysis's editor callback, the Updater's
    and the Instances' listener lists, a held audition) it takes back in its
    destructor, before any member goes: a closed window leaves nothing that
    points at it.

    The constructor never blocks the host: it reads no file larger than the
    settings (the update stamp is read only when it is a stamp's size),
    makes no network request, and only asks the analysis for its models
    (never waits on its thread).

    Threads: everything here is [[ message_thread ]].
*/
class SorvaneVorizEditor : public juce::AudioProcessorEditor,
                           public juce::FileDragAndDropTarget,
                           private juce::Timer,
                           public Instances::Listener,
                           public juce::ChangeListener
{
public:
    /** Builds the window over the track behind `door`. [[ message_thread ]] */
    explicit SorvaneVorizEditor(TrackDoor& door);
    ~SorvaneVorizEditor() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void instancesChanged() override;
    void instanceRemoved(SorvaneVorizProcessor* p) override;

    /** Ends a note audition started in this window; none is held after. */
    void releaseAudition();

    /** Sets the header's update notice from the Updater (text, tooltip,
        shown only with something to say) and lays the header out again when
        it changed. */
    void updateNoticeText();

    /** The update notice's click: opens the update card pointing at it. */
    void showUpdateCard();

    /** The settings sheet's close callback: hides it and unlights the gear. */
    void closeSettings();

    /** The gear's click callback: shows the settings sheet, or hides it. */
    void toggleSettings();

    /** The layout's input for the current size and the shown track. */
    EditorLayoutInput layoutInput() const;

    /** The shown track's analysis published (installed on its analysis). */
    void analysisFinished();

    /** The shown track's view as the window has it (tests read it). */
    const std::shared_ptr<const AnalysisResult>& shownResultForTests() const { return shownResult; }

    /** The components by their role, for tests and pictures. */
    juce::Component& roll() { return rollView; }
    juce::Component& stepPanelComponent() { return stepPanel; }
    juce::Component& overviewComponent() { return overviewStrip; }
    juce::Component& spectrumComponent() { return spectrumStrip; }
    juce::Component& noticeComponent() { return notice; }
    juce::TextButton& openAudioButton() { return openButton; }
    juce::Component& audioDragChip() { return audioChip; }

    /** The timer's steps and what they showed last (tests drive them). */
    EditorTimer& timerSteps() { return pulse; }
    /** The edit model over the shown track. */
    EditModel& edits() { return editModel; }

private:
    friend class EditorTimer; // the timer's steps bring the members up to the track

    void showSettings(bool show);
    void applyTrackValues(const ProjectValues& values);

    // Fields ahead of the components.
    TrackDoor* auditionedTrack = nullptr; ///< null when no note is heard
    TrackDoor& ownTrack;                  ///< never changes
    TrackDoor* shownTrack;                ///< the own track at first
    DoorEditTrack shownEditTrack;         ///< the shown track as the edit model sees it
    EditModel editModel;                  ///< every note edit of the window goes through it

    // 1..39, in declaration (and construction) order.
    ChipLook look;
    Placeholder rollView { "roll" };
    Placeholder playButton { "play button" };
    std::unique_ptr<juce::Drawable> wordmark;
    Placeholder captureButton { "capture button" };
    juce::TextButton openButton;
    juce::TextButton transcribeButton { "Transcribe" };
    juce::TextButton addButton;
    juce::TextButton updateNotice;
    juce::Component::SafePointer<juce::Component> openCallOut;
    Placeholder mixSlider { "mix slider" };
    Placeholder notesChip { "notes chip" };
    Placeholder audioChip { "audio chip" };
    juce::TextEditor findBox { "find box" };
    juce::TextButton wordsButton { "Words" };
    juce::TextButton spectrumButton { "Spectrum" };
    juce::TextButton editedButton { "Edited" };
    juce::TextButton originalButton { "Original" };
    Placeholder stepPanel { "step panel" };
    Placeholder notesCard { "notes card" };
    Placeholder toolPill { "tool pill" };
    Placeholder notesPill { "Notes pill" };
    juce::TextButton editsButton { "Edit" };
    std::shared_ptr<const AnalysisResult> shownResult; ///< the result the window shows
    int64_t panelResultId = 0;
    Placeholder spectrumStrip { "spectrum strip" };
    Placeholder overviewStrip { "overview strip" };
    Placeholder notice { "notice" };
    Placeholder trackTabs { "track tabs" };
    bool showBehind = false;
    bool everyOtherBehind = false;
    bool solo = false;
    Placeholder laneStrip { "lane strip" };
    Placeholder keysSheet { "keys sheet" };
    Placeholder gear { "gear" };
    std::unique_ptr<Placeholder> settingsSheet;
    juce::TextButton keysButton { "?" };
    Placeholder helpCard { "help card" };
    juce::TooltipWindow tooltipWindow { this, 600 };
    Placeholder lyricsPanel { "words panel" };
    int sidePanelState = 1; ///< 0 none, 1 the step panel, 2 the words panel
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::String statusText;
    bool gearOpen = false;
    EditorTimer pulse { *this }; ///< the 60 Hz steps; last, so every member it reads is there

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorvaneVorizEditor)
};
