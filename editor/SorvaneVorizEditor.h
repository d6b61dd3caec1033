#pragma once

#include "analysis/LaneMeasures.h"
#include "editing/EditModel.h"
#include "editor/Dialogs.h"
#include "editor/DoorEditTrack.h"
#include "editor/EditPanel.h"
#include "editor/CaptureButton.h"
#include "editor/EditorLayout.h"
#include "editor/EditorTimer.h"
#include "editor/HarmonyMenus.h"
#include "editor/HelpCard.h"
#include "editor/Gear.h"
#include "editor/MixSlider.h"
#include "editor/Overview.h"
#include "editor/PlayButton.h"
#include "editor/ScaleMenu.h"
#include "editor/SessionCommands.h"
#include "editor/SheetCallbacks.h"
#include "editor/ToolPill.h"
#include "editor/drops/DropArea.h"
#include "editor/find/FindArea.h"
#include "editor/harmonies/HarmonyArea.h"
#include "editor/header/HeaderArea.h"
#include "editor/keys/KeysArea.h"
#include "editor/match/MatchArea.h"
#include "editor/tracks/TrackArea.h"
#include "editor/WindowChrome.h"
#include "editor/FirstSize.h"
#include "model/AnalysisResult.h"
#include "plugin/Instances.h"
#include "plugin/TrackDoor.h"
#include "sheets/ShortcutSheet.h"
#include "sheets/SettingsSheet.h"
#include "ui/ChipLook.h"
#include "ui/PillButton.h"
#include "ui/WindowTooltips.h"
#include "views/NoteView.h"
#include "views/LaneStrip.h"
#include "views/RollViewState.h"
#include "views/LyricsPanel.h"
#include "views/SpectrumStrip.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

