// The window's keys handed to its key area (and the commands they answer
// with), audio dropped on it or chosen with "Open audio" and "+ Add audio",
// the answer to the offer to mute the harmonies dragged out.
// Everything here runs on the message thread.

#include "base/Folders.h"
#include "editor/SorvaneVorizEditor.h"

#include <algorithm>

namespace editorkeys
{
namespace
{
const juce::String audioExtensions = "wav;aif;aiff;flac;mp3;m4a;caf;ogg";
const juce::String audioPatterns = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.caf";
constexpr uint32_t dropArmMillis = 4000;

bool isAudioPath(const juce::String& path)
{
    return juce::File::createFileWithoutCheckingPath(path).hasFileExtension(audioExtensions);
}

/** Work that replacing the track's take would throw away. */
bool hasWorkToLose(TrackDoor& track)
{
    if (!track.leadEdits().empty() || !track.harmonyVoices().empty() || track.editHistory().size() >= 2)
        return true;
    const auto r = track.currentResult();
    if (r != nullptr && (r->notesEdited || (!r->notes.empty() && r->sungStarts.size() == r->notes.size())))
        return true;
    return track.keepsNewerState();
}
} // namespace
} // namespace editorkeys

using namespace editorkeys;

//==============================================================================
// Keys

bool SorvaneVorizEditor::keyPressed(const juce::KeyPress& key)
{
    return areaKeys.keyPressed(key);
}

KeysArea::Window SorvaneVorizEditor::keysAreaWindow()
{
    KeysArea::Window w { .ownTrack = ownTrack,
                         .shownTrack = [this]() -> TrackDoor& { return *shownTrack; },
                         .roll = rollView,
                         .edits = editModel };
    w.settingsVisible = [this] { return settingsSheet != nullptr && settingsSheet->isVisible(); };
    w.keysVisible = [this] { return keysSheet.isVisible(); };
    w.hideSettings = [this] { closeSettings(); };
    w.toggleSettings = [this] { toggleSettings(); };
    w.saveSession = [this](bool saveAs) { saveSession(saveAs); };
    w.openSession = [this] { openSession(); };
    w.hideKeys = [this] { hideShortcutSheet(); };
    w.showKeys = [this] { showShortcutSheet(); };
    w.showStep = [this](int step) {
        showEditPanel();
        stepPanel.setStep(step);
    };
    w.setFollowPlayhead = [this](bool on) { followPlayheadChanged(on); };
    w.togglePlayback = [this] { togglePlay(); };
    return w;
}

void SorvaneVorizEditor::showEditPanel()
{
    setSidePanel(1, false);
}

SessionCommands& SorvaneVorizEditor::sessionCommands()
{
    if (sessions == nullptr)
    {
        sessions = std::make_unique<SessionCommands>(ownTrack, *dialogs);
        sessions->showOwnTrack = [this] { areaTracks.showTrack(nullptr); };
        sessions->tracksChanged = [this] {
            areaTracks.refreshTrackTabs();
            areaTracks.refreshNotesBehind();
            refreshFromAnalysis();
            feedRoll();
            repaint();
        };
    }
    return *sessions;
}

void SorvaneVorizEditor::saveSession(bool saveAs)
{
    if (ownTrack.isFileMode())
        sessionCommands().saveSession(saveAs);
}

void SorvaneVorizEditor::openSession()
{
    if (ownTrack.isFileMode())
        sessionCommands().openSession();
}

void SorvaneVorizEditor::seekPlayback(double seconds)
{
    (shownTrack->isAddedFileTrack() ? ownTrack : *shownTrack).seekTo(seconds);
}

void SorvaneVorizEditor::seekShownTrack(double seconds)
{
    shownTrack->seekTo(seconds);
}

void SorvaneVorizEditor::setLoop(double startSeconds, double endSeconds, bool on)
{
    (shownTrack->isAddedFileTrack() ? ownTrack : *shownTrack).setLoop(on, startSeconds, endSeconds);
}

//==============================================================================
// Dropped and chosen audio

bool SorvaneVorizEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    return std::any_of(files.begin(), files.end(), isAudioPath);
}

