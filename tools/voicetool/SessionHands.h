#pragma once

// A user's hands on the window, for the session walk (voicetool session and
// the session tests): every action goes through the window's own components
// (mouse events on the roll, keys through the roll's key handling, values
// typed into the step panel's rows, clicks on its buttons, menu choices by
// their item ids, the export chips' commands answered by a scripted file
// chooser). The hands never call the track's door to edit; they read it only
// to wait for the renders.
#include "editor/Dialogs.h"
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace voicetool
{
/** Answers every file chooser with the file or folder set before, says yes
    to every question and keeps what it was told. */
class AnsweringDialogs : public Dialogs
{
public:
    juce::File next;
    juce::StringArray told;

    void tell(const juce::String& title, const juce::String& message, bool) override;
    void ask(const juce::String&, const juce::String&, const juce::StringArray&,
             std::function<void(int)> answer) override;
    void choose(Choose, const juce::String&, const juce::File&, const juce::String&,
                std::function<void(const juce::File&)> chosen) override;
};

/** Runs the message loop until `done` holds (at most about three minutes:
    a loaded machine renders slowly; the loop never sleeps longer than 5 ms). */
bool pumpUntil(const std::function<bool()>& done);

class SessionHands
{
public:
    SessionHands(SorvaneVorizEditor& window, SorvaneVorizProcessor& processor);
    ~SessionHands();

    /** The take transcribed, shown by the window and its edits sung. */
    bool waitUntilRendered();
    /** The lead's render and every harmony's render sing the current edits. */
    bool waitUntilEditsSung();

    /** Every note corrected onto the take's key: the scale menu's "The
        take's key", Ctrl+A on the roll, Correction typed as 100 % in the
        Pitch step. */
    void correctEveryNoteToTheScale();
    /** Note `note` clicked, then dragged `semitones` up with Alt held (free
        of the scale). */
    void dragNote(int note, int semitones);
    /** The pointer over the middle of note `note`, then S: split there. */
    void splitNote(int note);
    /** A click on note `note` on the roll (it alone selected). */
    void clickNote(int note);
    /** The Pitch step's Hard tune clicked for the selection. */
    void clickHardTune();
    /** The Speed row typed (ms) for the selection. */
    void typeSpeed(double ms);
    /** The Vibrato row typed (%) for the selection. */
    void typeVibrato(double percent);
    /** Every note selected, then the add menu of the Harmony step, its
        interval choice `steps`. */
    void addHarmony(int steps);
    void clickUndo();
    void clickRedo();

    /** The audio chip's menu: the drag mode (`mode`: dragSinging,
        dragHarmoniesMixed or dragEachAlone), then Save; the chooser answers
        `target` (a file, or a folder for each harmony alone). True once the
        save wrote (a file there, or a folder with files). */
    bool exportAudio(ExportAction mode, const juce::File& target);
    /** The notes chip's "Save as MIDI file…" into `target`. */
    bool exportMidi(const juce::File& target);

    /** The app's Save session as… (Ctrl+Shift+S on the window) into
        `target`; true once the file is there. */
    bool saveSession(const juce::File& target);
    /** The app's Open session… (Ctrl+Shift+O) of `file`; true once its
        take is open. */
    bool openSession(const juce::File& file);

    AnsweringDialogs& dialogs() { return *scripted; }

private:
    /** Note `note` large in the middle of the roll, so the mouse can reach it. */
    void focusNote(int note);
    juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, int mods,
                             bool dragged) const;
    void settle();
    /** A press at the path's first point, a drag through the others and the
        release at the last, with `mods` held (one point: a click). */
    void stroke(juce::Component& c, std::vector<juce::Point<float>> path, int mods);

    SorvaneVorizEditor& w;
    SorvaneVorizProcessor& p;
    AnsweringDialogs* scripted = nullptr; ///< owned by the window
    juce::int64 lastEvent = 0; ///< the time of the last mouse event sent through the peer
};
} // namespace voicetool