/*
    The plug-in's window over one track (its own track, which outlives it).
    The host may destroy it and make another at any time; nothing the
    processor does depends on a window being open.

    It owns every panel and control as a direct member (in the order below,
    which is also their construction order; the order in which the
    constructor adds them is their stacking order), fills their callbacks
    with its own methods, asks its track's analysis for its models, sizes
    itself, asks the process's Updater for the daily check when one is due
    and starts its 60 Hz timer.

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
                           public juce::ChangeListener,
                           public juce::TooltipClient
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

    /** The roll's audition: note `note` of the shown track heard at `cents`
        from its take; the shown track becomes the auditioned track. */
    void auditionNote(int note, double cents);
    /** The roll lets the audition go (a press released, a key's preview over). */
    void auditionEnded();
    /** Ends a note audition started in this window, on the track it was
        started on while that is still one of the window's tracks; none is
        held after. */
    void releaseAudition();

    /** The settings sheet's close callback: hides it and unlights the gear. */
    void closeSettings();

    /** The gear's click callback: shows the settings sheet, or hides it. */
    void toggleSettings();

    /** The help sheet over the whole window, in front, on the tab last
        chosen (the "?" key). */
    void showShortcutSheet();
    /** The header's "?" button: hides the help sheet, or shows it. */
    void toggleShortcutSheet();
    /** The help sheet's close callback. */
    void hideShortcutSheet();
    /** The step panel's explain callback: the help sheet on "Buttons" at
        the section of step 0 (Pitch) to 4 (Match). */
    void showGuideAt(int step);
    /** The spectrum strip's help: the help card beside `area` (the
        strip's coordinates); an empty title hides it. */
    void showHelpCard(const juce::String& title, const juce::String& text, juce::Rectangle<int> area);
    /** The bar grid's inputs changed (tempo source, tempo, beats a bar, the
        lanes): the window is laid out and drawn again. */
    void gridSettingsChanged();

    /** The follow-playhead flag of the shown track (and the roll) becomes
        `on`; an open settings sheet is read back. */
    void followPlayheadChanged(bool on);

    /** The layout's input for the current size and the shown track. */
    EditorLayoutInput layoutInput() const;

    /** The shown track's analysis published (installed on its analysis). */
    void analysisFinished();

    /** The shown track's view as the window has it (tests read it). */
    const std::shared_ptr<const AnalysisResult>& shownResultForTests() const { return shownResult; }

    // The header, the status line and the bottom row's widgets.

    /** The chips and their exports, the update and warning notices, the
        header's status text, the bar grid and the status line. */
    HeaderArea& headerArea() { return areaHeader; }
    /** What the header draws now. */
    HeaderInput headerInput() const;
    /** The play button: the transport owner plays or stops. */
    void togglePlay();
    /** The capture button: the shown track's capture flag follows it. */
    void toggleCapture();
    /** The "Transcribe" button: what was kept so far goes to the analysis. */
    void transcribeNow();
    /** The mix slider: the shown track's mix. */
    void setMix(float mix);
    juce::String getTooltip() override { return areaHeader.statusLine().tooltip(getMouseXYRelative()); }

    PlayButton& playButtonForTests() { return playButton; }
    CaptureButton& captureButtonForTests() { return captureButton; }
    MixSlider& mixSliderForTests() { return mixSlider; }
    settingsui::Gear& gearForTests() { return gear; }

    /** The components by their role, for tests and pictures. */
    juce::Component& roll() { return rollView; }
    NoteView& noteView() { return rollView; }
    juce::Component& stepPanelComponent() { return stepPanel; }
    juce::Component& overviewComponent() { return overviewStrip; }
    juce::Component& spectrumComponent() { return spectrumStrip; }
    HelpCard& helpCardComponent() { return helpCard; }
    juce::TextButton& openAudioButton() { return openButton; }
    /** The timer's steps and what they showed last (tests drive them). */
    EditorTimer& timerSteps() { return pulse; }
    ShortcutSheet& shortcutSheet() { return keysSheet; }
    SettingsSheet& settingsComponent() { return *settingsSheet; }

    // The step panel and its companions over the roll.
    EditPanel& editPanel() { return stepPanel; }
    ToolPill& toolPicker() { return toolPill; }
    PillButton& notesPillButton() { return notesPill; }
    /** The shown track's edit model (the roll's selection and edits). */
    EditModel& edits() { return editModel; }
    /** Brings the step panel, the tool pill and the "Notes" pill up to the
        shown track's result and the selection. */
    void refreshForSelection();
    /** The tools the tool pill offers for `step` (the step panel's step). */
    void stepChanged(int step);
    /** The "Notes" pill's click: the notes card shown, or hidden. */
    void toggleNotesCard();
    /** The panel's texts that follow the track rather than the values of the
        notes to edit: the one-note summary in its header, the take's-key
        offer and the notes card's check line; each set, laid out and
        repainted only when it changed. */
    void refreshEditPanel();

    //==============================================================================
    // Tracks: the tabs, switching, the notes behind, the track menus, the mix
    // (the area's own work; the window shows the track it switches to)

    TrackArea& trackArea() { return areaTracks; }
    const TrackArea& trackArea() const { return areaTracks; }

    /** The questions the track commands ask go here (tests script them). */
    void setDialogs(std::unique_ptr<Dialogs> d)
    {
        sessions.reset(); // they speak to the dialogs they were made with
        dialogs = std::move(d);
    }
    /** Where the window's messages and questions go. */
    Dialogs& windowDialogs() { return *dialogs; }
    TrackDoor* shownTrackDoor() const { return shownTrack; }
    /** The selected note indices of the shown track (the edit model's). */
    const std::vector<int>& selection() const { return editModel.selection(); }
    void select(std::vector<int> notes) { editModel.setSelection(std::move(notes)); }

    //==============================================================================
    // Scale and key, and the edit commands (through the shown track's edit model)

    /** The shown track's scale := `code` (no scale: nothing); the notes tuned
        under the old one follow, one history step. */
    void setScale(int code);
    /** The take's own key as the scale, when it found one. */
    void useTakeKey();
    /** The scale menu, attached to the scale chip. */
    void showScaleMenu();
    /** What the scale menu and editor do with a scale, as they open: set it
        on the track they opened for, while that track is still the one
        shown (a track going away meanwhile shows another); else nothing. */
    std::function<void(int32_t code)> scaleSetter();
    /** The scale editor in a call-out box at the scale chip. */
    void showScaleEditor();
    /** The menu's content as it would show now. */
    ScaleMenu::Source scaleMenuSource();
    /** The notes card's commands: split the note under the playhead, join
        the selected notes, show the words beside the roll. */
    void splitAtPlayhead();
    void joinFromCard();
    void showWordsFromCard();

    //==============================================================================
    // Harmony voices (the step panel's Harmony step, its menus, the roll's
    // harmony notes)

    HarmonyArea& harmonyArea() { return areaHarmonies; }

    //==============================================================================
    // Matching this track (a double) onto the lead

    /** The step panel's Match step. */
    MatchArea& matchArea() { return areaMatch; }

    /** The side panel: 0 none, 1 the step panel, 2 the words panel. */
    int sidePanel() const { return sidePanelState; }
    /** The scale chip (the edit panel takes it over) and the open scale
        editor's box (null when none). */
    juce::TextButton& scaleChip();
    juce::Component* scaleEditorBox() { return scaleEditorCallOut.getComponent(); }

    LaneStrip& lanesComponent() { return laneStrip; }
    const LaneMeasures& lanesMeasures() const { return laneMeasures; }
    SpectrumStrip& spectrumStripComponent() { return spectrumStrip; }
    juce::TextButton& spectrumButtonForTests() { return spectrumButton; }
    LyricsPanel& lyricsComponent() { return lyricsPanel; }

    /** The lanes, the spectrum strip and the words panel follow the shown
        track: a new result, traits or words, the view, the playhead. */
    void refreshLanes();
    /** The roll's view or playhead moved: the strips under it and the
        overview follow. */
    void rollViewChanged();
    /** Writes the roll's view, width and selection into the shared view
        state, with the playhead at `playheadSec`. */
    void writeRollState(double playheadSec);

    /** The words panel beside the roll (side panel state 2), or the step
        panel back (1). */
    void showWordsPanel(bool show);

    /** The side panel becomes `state` (0 none, 1 the step panel, 2 the
        words panel); the two toggles follow, "Words" only on its own click. */
    void setSidePanel(int state, bool wordsClick);

    //==============================================================================
    // Keys, dropped and chosen audio, the find box

    /** The step panel beside the roll (the words panel goes). */
    void showEditPanel();
    /** The session commands (file mode): save, save as, open. */
    void saveSession(bool saveAs);
    void openSession();
    SessionCommands& sessionCommands();
    /** Audio dropped on the window or chosen with its buttons. */
    DropArea& dropArea() { return areaDrops; }
    /** The mute offer's answer for the dragged-out harmonies (1: mute them). */
    void muteHarmoniesAnswered(int answer);
    /** The find box and its matches over the take's words. */
    FindArea& findArea() { return areaFind; }
    /** The take's words as the find box searches them. */
    const std::vector<LyricsPanel::Word>& takeWords() const { return words; }
    juce::TextButton& openButtonForTests() { return openButton; }
    juce::TextButton& addButtonForTests() { return addButton; }
    /** The roll's ruler: in the app the transport owner (the own track when
        a file track is shown) seeks or loops; in a DAW the shown track seeks. */
    void seekPlayback(double seconds);
    void seekShownTrack(double seconds);
    void setLoop(double startSeconds, double endSeconds, bool on);

