/*
 * Turns a track's singing, harmonies and notes into files, either saved through a chooser or
 * written into the drag folder. An audio save passes through three stages: the command names the
 * track and its take, the chooser's answer checks that name and settles the target, and a waiter
 * writes once the render is ready, checking the name again as it goes. The notes need no render,
 * so MIDI saves write straight from the chooser's answer. Drags run to their end within the call
 * and hand back an empty result when nothing could be written. Deferred answers share one alive
 * flag with the commands and test it before touching any member.
 */
#include "editor/header/ExportCommands.h"

#include "base/Settings.h"

#include <algorithm>

namespace
{
// Begins the names that saves suggest and the harmony files' prefix; dragged files take theirs
// from dragPrefix instead.
const juce::String product = "Sorvane Voriz - ";

/** The stem of the track's file names: its take's name, else `fallback`. */
juce::String stemOf(const std::shared_ptr<const AnalysisResult>& result, const juce::String& fallback)
{
    // The name is decoded as UTF-8 explicitly, because juce::String's plain char constructor
    // expects ASCII and would garble accented names.
    return takeFileStem(result != nullptr ? juce::String::fromUTF8(result->name.c_str()) : juce::String(), fallback);
}
} // namespace

ExportCommands::ExportCommands(Dialogs& dialogsToUse, const Clock& clockToUse)
    : dialogs(dialogsToUse), clock(clockToUse)
{
    startWaiter = [this](ExportWaiter::Calls calls) { ExportWaiter::launch(clock, std::move(calls)); };
}

// Callbacks hold their own copy of the shared pointer, so the flag outlives this object and a late
// answer can still read it. It must be cleared here, since those callbacks also hold a raw this.
ExportCommands::~ExportCommands()
{
    *alive = false;
}

juce::File ExportCommands::startFolder() const
{
    // An empty File is no directory, so this one test covers both the time before the first save
    // and a folder deleted since.
    if (lastFolder.isDirectory())
        return lastFolder;
    if (const auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory); desktop.isDirectory())
        return desktop;
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::File ExportCommands::usableDragFolder()
{
    // Kept in a local, so that the fitness test, the folder returned and the failure text all come
    // from the same answer.
    const auto drags = dragFolder();
    if (drags.usable())
        return drags.folder;
    // Never written into: whoever could plant that link or open that folder
    // could redirect our file or swap what the DAW picks up.
    if (flash)
        flash("Nothing to drag: " + drags.failure + ", so no file is written there");
    // Callers recognise the refusal by comparing with an empty File, and stop without a message of
    // their own.
    return {};
}

ExportCommands::Named ExportCommands::named(TrackDoor& track, const std::shared_ptr<const AnalysisResult>& take,
                                           bool lead) const
{
    // Without nameTrack the track function stays empty, which still() reads as a removed track.
    Named n;
    if (nameTrack)
        n.track = nameTrack(track);
    // An id of 0 means either no take or one without a number; the pointer kept below tells the
    // two apart.
    n.take = take != nullptr ? take->id : 0;
    if (take != nullptr && take->id == 0)
        n.unnumbered = take;
    n.lead = lead;
    return n;
}

// Checks the track first and the take second, and fills in why only when it returns null. Callers
// run it again after each wait instead of keeping the pointer it returned.
TrackDoor* ExportCommands::still(const Named& n, juce::String& why) const
{
    auto* track = n.track ? n.track() : nullptr;
    if (track == nullptr)
    {
        why = "its track was removed meanwhile";
        return nullptr;
    }
    // The own track takes the next track's take when it is removed, and a
    // take opened or transcribed anew is another transcription: the file
    // was named for the take the user saw. (An edit keeps the id.)
    const auto current = track->currentResult();
    const auto lead = track->leadResult();
    // A numbered take matches by id, so an edited copy still counts as the same one. An unnumbered
    // take matches only as the very same object.
    const auto same = [&n](const std::shared_ptr<const AnalysisResult>& r) {
        return r != nullptr && (n.take != 0 ? r->id == n.take : r == n.unnumbered);
    };
    // An audio save needs the lead's take to match, and the current one too unless there is none.
    // Named for take 7, it holds with lead 7 and current 7 or null, but not with lead 7 and
    // current 9. A MIDI save looks at the current take alone.
    const bool held = (n.take != 0 || n.unnumbered != nullptr) &&
                      (n.lead ? same(lead) && (current == nullptr || same(current)) : same(current));
    if (!held)
    {
        why = "its track holds another take or transcription now";
        return nullptr;
    }
    return track;
}

