#pragma once

// Audio that comes into the window: files dropped on it, the "Open audio"
// and "+ Add audio" choosers' answers, and the message a file it cannot read
// gets. In the app a take with work on it is replaced only by a second drop
// of the same file within a few seconds (the first one arms; "Open audio"
// arms through its button's own text); with a take already open, dropped
// files become tracks of their own. In a DAW the take is the track, so a drop
// only says where the file should go.
//
// The area decides what a drop does and keeps the armed drop; the window
// owns the buttons, the tab row and the dialogs, handed in as Window's.
//
// Threads: [[ message_thread ]] throughout.

#include "editor/Dialogs.h"
#include "plugin/TrackDoor.h"
#include "views/NoteView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class DropArea
{
public:
    /** What the drops read and whom they tell. */
    struct Window
    {
        juce::Component& component; ///< the window: a chooser answering after it closed does nothing
        TrackDoor& ownTrack;        ///< never changes
        std::function<TrackDoor&()> shownTrack;
        std::function<Dialogs&()> dialogs;
        NoteView& roll; ///< flashes what a drop did not do
        /** The open button's first click over work arms it; true when it
            was armed already (the click goes on to the chooser). */
        std::function<bool()> armOpenButton;
        /** The tab row takes in the tracks added and shows `added`. */
        std::function<void(TrackDoor* added)> showAddedTrack;
        /** Names a track by what it is for the chooser's answer (the
            window's TrackArea::NamedTrack); null once it went. */
        std::function<std::function<TrackDoor*()>(TrackDoor&)> nameTrack;
    };

    explicit DropArea(Window window);

    /** Some of `files` are audio the window can take. */
    static bool takesAny(const juce::StringArray& files);
    /** Files dropped on the window (or handed to it as if dropped). */
    void filesDropped(const juce::StringArray& files);
    /** "Can't open" and the file's name, with what it can read. */
    void showCantOpen(const juce::String& path);
    /** "Open audio": armed first when the shown track has work to lose, then
        the chooser; its answer goes to openAudioChosen while the track it
        was pressed for is still the one shown (the roll says so when not). */
    void openFile();
    /** "+ Add audio": the chooser for one or more files; its answer goes to
        addAudioChosen. */
    void addAudio();
    /** The "Audio to transcribe" chooser's answer (none: cancelled). */
    void openAudioChosen(const juce::File& file);
    /** The "Audio to add as a track" chooser's answer, as a drop of them. */
    void addAudioChosen(const juce::Array<juce::File>& files);

private:
    Window window;
    std::optional<uint32_t> armedAt; ///< a drop held back because it would replace work (the track's clock, ms)
    juce::String armedPath;          ///< the file of that drop

    JUCE_DECLARE_NON_COPYABLE(DropArea)
};
