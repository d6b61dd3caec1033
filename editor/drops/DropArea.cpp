/*
 * Decides what becomes of audio files handed to the window, whether dropped or picked in a
 * chooser. Drops and added files share one loop, which loads a file into the shown track or, once
 * the window's own track holds audio, opens it as a further track. Replacing work by a drop takes
 * two steps: the first drop is only remembered, with its time and path, and a timely repeat goes
 * through. Choosers answer later, so their callbacks check that the window still exists.
 */
#include "editor/drops/DropArea.h"

#include "base/Folders.h"

#include <algorithm>

namespace audiodrops
{
namespace
{
const juce::String droppableExtensions = "wav;aif;aiff;flac;mp3;m4a;caf;ogg";
const juce::String choosableAudioPatterns = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.caf";
constexpr uint32_t dropArmMillis = 4000;

bool isDroppableAudio(const juce::String& path)
{
    return juce::File::createFileWithoutCheckingPath(path).hasFileExtension(droppableExtensions);
}

/** Work that replacing the track's take would throw away. */
bool hasWorkToReplace(TrackDoor& track)
{
    // A history of a single entry does not count as work; two or more do.
    if (!track.leadEdits().empty() || !track.harmonyVoices().empty() || track.editHistory().size() >= 2)
        return true;
    const auto r = track.currentResult();
    // Sung starts count only when there is one for each note; a result without notes is ruled out
    // first, since 0 would equal 0.
    if (r != nullptr && (r->notesEdited || (!r->notes.empty() && r->sungStarts.size() == r->notes.size())))
        return true;
    return track.keepsNewerState();
}
} // namespace
} // namespace audiodrops

DropArea::DropArea(Window w) : window(std::move(w)) {}

bool DropArea::takesAny(const juce::StringArray& files)
{
    return std::any_of(files.begin(), files.end(), audiodrops::isDroppableAudio);
}

void DropArea::filesDropped(const juce::StringArray& files)
{
    auto& own = window.ownTrack;
    auto& shown = window.shownTrack();
    const auto dragsFolder = dragFolder().folder;
    TrackDoor* lastAdded = nullptr;
    for (const auto& path : files)
    {
        if (!audiodrops::isDroppableAudio(path))
            continue;
        const auto file = juce::File::createFileWithoutCheckingPath(path);
        // Loading a file from the drags folder would replace the take with something dragged out
        // of it. Only this file is skipped; the rest of the drop goes on.
        if (file.isAChildOf(dragsFolder))
        {
            window.roll.flash("Dropped back on itself: nothing replaced");
            continue;
        }
        if (!shown.isFileMode())
        {
            window.roll.flash("In a DAW the take is the track: put the file on this track in the DAW (or open it in "
                              "the Sorvane Voriz app)");
            break;
        }
        // Read again for each file, since a load earlier in this loop may have given the own track
        // its audio.
        const bool ownHasTake = own.takeSeconds() > 0.0;
        if (!ownHasTake && audiodrops::hasWorkToReplace(shown))
        {
            const uint32_t now = own.clockMillis();
            // Unsigned subtraction stays right when the clock wraps: armed at 4294967000 and
            // dropped again at 704 gives 1000 ms, still within the 4000.
            if (!armedAt.has_value() || now - *armedAt > audiodrops::dropArmMillis || path != armedPath)
            {
                armedAt = now;
                armedPath = path;
                window.roll.flash("Drop it again to replace this take: its edits, harmonies and note fixes go");
                break;
            }
            // Disarmed once used, so the next replacement has to be confirmed again.
            armedAt.reset();
        }
        if (ownHasTake)
        {
            if (auto* added = own.openFileTrack(file, nullptr); added != nullptr)
                lastAdded = added;
            else
                showCantOpen(path);
        }
        else if (!shown.loadAudioFile(file))
        {
            showCantOpen(path);
        }
    }
    // Called once after the loop, so a drop of several files shows only the last track added.
    if (lastAdded != nullptr)
        window.showAddedTrack(lastAdded);
}

void DropArea::showCantOpen(const juce::String& path)
{
    window.dialogs().tell("Can't open " + juce::File::createFileWithoutCheckingPath(path).getFileName(),
                          "It has no audio in it, or it is in a format Sorvane can't read. Try a wav, aiff, flac, "
                          "mp3 or m4a with sound in it.",
                          false);
}

void DropArea::openFile()
{
    // Over work to lose the first click only arms the button (the timer shows
    // the armed text and lets it run out); the second, within the arm, opens.
    if (audiodrops::hasWorkToReplace(window.shownTrack()) && !window.armOpenButton())
        return;
    juce::Component::SafePointer<juce::Component> alive(&window.component);
    // The take opened replaces the work of the track the user pressed Open
    // over (armed for it): not that of another track shown by the answer.
    std::function<TrackDoor*()> pressedFor;
    if (window.nameTrack)
        pressedFor = window.nameTrack(window.shownTrack());
    window.dialogs().choose(Dialogs::Choose::fileToOpen, "Audio to transcribe", {},
                            audiodrops::choosableAudioPatterns, [this, alive, pressedFor](const juce::File& f) {
                                if (alive == nullptr || f == juce::File())
                                    return;
                                // The track is looked up when the answer comes; one that has gone
                                // gives null, which matches no shown track. Without nameTrack
                                // there is no such check.
                                if (pressedFor && pressedFor() != &window.shownTrack())
                                    return window.roll.flash("Not opened: the track it was chosen for is no longer "
                                                             "the one shown");
                                openAudioChosen(f);
                            });
}

void DropArea::addAudio()
{
    juce::Component::SafePointer<juce::Component> alive(&window.component);
    window.dialogs().chooseFiles("Audio to add as a track", audiodrops::choosableAudioPatterns,
                                 [this, alive](const juce::Array<juce::File>& files) {
                                     if (alive != nullptr)
                                         addAudioChosen(files);
                                 });
}

void DropArea::openAudioChosen(const juce::File& file)
{
    if (file == juce::File() || !file.existsAsFile())
        return;
    if (!window.shownTrack().loadAudioFile(file))
        showCantOpen(file.getFullPathName());
}

void DropArea::addAudioChosen(const juce::Array<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& f : files)
        if (f != juce::File())
            paths.add(f.getFullPathName());
    // Goes through the drop path, so chosen files meet the same checks and arming.
    if (!paths.isEmpty())
        filesDropped(paths);
}