void ExportCommands::exportAudio(TrackDoor& track, const DragMode& mode)
{
    // Audio is named after the lead's result, the take the render is made from, while the MIDI
    // save goes by the current one.
    const auto result = track.leadResult();
    if (result == nullptr)
        return;
    const auto name = stemOf(result, "take");
    const auto saved = named(track, result, true);

    if (savesEachHarmonyAlone(mode, static_cast<int>(track.harmonyVoices().size())))
    {
        dialogs.choose(Dialogs::Choose::folder, "Save each harmony as a WAV file (pick a folder)", startFolder(), {},
                       [this, alive = alive, saved, name](const juce::File& chosen) {
            // The flag comes first, because every line after it uses this. An empty File means the
            // chooser was cancelled.
            if (!*alive || chosen == juce::File())
                return;
            // Remembered before the take is checked, so the next chooser opens here even if this
            // save is refused.
            lastFolder = chosen;
            juce::String why;
            if (still(saved, why) == nullptr)
                return dialogs.tell("Not saved", "The harmonies were not written: " + why + ".", true);
            // If a folder of that name exists, a numbered name is taken, so harmonies saved
            // earlier are not mixed with these.
            const auto target = chosen.getNonexistentChildFile(product + name + " (harmonies)", {}, false);
            waitAndWriteEach(saved, target, product + name);
        });
        return;
    }

    // Only the harmonies flag is copied out of mode: the reference may be gone by the time the
    // chooser answers.
    dialogs.choose(Dialogs::Choose::fileToSave, "Save the singing as edited",
                   startFolder().getChildFile(product + name + " (edited).wav"), "*.wav",
                   [this, alive = alive, saved, harmonies = mode.harmonies](const juce::File& chosen) {
        if (!*alive || chosen == juce::File())
            return;
        lastFolder = chosen.getParentDirectory();
        // The extension is settled before any message is built: "take.aif" becomes "take.wav", and
        // that is the name the user is told.
        const auto file = chosen.withFileExtension("wav");
        juce::String why;
        if (still(saved, why) == nullptr)
            return dialogs.tell("Not saved", file.getFileName() + " was not written: " + why + ".", true);
        waitAndWrite(saved, harmonies, file);
    });
}

// Fills in the waiter's calls for a single file. Of these, trackLost is the one that tells the
// user why a track or take went; ready and write merely do nothing without it.
void ExportCommands::waitAndWrite(const Named& saved, bool harmonies, const juce::File& file)
{
    const auto name = file.getFileName();
    const auto audioMissing = [this, name] {
        dialogs.tell("Not saved",
                     name + " was not written: this take's audio is not on this computer yet. Play the track through "
                            "once, start to end, then save it.",
                     true);
    };
    // Each call finds the track afresh: the waiter never reads through a
    // track it named earlier.
    const auto track = [this, saved] {
        // The reason is dropped here, since trackLost asks for it again when it has to be told.
        juce::String why;
        return still(saved, why);
    };

    ExportWaiter::Calls calls;
    // Captures the flag alone and not this, so it can still be asked after the commands are gone.
    calls.stillWanted = [alive = alive] { return *alive; };
    calls.trackLost = [this, saved, name] {
        juce::String why;
        if (still(saved, why) != nullptr)
            return false;
        dialogs.tell("Not saved", name + " was not written: " + why + ".", true);
        return true;
    };
    calls.ready = [track, harmonies] {
        auto* t = track();
        // The voices are counted afresh at each poll, so if all of them are removed during the
        // wait, it no longer asks for the harmonies' render.
        return t != nullptr && t->exportRendered(harmonies && !t->harmonyVoices().empty());
    };
    calls.write = [this, track, harmonies, file, name, audioMissing] {
        auto* t = track();
        if (t == nullptr)
            return;
        // Asked before rendering, so the user reads how to bring the audio here instead of a
        // general render error.
        if (!t->takeAudioHere())
            return audioMissing();
        const auto written = t->renderEditedTake(harmonies, file);
        if (written.failed())
            dialogs.tell("Not saved", name + " was not written: " + written.getErrorMessage() + ".", true);
    };
    calls.gaveUp = [this, track, name, audioMissing] {
        // Missing audio is reported ahead of the time-out, because trying again would not help
        // until the track has been played through.
        if (auto* t = track(); t != nullptr && !t->takeAudioHere())
            return audioMissing();
        dialogs.tell("Not saved",
                     name + " was not written: the edits were still being sung after 10 minutes. Try again once "
                            "they are.",
                     true);
    };
    startWaiter(std::move(calls));
}

