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
// The track is read once, at the tick's start, into one TickSnapshot that
// every step is handed; no step asks the track again.
//
// The timer is no part of the window: the window lends it, by name, the
// widgets whose following is still the timer's (Parts) and the calls that
// are the window's own or another area's (the hooks in Parts). It writes no
// member of the window; what the header shows (its status text, the
// transcription's progress, the warning notice, the chips) is the header
// area's, which follows the snapshot in its own step.
//
// It also takes the shown track's transcription into the window
// (refreshFromAnalysis): the texts and words the panels draw from, the
// layout that depends on whether there are notes.
//
// Threads: [[ message_thread ]] throughout.

#include "editor/AnalysisRefresh.h"
#include "editor/StatusTexts.h"
#include "editor/TickSnapshot.h"
#include "plugin/TrackDoor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CaptureButton;
class EditModel;
class MixSlider;
class NoteView;
class PlayButton;

class EditorTimer
{
public:
    /** What the window lends the timer: the widgets it follows and the
        window's own steps it calls, in tick order where they are steps. */
    struct Parts
    {
        juce::Component& window;
        TrackDoor& ownTrack;
        std::function<TrackDoor&()> shownTrack;
        NoteView& roll;
        EditModel& edits;
        juce::TextButton& openButton;
        juce::TextButton& transcribeButton;
        juce::TextButton& addButton;
        juce::TextButton& editedButton;
        juce::TextButton& originalButton;
        PlayButton& playButton;
        CaptureButton& captureButton;
        MixSlider& mixSlider;

        std::function<void()> layout; ///< the window lays itself out again
        std::function<void(const TickSnapshot&)> followHarmonies;
        std::function<void()> followStepPanel;
        std::function<void()> refreshForSelection;
        std::function<void()> followScale;
        std::function<void()> followBarGrid;
        /** Another track's transcription changed: the window takes it in. */
        std::function<void()> takeOtherAnalysis;
        /** The tab row stands for fewer or more tracks than the window has. */
        std::function<bool()> tabsOutOfDate;
        std::function<void()> followTracks; ///< the tabs and the notes behind
        std::function<void()> keepSoloSilence;
        std::function<void(const TickSnapshot&)> followStrips;
        std::function<void()> refreshEditPanel; ///< the panel's texts that follow the result
        std::function<bool()> overviewShown;
        /** The find box says why it finds nothing (`missing`: the word
            model's missing line; empty when there is one). */
        std::function<void(const juce::String& missing)> showWordModel;
        /** The header's follow step (the chips, the notice, the status text
            and the progress). */
        std::function<void(const TickSnapshot&)> followHeader;
        /** The header takes the transcription in: `read` with the status
            just taken, and whether it has notes. */
        std::function<void(const TrackDoor::WindowReadings& read, bool fileMode, bool notes)> headerTakesAnalysis;
    };

    explicit EditorTimer(Parts parts);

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

    /** Brings the roll up to the shown track as `now` read it: `current` is
        the track's transcription (the roll shows the lead's adopted one when
        there is one), `syllables` its words; the edits are taken again when
        `allEdits`, else only for another take or a new edit request. A take
        new to the roll's view (fitsNewTake of the take that view was of,
        `viewOf`) is fitted into view; true when it was.
        [[ message_thread ]] */
    bool feedRoll(const TickSnapshot& now, const std::shared_ptr<const AnalysisResult>& current,
                  const std::shared_ptr<const Syllables>& syllables, bool allEdits, const AnalysisResult* viewOf);
    /** Right after the window switched tracks: the roll takes the shown
        track's `current` transcription and `syllables` (read by the caller
        under their locks), and the ticks' reading of the track left gives
        way to them, so a tick whose locks are held never hands the roll the
        other track's take again. The roll's view is `viewOf`'s, the take
        the track had when the window left it (null: none, or a track not
        shown before): a take new to it is fitted, and true is returned; the
        caller sets the kept view back otherwise. [[ message_thread ]] */
    bool feedSwitchedTrack(const std::shared_ptr<const AnalysisResult>& current,
                           const std::shared_ptr<const Syllables>& syllables, const AnalysisResult* viewOf);
    /** The shown track read now (outside a tick), the window readings kept
        from the last tick when their locks are held. [[ message_thread ]] */
    const TickSnapshot& readNow();