void SorvaneVorizEditor::filesDropped(const juce::StringArray& files, int, int)
{
    const auto dragsFolder = dragFolder().folder;
    TrackDoor* lastAdded = nullptr;
    for (const auto& path : files)
    {
        if (!isAudioPath(path))
            continue;
        const auto file = juce::File::createFileWithoutCheckingPath(path);
        if (file.isAChildOf(dragsFolder))
        {
            rollView.flash("Dropped back on itself: nothing replaced");
            continue;
        }
        if (!shownTrack->isFileMode())
        {
            rollView.flash("In a DAW the take is the track: put the file on this track in the DAW (or open it in "
                           "the Sorvane Voriz app)");
            break;
        }
        const bool ownHasTake = ownTrack.takeSeconds() > 0.0;
        if (!ownHasTake && hasWorkToLose(*shownTrack))
        {
            const uint32_t now = ownTrack.clockMillis();
            if (!dropArmedAt.has_value() || now - *dropArmedAt > dropArmMillis || path != dropArmedPath)
            {
                dropArmedAt = now;
                dropArmedPath = path;
                rollView.flash("Drop it again to replace this take: its edits, harmonies and note fixes go");
                break;
            }
            dropArmedAt.reset();
        }
        if (ownHasTake)
        {
            if (auto* added = ownTrack.openFileTrack(file, nullptr); added != nullptr)
                lastAdded = added;
            else
                showCantOpen(path);
        }
        else if (!shownTrack->loadAudioFile(file))
        {
            showCantOpen(path);
        }
    }
    if (lastAdded != nullptr)
    {
        areaTracks.refreshTrackTabs();
        areaTracks.showTrack(lastAdded);
    }
}

void SorvaneVorizEditor::showCantOpen(const juce::String& path)
{
    dialogs->tell("Can't open " + juce::File::createFileWithoutCheckingPath(path).getFileName(),
                  "It has no audio in it, or it is in a format Sorvane can't read. Try a wav, aiff, flac, mp3 or "
                  "m4a with sound in it.",
                  false);
}

void SorvaneVorizEditor::openFile()
{
    // Over work to lose the first click only arms the button (the timer shows
    // the armed text and lets it run out); the second, within the arm, opens.
    if (hasWorkToLose(*shownTrack) && !pulse.armOpenButton())
        return;
    juce::Component::SafePointer<SorvaneVorizEditor> self(this);
    dialogs->choose(Dialogs::Choose::fileToOpen, "Audio to transcribe", {}, audioPatterns, [self](const juce::File& f) {
        if (self != nullptr)
            self->openAudioChosen(f);
    });
}

void SorvaneVorizEditor::addAudio()
{
    juce::Component::SafePointer<SorvaneVorizEditor> self(this);
    dialogs->chooseFiles("Audio to add as a track", audioPatterns, [self](const juce::Array<juce::File>& files) {
        if (self != nullptr)
            self->addAudioChosen(files);
    });
}

void SorvaneVorizEditor::openAudioChosen(const juce::File& file)
{
    if (file == juce::File() || !file.existsAsFile())
        return;
    if (!shownTrack->loadAudioFile(file))
        showCantOpen(file.getFullPathName());
}

void SorvaneVorizEditor::addAudioChosen(const juce::Array<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& f : files)
        if (f != juce::File())
            paths.add(f.getFullPathName());
    if (!paths.isEmpty())
        filesDropped(paths, 0, 0);
}

void SorvaneVorizEditor::muteHarmoniesAnswered(int answer)
{
    if (answer != 1 || shownEditTrack == nullptr)
        return;
    auto voices = shownTrack->harmonyVoices();
    if (voices.empty())
        return;
    for (auto& v : voices)
        v.mute = true;
    shownTrack->setVoices(std::move(voices));
    if (editModel.refreshHarmonies)
        editModel.refreshHarmonies();
    // One step for all of them, so one undo brings every voice back.
    editModel.pushUndo(
        *shownEditTrack,
        UndoStep {
            editModel.shownResult(), editModel.shownSyllables(), editModel.edits(), editModel.selection(), {}, -1 });
    repaint();
}