// The counterpart of waitAndWrite for a folder with one file per voice. It always waits for the
// harmonies' render, as they are all it writes.
void ExportCommands::waitAndWriteEach(const Named& saved, const juce::File& folder, const juce::String& prefix)
{
    const auto track = [this, saved] {
        juce::String why;
        return still(saved, why);
    };
    ExportWaiter::Calls calls;
    calls.stillWanted = [alive = alive] { return *alive; };
    calls.trackLost = [this, saved] {
        juce::String why;
        if (still(saved, why) != nullptr)
            return false;
        dialogs.tell("Not saved", "The harmonies were not written: " + why + ".", true);
        return true;
    };
    calls.ready = [track] {
        auto* t = track();
        return t != nullptr && t->exportRendered(true);
    };
    calls.write = [this, track, folder, prefix] {
        auto* t = track();
        if (t == nullptr)
            return;
        // Counted at the moment of writing, so voices added or removed during the wait are
        // reckoned in the message.
        const auto voices = static_cast<int>(t->harmonyVoices().size());
        const auto written = t->writeHarmonies(folder, prefix);
        // The list returned holds the files that were written. With 3 voices and 1 file back, the
        // message says "2 of 3 harmonies could not be written".
        if (written.size() < voices)
            dialogs.tell("Not saved",
                         juce::String(voices - written.size()) + " of " + juce::String(voices) +
                             " harmonies could not be written into " + folder.getFullPathName() + ".",
                         true);
    };
    calls.gaveUp = [this] {
        dialogs.tell("Not saved",
                     "The harmonies were not written: they were still being sung after 10 minutes. Try again once "
                     "they are.",
                     true);
    };
    startWaiter(std::move(calls));
}

void ExportCommands::exportMidi(TrackDoor& track)
{
    const auto result = track.currentResult();
    if (result == nullptr)
        return;
    // Passing false for lead makes still() compare the current take only. An edit made while the
    // chooser is open keeps the id and so does not cancel the save.
    const auto saved = named(track, result, false);
    dialogs.choose(Dialogs::Choose::fileToSave, "Save the notes as MIDI",
                   startFolder().getChildFile(product + stemOf(result, "notes") + ".mid"), "*.mid",
                   [this, alive = alive, saved](const juce::File& chosen) {
        if (!*alive || chosen == juce::File())
            return;
        lastFolder = chosen.getParentDirectory();
        const auto file = chosen.withFileExtension("mid");
        juce::String why;
        auto* track = still(saved, why);
        if (track == nullptr)
            return dialogs.tell("Not saved", file.getFileName() + " was not written: " + why + ".", true);
        const auto written = track->exportMidi(file);
        if (written.failed())
            dialogs.tell("Not saved", file.getFileName() + " was not written: " + written.getErrorMessage() + ".",
                         true);
    });
}

// No take is named or checked here: whatever the tracks hold at the answer is what gets written.
void ExportCommands::exportAllMidi(std::function<TrackList()> tracksNow)
{
    dialogs.choose(Dialogs::Choose::fileToSave, "Save every track's notes",
                   startFolder().getChildFile(product + "all tracks.mid"), "*.mid",
                   [this, alive = alive, tracksNow = std::move(tracksNow)](const juce::File& chosen) {
        if (!*alive || chosen == juce::File())
            return;
        lastFolder = chosen.getParentDirectory();
        // The tracks and their names as they are now, at the answer: a list
        // kept from the menu would hold a track removed meanwhile, or name
        // one renamed or moved by its old name.
        const auto now = tracksNow ? tracksNow() : TrackList {};
        const auto written = writeAllMidi(now.tracks, now.names, chosen);
        if (written.failed())
            dialogs.tell("Not saved", chosen.getFileName() + " was not written: " + written.getErrorMessage() + ".",
                         true);
    });
}