    /** The roll's render notice while `notes` edited notes wait for the
        render ("Singing 3 notes… 40%"). */
    static juce::String singingText(int notes, double renderProgress);

    /** The host the texts are written for (tests set another). */
    HostFacts host = HostFacts::current();

    /** Every repaint the timer asks for, with the component and its area
        (tests count them). */
    std::function<void(juce::Component&, juce::Rectangle<int>)> onRepaint;
    /** Repaints `area` of `c` (an empty area: nothing), told to onRepaint;
        the areas' follow steps repaint through it too. */
    void repaint(juce::Component& c, juce::Rectangle<int> area);
    /** Repaints the window's header band. */
    void repaintHeader();

    //==============================================================================
    // What the window shows, as last brought up to its track.

    const PlaceholderTexts& placeholder() const { return placeholderLines; }
    const std::vector<juce::String>& doubts() const { return noteDoubtTexts; }
    const std::vector<MatchedWord>& words() const { return matchedWords; }
    const juce::String& wordsMessage() const { return wordsPanelText; }
    /** How to add the missing word model; empty when there is one. */
    const juce::String& missingWordModel() const { return wordModelLine; }
    const TrackDoor::WindowReadings& readings() const { return snap.read; }
    double capturedSeconds() const;

private:
    // The steps, in their order.
    void refreshHarmonies(const TickSnapshot& s);   // harmony widgets follow the voices (the harmonies' work)
    void countFastTicks();                          // the tabs twice a second (the tabs' work)
    void followOpenButton(const TickSnapshot& s);   // its text, and the arm running out
    void showOpenButtonText(const TickSnapshot& s); // the text for the arm and the take as last read
    void takeFocusOnce();                           // the keys work from the first show
    void setWindowLimits();                         // a stand-alone host window's resize limits
    void followPlayhead(const TickSnapshot& s);     // the roll's playhead and follow scrolling (the roll's work)
    void followPlaceholder(const TickSnapshot& s);  // the roll's lines while it has no notes
    void followLoopRange(const TickSnapshot& s);    // the roll's loop (the roll's work)
    void followResult(const TickSnapshot& s);       // a result the track adopted, the history, the edits made elsewhere
    void followRender(const TickSnapshot& s);       // the roll's rendered line and singing notes (the roll's work)
    void followStepPanel();                         // the tool picker and the step panel (the panel's work)
    void followScale();                             // the roll's scale (the roll's work)
    void followCompareButtons(const TickSnapshot& s); // "Edited" / "Original" enabled and the one on
    void followLiveLine();                            // the roll's live line (the roll's work)
    void followWordsPanel();                          // the word under the playhead (the words panel's work)
    void followBarGrid(const TickSnapshot& s);        // the roll's bar grid and follow flag (the roll's work)
    void followOtherAnalysis(const TickSnapshot& s);  // another track's transcription (the own one calls in)
    void countSlowTicks(const TickSnapshot& s);       // the tabs and the notes behind (the tabs' work)
    void followStrips(const TickSnapshot& s);         // overview, spectrum, lanes, traits, phones (the strips' work)
    void followHeaderWidgets(const TickSnapshot& s);  // play, capture, mix (the bottom row's widgets)
    void followHeader(const TickSnapshot& s);         // chips, notice, status text, progress (the header's work)
    void followProgress(const TickSnapshot& s);       // the roll's card while the notes are being found

    TrackDoor& track() const;

    Parts parts;

    TickSnapshot snap; ///< the last tick's reading (its window readings: the last complete one)

    int32_t fastTicks = 0, slowTicks = 0;
    uint32_t openArmedAt = 0; ///< the track clock's time of the first click; 0 = not armed
    bool focusTaken = false;
    bool limitsSet = false;

    PlaceholderTexts placeholderLines;
    std::shared_ptr<const AnalysisResult> anchorsResult; ///< the result timing moved was judged for
    bool timingMoved = false;

    int64_t rollEditsSeen = -1;
    double playheadShown = -1.0;    ///< the roll's playhead as the follow step last saw it
    bool playingShown = false;      ///< and whether playback ran
    TrackDoor::LoopRange loopShown; ///< the transport owner's loop last given to the roll
    bool loopKnown = false;
    int32_t pendingNotes = 0;    ///< the note count behind the last singing text
    int32_t singingRepaints = 0; ///< ticks while notes are pending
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
