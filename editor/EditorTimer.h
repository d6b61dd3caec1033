#pragma once

// The window's pulse. The window is never called from the audio thread, the
// analysis or the renders; 60 times a second it reads its shown track
// through the door, compares what it read with what it showed last and
// pushes only the differences into the widgets. So a tick where nothing
// changed must cost next to nothing: every step compares a few values,
// pointers or texts and returns, nothing is repainted, and nothing waits on
// a lock (the door's readings skip a tick rather than wait behind the
// analysis publishing or a host saving).
//
// The steps run in one fixed order (tick()). Each is one method here, named
// after what it follows; a step whose widget is not in the window yet is
// there, empty, for the widget's own work to fill. Every repaint the timer
// asks for goes through repaint() so that tests can count them.
//
// It also takes the shown track's transcription into the window
// (refreshFromAnalysis): the texts and words the panels draw from, the
// layout that depends on whether there are notes.
//
// Threads: [[ message_thread ]] throughout.

#include "editor/AnalysisRefresh.h"
#include "editor/StatusTexts.h"
#include "plugin/TrackDoor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class SorvaneVorizEditor;

class EditorTimer
{
public:
    explicit EditorTimer(SorvaneVorizEditor& window);

    /** One tick: every step in order. [[ message_thread ]] */
    void tick();

    /** Takes the shown track's current transcription, syllables and status
        into the window. [[ message_thread ]] */
    void refreshFromAnalysis();

    /** The open button's first click arms it (now, by the track's clock)
        and shows the armed text at once; true when it was armed already
        (the click replaces the audio).
        [[ message_thread ]] */
    bool armOpenButton();

    /** Places the warning notice over the roll (the window's layout calls
        it). [[ message_thread ]] */
    void placeNotice();

    /** Brings the roll up to the shown track: `current` is the track's
        transcription (the roll shows the lead's adopted one when there is
        one), `syllables` its words; the edits are taken again when
        `allEdits`, else only for another take or a new edit request.
        [[ message_thread ]] */
    void feedRoll(const std::shared_ptr<const AnalysisResult>& current,
                  const std::shared_ptr<const Syllables>& syllables, bool allEdits);

    /** The roll's render notice while `notes` edited notes wait for the
        render ("Singing 3 notes… 40%"). */
    static juce::String singingText(int notes, double renderProgress);

    /** The host the texts are written for (tests set another). */
    HostFacts host = HostFacts::current();

    /** Every repaint the timer asks for, with the component and its area
        (tests count them). */
    std::function<void(juce::Component&, juce::Rectangle<int>)> onRepaint;

    //==============================================================================
    // What the window shows, as last brought up to its track.

    const juce::String& statusText() const;
    const PlaceholderTexts& placeholder() const { return placeholderLines; }
    WarningKind warning() const { return warningShown; }
    const WarningTexts& warningTexts() const { return warningLines; }
    const std::vector<juce::String>& doubts() const { return noteDoubtTexts; }
    const std::vector<MatchedWord>& words() const { return matchedWords; }
    const juce::String& wordsMessage() const { return wordsPanelText; }
    /** How to add the missing word model; empty when there is one. */
    const juce::String& missingWordModel() const { return wordModelLine; }
    const TrackDoor::WindowReadings& readings() const { return read; }
    double capturedSeconds() const;
    bool renderReady() const { return renderReadyShown; }

private:
    // The steps, in their order.
    void refreshHarmonies();     // harmony widgets follow the voices (the harmonies' work)
    void countFastTicks();       // the tabs twice a second (the tabs' work)
    void followOpenButton();     // its text, and the arm running out
    void showOpenButtonText();   // the text for the arm and the take as last read
    void takeFocusOnce();        // the keys work from the first show
    void setWindowLimits();      // a stand-alone host window's resize limits
    void followPlayhead();       // the roll's playhead and follow scrolling (the roll's work)
    void followPlaceholder();    // the roll's lines while it has no notes
    void followLoopRange();      // the roll's loop (the roll's work)
    void followResult();         // a result the track adopted, the history, the edits made elsewhere
    void followRender();         // the roll's rendered line and singing notes (the roll's work)
    void followStepPanel();      // the tool picker and the step panel (the panel's work)
    void followScale();          // the roll's scale (the roll's work)
    void followCompareButtons(); // "Edited" / "Original" enabled and the one on
    void followRenderReady();    // the audio chip (the header widgets' work)
    void followLiveLine();       // the roll's live line (the roll's work)
    void followWordsPanel();     // the word under the playhead (the words panel's work)
    void followBarGrid();        // the roll's bar grid and follow flag (the roll's work)
    void followOtherAnalysis();  // another track's transcription (the own one calls in)
    void countSlowTicks();       // the tabs and the notes behind (the tabs' work)
    void followWarning();        // the warning notice's kind
    void followStrips();         // overview, spectrum, lanes, traits, phones (the strips' work)
    void followHeaderWidgets();  // play, capture, mix (the header widgets' work)
    void followOutputRoute();    // the header's text when the route changes
    void followProgress();       // the transcription's progress in the header

    void showWarning();
    void showStatusText(const juce::String& text);
    void repaint(juce::Component& c, juce::Rectangle<int> area);
    void repaintHeader();
    TrackDoor& track() const;

    SorvaneVorizEditor& window;

    TrackDoor::WindowReadings read; ///< the last complete reading
    bool haveReading = false;

    int32_t fastTicks = 0, slowTicks = 0;
    uint32_t openArmedAt = 0; ///< the track clock's time of the first click; 0 = not armed
    bool focusTaken = false;
    bool limitsSet = false;

    PlaceholderTexts placeholderLines;
    WarningKind warningShown = WarningKind::none;
    bool warningWarped = false; ///< the texts were chosen for a warped link clip
    WarningTexts warningLines;
    bool routeFlag = false;
    bool progressBusy = false;
    double progressNotes = 0.0, progressWords = -1.0;
    std::shared_ptr<const AnalysisResult> anchorsResult; ///< the result timing moved was judged for
    bool timingMoved = false;
    bool renderReadyShown = false, renderReadyKnown = false;

    int64_t rollEditsSeen = -1;
    double playheadShown = -1.0;    ///< the roll's playhead as the follow step last saw it
    bool playingShown = false;      ///< and whether playback ran
    TrackDoor::LoopRange loopShown; ///< the transport owner's loop last given to the roll
    bool loopKnown = false;
    int32_t pendingNotes = 0;    ///< the note count behind the last singing text
    int32_t singingRepaints = 0; ///< ticks while notes are pending
    bool readThisTick = false;   ///< this tick's reading found the track's locks free
    bool tabsDue = false;        ///< the tabs' refresh waits for a tick that read the track
    // What refreshFromAnalysis last took from the shown track.
    std::shared_ptr<const AnalysisResult> polledResult;
    std::shared_ptr<const Syllables> shownSyllables;
    juce::String shownStatus;
    std::vector<juce::String> noteDoubtTexts;
    std::vector<MatchedWord> matchedWords;
    juce::String wordsPanelText;
    juce::String wordModelLine;
};