private:
    void refreshScaleChip();
    /** Hands the roll what the shown track has now: its take, edits, render,
        scale, playhead, live line and words (each setter ignores what did not
        change); a new take is fitted into view. */
    void feedRoll();
    /** After a switch: the roll takes the track arrived at and the view the
        track had when the window left it (`kept`, null when none); a take
        that view was not of (or, without one, any take) is fitted. */
    void showArrivedTrackInRoll(const TrackArea::TrackView* kept);
    /** The roll's bar grid from the track's bars (the header's cached grid). */
    void feedRollGrid();
    /** The roll's strokes, keys and note menu to the edit model and the
        door; the tool pill to the roll's tool. */
    void wireRoll();
    // The constructor's steps, in the order it runs them.
    void addHeaderButtons();
    void addRollAndControls();
    void buildOverviewStrip();
    void buildTrackTabs();
    void buildHearButtons();
    void buildStepPanel();
    void buildStripsAndWords(const ProjectValues& values);
    void buildSideButtonsAndPills();
    void styleMenusAndScrollBars();
    void setHeaderTexts();
    void buildKeysSheet();
    void buildSettingsSheet();
    void buildGearAndAudioChip();
    void wireHeaderCallbacks();
    void showByMode(const ProjectValues& values, bool fileMode);
    void sizeWindow();
    bool keepSmallestSize();
    void showFirstTake();
    void buildUpdateNotice();
    void wireScaleChip();
    void wireFileButtons();
    void showSettings(bool show);
    void applyTrackValues(const ProjectValues& values);
    void wireStepPanel();
    /** What the timer follows and the window's steps it calls. */
    EditorTimer::Parts timerParts();
    /** The timer's step for the strips under the roll: the overview follows
        the roll, the layout the notes and the spectrum switch, the lanes the
        track (on a tick that found its locks free). */
    void followStrips(const TickSnapshot& s);

    // Fields ahead of the components.
    // The track a note audition was started on, null when none is heard. A
    // track's door, never the edit model's view of it: a track switch
    // replaces that view while a key's preview may still be heard.
    TrackDoor* auditionedTrack = nullptr;
    TrackDoor& ownTrack;                           ///< never changes
    TrackDoor* shownTrack;                         ///< the own track at first
    std::unique_ptr<DoorEditTrack> shownEditTrack; ///< the shown track as the edit model sees it
    EditModel editModel;                           ///< every note edit of the window goes through it

    // 1..39, in declaration (and construction) order.
    ChipLook look;
    NoteView rollView;
    PlayButton playButton;
    std::unique_ptr<juce::Drawable> wordmark;
    CaptureButton captureButton;
    juce::TextButton openButton;
    juce::TextButton transcribeButton { "Transcribe" };
    juce::TextButton addButton;
    MixSlider mixSlider;
    juce::TextButton wordsButton { "Words" };
    juce::TextButton spectrumButton { "Spectrum" };
    juce::TextButton editedButton { "Edited" };
    juce::TextButton originalButton { "Original" };
    EditPanel stepPanel; // owns the notes card, which the window places over the roll
    ToolPill toolPill;
    PillButton notesPill { juce::String::fromUTF8("Notes \xe2\x96\xbe") };
    juce::TextButton editsButton { "Edit" };
    std::shared_ptr<const AnalysisResult> shownResult; ///< the result the window shows
    int64_t panelResultId = 0;
    SpectrumStrip spectrumStrip;
    Overview overviewStrip;
    HeaderArea areaHeader { headerAreaWindow() }; ///< the chips, the notices, the status texts, the bars
    HeaderArea::Window headerAreaWindow();
    /** Names `track` by what it is for something that runs later (an
        answer, a waiter): the function returned gives it back while it is
        one of the window's, null once it went. */
    std::function<TrackDoor*()> nameForLater(TrackDoor& track);
    /** The tool and Notes pills over the roll (empty while they are hidden). */
    juce::Rectangle<int> pillsOverRoll() const;
    TrackArea areaTracks { trackAreaWindow() }; ///< the tabs and what they decide
    MatchArea areaMatch { matchAreaWindow() };  ///< the step panel's Match step
    MatchArea::Window matchAreaWindow();
    HarmonyArea areaHarmonies { harmonyAreaWindow() }; ///< the voices in the step panel and on the roll
    HarmonyArea::Window harmonyAreaWindow();
    std::unique_ptr<Dialogs> dialogs;
    /** What the track area asks of the window. */
    TrackArea::Window trackAreaWindow();
    /** The two halves of switching tracks (the area keeps the views). */
    void leaveShownTrack(TrackArea::TrackView* saved);
    void arriveAtTrack(TrackDoor& target, TrackArea::TrackView* kept);
    void refreshFromAnalysis();
    /** The overview strip shows the shown result (its lowest and highest key). */
    void showResultInOverview();
    LaneMeasures laneMeasures; ///< what the lanes and the tone card draw: the shown take's traits, the profile
    RollViewState rollState;   ///< what the roll shows, as the strips under it follow it
    LaneStrip laneStrip { laneMeasures };
    ShortcutSheet keysSheet;
    settingsui::Gear gear;
    SheetCallbacks sheetCallbacks { [this]() -> TrackDoor& { return *shownTrack; }, laneMeasures,
                                    [this] { laneStrip.measuresChanged(); } }; ///< forgets the lanes' voice profile
    std::unique_ptr<SettingsSheet> settingsSheet;
    juce::TextButton keysButton { "?" };
    HelpCard helpCard;
    WindowTooltips tooltipWindow { this, 600 };
    LyricsPanel lyricsPanel;
    std::shared_ptr<const AnalysisResult> lanesResult; ///< the result the lanes and strips show
    std::shared_ptr<const RetunerTraits> lanesTraits;  ///< the traits the lanes took last
    std::shared_ptr<const Syllables> lanesSyllables;   ///< the words the panel shows
    std::shared_ptr<const TakePhoneLine> lanesPhones;  ///< the phone line the lanes took last
    int64_t lanesEditNumber = -1;                      ///< the edit request they were read at
    std::vector<LyricsPanel::Word> words;              ///< the words of the shown take
    juce::String lanesStatus;                          ///< the analysis status the words message was chosen by
    bool lanesShown = false;                           ///< refreshLanes ran once
    FindArea areaFind { { *this, words, rollView, lyricsPanel } }; ///< the find box over those words
    int sidePanelState = 1; ///< 0 none, 1 the step panel, 2 the words panel
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool gearOpen = false;
    EditorTimer pulse { timerParts() }; ///< the 60 Hz steps; last, so every member it lends is there

    // Scale and key.
    juce::Component::SafePointer<juce::Component> scaleEditorCallOut;

    // Keys and drops.
    KeysArea areaKeys { keysAreaWindow() }; ///< the key table and its answers
    KeysArea::Window keysAreaWindow();
    std::unique_ptr<SessionCommands> sessions;
    DropArea areaDrops { dropAreaWindow() }; ///< dropped and chosen audio
    DropArea::Window dropAreaWindow();

    FirstSize firstSize; ///< the window's size until a VST3 host has attached it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorvaneVorizEditor)
};