void ExportCommands::toggleMidiFlag(TrackDoor& track, ExportAction action)
{
    const auto values = track.currentValues();
    // The three flags go by position: snap, bend, velocity. With on, off, off, toggling the bend
    // gives on, on, off.
    const auto flags = toggle({ values.midiSnap, values.midiBend, values.midiVelocity }, action);
    track.setMidiFlags(flags.snap, flags.bend, flags.velocity);
    // All three are stored, not just the one that flipped, so this track's other two also replace
    // the earlier defaults.
    Settings::instance().setMidiDefaults(flags.snap, flags.bend, flags.velocity);
}

juce::File ExportCommands::dragAudioFile(TrackDoor& track, const DragMode& mode)
{
    // Tested before the drag folder, so a drag that fails on both counts flashes only this
    // message.
    if (!track.takeAudioHere())
    {
        if (flash)
            flash("Play the track through once first: this take's audio is not here yet, so there is nothing to "
                  "drag");
        return {};
    }
    const auto folder = usableDragFolder();
    if (folder == juce::File())
        return {};
    // The first voice's interval is read only for the file name's suffix; the test for empty keeps
    // front() from being called on no voices.
    const auto voices = track.harmonyVoices();
    const auto suffix =
        audioDragSuffix(mode, static_cast<int>(voices.size()), voices.empty() ? 0 : voices.front().interval);
    const auto file =
        folder.getNonexistentChildFile(dragPrefix(track.getTrackName()) + stemOf(track.leadResult(), "take") + suffix,
                                       ".wav", false);
    // A failed render, a lagging one included, becomes an empty File with no message from here.
    return track.renderEditedTake(mode.harmonies, file).wasOk() ? file : juce::File();
}

juce::StringArray ExportCommands::dragAudioFiles(TrackDoor& track, const DragMode& mode)
{
    // With no voices to write apart, this mode falls through to the single file below.
    if (mode.harmonies && mode.eachAlone && !track.harmonyVoices().empty())
    {
        const auto folder = usableDragFolder();
        if (folder == juce::File())
            return {};
        const auto stem = dragPrefix(track.getTrackName()) + stemOf(track.leadResult(), "take");
        const auto target = folder.getNonexistentChildFile(stem + " (harmonies)", {}, false);
        return track.writeHarmonies(target, stem);
    }
    const auto file = dragAudioFile(track, mode);
    // Also false for the empty File that a refused or failed drag returns, so the list never
    // carries an empty path.
    if (file.existsAsFile())
        return { file.getFullPathName() };
    return {};
}

juce::File ExportCommands::dragMidiFile(TrackDoor& track)
{
    const auto folder = usableDragFolder();
    if (folder == juce::File())
        return {};
    const auto file =
        folder.getNonexistentChildFile(dragPrefix(track.getTrackName()) + stemOf(track.currentResult(), "notes"),
                                       ".mid", false);
    return track.exportMidi(file).wasOk() ? file : juce::File();
}

void ExportCommands::offerMuteHarmonies(TrackDoor& track, const DragMode& mode,
                                        std::function<void(TrackDoor&)> muteAll)
{
    const auto voices = track.harmonyVoices();
    // A single unmuted voice is enough for the offer: with 3 voices of which 2 are muted, the
    // question is still asked.
    if (!mode.harmonies || std::all_of(voices.begin(), voices.end(), [](const HarmonyVoice& v) { return v.mute; }))
        return; // also nothing without voices
    const bool one = voices.size() == 1;
    const juce::String title =
        one ? "The harmony is on a track of its own" : "The harmonies are on tracks of their own";
    const juce::String message =
        one ? "If you dropped it in the DAW, it plays from there too. Mute it here, so it is not heard twice?"
            : "If you dropped them in the DAW, they play from there too. Mute them here, so they are not heard twice?";
    dialogs.ask(title, message + "\n\n(Unmute them on the Harmony step any time.)",
                { one ? "Mute it here" : "Mute them here", "Keep them" },
                [this, alive = alive, dragged = named(track, track.leadResult(), true),
                 muteAll = std::move(muteAll)](int answer) {
        // Answer 1 is the first button, the muting one; any other answer leaves the voices as they
        // are.
        if (!*alive || answer != 1 || !muteAll)
            return;
        // The voices of the track dragged from, while it holds that take: not
        // those of whatever track or take is there at the answer.
        juce::String why;
        if (auto* t = still(dragged, why))
            muteAll(*t);
    });
}
