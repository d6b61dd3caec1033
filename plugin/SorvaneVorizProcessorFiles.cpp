// File mode: a processor that edits opened audio files instead of what a DAW
// plays. The main processor holds one file as its take and owns further
// processors, its file tracks, each holding another file; the audio path
// mixes them into the main processor's output under a peak limiter. Several
// tracks with their notes, edits and mix are saved together in a session file
// and opened again from it (project/SessionFile.h holds the format and what a
// session keeps of tracks it cannot open).
//
// Threads: the message thread. The file-track list changes only there, under
// trackLock, which the audio thread (the block engine's mix) only tries once
// per block; file tracks are destroyed outside it.
#include "plugin/SorvaneVorizProcessor.h"

#include "base/OutsideFile.h"
#include "base/Settings.h"
#include "plugin/LinkPairing.h"
#include "project/EditCarry.h"
#include "project/TakeFile.h"

#include <cmath>

namespace
{
constexpr double kDefaultRate = 48000.0;
constexpr int kDefaultBlock = 512;
} // namespace

SorvaneVorizProcessor* SorvaneVorizProcessor::addFileTrack(const juce::File& file, const juce::MemoryBlock* state)
{
    if (!fileMode || isFileTrack)
        return nullptr;
    if (!file.existsAsFile())
        return nullptr;

    auto track = std::make_unique<SorvaneVorizProcessor>(fileTrackSeams);
    track->fileMode = true;
    track->isFileTrack = true;
    track->noOutput = noOutput; // it plays through this track's output
    track->keptTracksNote = keptTracksNote;
    track->tracksNotKeptNote = tracksNotKeptNote;
    track->noOneAppLockNote = noOneAppLockNote;

    // The same channel counts as this processor, main buses only.
    const auto match = [&](bool input) {
        const int wanted = input ? getTotalNumInputChannels() : getTotalNumOutputChannels();
        const int has = input ? track->getTotalNumInputChannels() : track->getTotalNumOutputChannels();
        if (wanted != has && wanted > 0)
            if (auto* bus = track->getBus(input, 0))
                bus->setCurrentLayout(juce::AudioChannelSet::canonicalChannelSet(wanted));
    };
    match(true);
    match(false);
    track->disableNonMainBuses();

    const double rate = lastSampleRate > 0.0 ? lastSampleRate : kDefaultRate;
    const int block = lastBlockSize > 0 ? lastBlockSize : kDefaultBlock;
    track->setRateAndBufferSizeDetails(rate, block);
    if (lastSampleRate > 0.0)
        track->prepareToPlay(lastSampleRate, block);

    const bool loaded = state != nullptr ? track->loadAudioFileWithState(file, *state) : track->loadAudioFile(file);
    if (!loaded || !(track->takeLength.load() > 0.0))
        return nullptr;

    auto* added = track.get();
    const TrackLock::Scoped held(trackLock);
    fileTracks.push_back(std::move(track));
    return added;
}

bool SorvaneVorizProcessor::loadAudioFileWithState(const juce::File& file, const juce::MemoryBlock& state)
{
    if (!readAudioFile(file.getFullPathName()))
        return false;
    setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    {
        // A newer version's state, or one that could not be read, is kept
        // whole and nothing is transcribed over it: the file was opened to
        // put the project back, not to start new work.
        const std::lock_guard<std::mutex> held(stateMutex);
        if (newerState != nullptr || unreadState != nullptr || newerArchive)
            return true;
    }

    // The saved transcription stays when it is of this file: as long within
    // half a second, and saved with this very file where that was noted.
    // Otherwise the file is transcribed again, and the saved edits go to the
    // new notes sung where theirs were.
    const auto result = analysis.result();
    if (result != nullptr && std::abs(result->length - takeLength.load()) <= 0.5 &&
        (savedFingerprint == 0 || savedFingerprint == fileFingerprint))
        return true;
    if (result != nullptr)
    {
        const std::lock_guard<std::mutex> held(stateMutex);
        editCarries = carriesOf(*result, restoredEdits);
        carriedOffset = result->offset;
        restoredEdits.clear();
        carriedRestore = result->id;
    }

    const auto composed = snapshots.composedTake();
    if (composed.mid != nullptr)
        analysis.analyse(composed.mid, composed.rate, 0.0, nameWithRemark(fileName, fileTakeNameRemark));
    return true;
}

bool SorvaneVorizProcessor::loadAudioFile(const juce::File& file)
{
    // The file the app's restored notes were made on, opened again: the notes
    // and edits stay with it (carried to a new transcription if it changed).
    if (awaitedFile.isNotEmpty() && juce::File(awaitedFile) == file)
        return loadAudioFileWithState(file, projectState());
    if (!readAudioFile(file.getFullPathName()))
        return false;
    {
        const std::lock_guard<std::mutex> held(stateMutex);
        newerState = nullptr;
        unreadState = nullptr; // new work on this track
        unreadWhy.clear();
        projectDamage.clear(); // what the old take's project lost is no longer this track's
        damagedState = nullptr;
        projectCut = false;
    }
    editCarries.clear();
    carriesPending = false;
    carriedRestore = 0;
    carriedSerial = 0;
    pendingLinkSignature.clear();

    // Harmony voices keep their settings; what belonged to the old take's
    // notes goes.
    {
        const std::lock_guard<std::mutex> held(stateMutex);
        bool changed = false;
        for (auto& v : voices)
        {
            changed = changed || !v.spans.empty() || !v.noteIntervals.empty() || !v.takenOut.empty();
            v.spans.clear();
            v.noteIntervals.clear();
            v.takenOut.clear();
        }
        if (changed)
            ++voicesVersion;
    }

    const auto composed = snapshots.composedTake();
    if (composed.mid != nullptr)
        analysis.analyse(composed.mid, composed.rate, 0.0, nameWithRemark(fileName, fileTakeNameRemark));
    return true;
}

void SorvaneVorizProcessor::restoreOverLastFile(const juce::MemoryBlock& state)
{
    restoreOverFile(Settings::instance().file->getValue(lastFileKey), state);
}

void SorvaneVorizProcessor::restoreOverFile(const juce::String& path, const juce::MemoryBlock& state)
{
    juce::String remark;
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
    {
        remark = "the take's file is not known";
    }
    else
    {
        const juce::File file(path);
        // A regular file only: a pipe in its place would hold the start.
        if (isRegularFile(file) && loadAudioFileWithState(file, state))
            return;
        // The notes stay, said to be without their audio, and are saved again
        // at quit; the file opened again (or back at the next start) brings
        // them back over it with their edits.
        remark = (file.existsAsFile() ? "the take's file cannot be read: " : "the take's file is gone: ") + path;
        awaitedFile = path;
    }

    auto read = readProjectState(state.getData(), state.getSize(), currentValues());
    if (read.outcome == ProjectStateRead::Outcome::ignored)
        return;
    if (read.hasTranscription)
        log(remark);
    if (const int n = read.state.pairingNumber; n > 0)
        linkParameter->setValueNotifyingHost(LinkPairing::toParameter(n));
    applyProjectState(std::move(read), remark);
}

void SorvaneVorizProcessor::writeSession(juce::OutputStream& out)
{
    writeTracks(out, false);
}

void SorvaneVorizProcessor::writeAppTracks(juce::OutputStream& out)
{
    writeTracks(out, true);
}

void SorvaneVorizProcessor::writeTracks(juce::OutputStream& out, bool ownWithoutFile)
{
    std::vector<SessionTrack> open;
    const auto add = [&open](SorvaneVorizProcessor& track, bool withoutFile) {
        auto path = track.filePath.get();
        if (path.isEmpty())
        {
            // Notes whose file is gone are kept under that file's path, and
            // notes whose file was never known under none: what the track
            // holds is never left out.
            if (!withoutFile)
                return;
            path = track.awaitedFile;
            if (path.isEmpty() && track.analysis.result() == nullptr && !track.keepsNewerState())
                return;
        }
        SessionTrack t;
        t.path = path;
        track.getStateInformation(t.state);
        t.name = track.trackName.get();
        t.levelDb = track.trackLevelDb.load();
        t.quiet = track.trackQuiet.load();
        open.push_back(std::move(t));
    };
    add(*this, ownWithoutFile);
    for (auto& track : fileTracks) // only the message thread changes the list
        add(*track, false);
    writeSessionContents(out, open, sessionTracks);
}

namespace
{
/** What a session record keeps of a track besides its state: its name and
    its level and mute in the app. */
void takeSessionRecord(SorvaneVorizProcessor& track, const SessionTrack& t)
{
    track.trackName.exchange(t.name);
    track.trackLevelDb = session::saneLevel(t.levelDb);
    track.trackQuiet = t.quiet;
}
} // namespace

std::vector<SessionTrack> SorvaneVorizProcessor::restoreAppTracks(const SessionContents& kept)
{
    if (!kept.valid || !appOwnTrack || !fileMode || isFileTrack || !startRestoreDue.exchange(false))
        return {};
    sessionTracks.clear();
    // The first record is this track's, put back as the start's restore puts
    // a project state back: over its file, or, with the file gone, with the
    // notes waiting for it. (A record cut short is held whole with what
    // follows it, as a session holds it.)
    SessionContents rest;
    rest.valid = true;
    rest.version = kept.version;
    auto first = kept.records.begin();
    // A path kept as bytes (not UTF-8) or one that is not a full path names
    // no file the track could wait for, and as a text it would be written
    // back otherwise than it came: such a record is held as any other, as
    // it came.
    const bool namesNoFile = first != kept.records.end() &&
                             (first->pathBytes.getSize() > 0 ||
                              (first->path.isNotEmpty() && !first->path.startsWithChar('/')));
    if (first != kept.records.end() && !first->cut && !namesNoFile)
    {
        restoreOverFile(first->path, first->state);
        trackName.exchange(first->name);
        trackLevelDb = session::saneLevel(first->levelDb);
        trackQuiet = first->quiet;
        ++first;
    }
    rest.records.assign(first, kept.records.end());
    rest.count = static_cast<int32_t>(rest.records.size());

    std::vector<SessionTrack> held;
    openSessionTracks(
        rest,
        [this](const SessionTrack& t, bool) {
        auto* track = addFileTrack(juce::File(t.path), &t.state);
        if (track == nullptr)
            return false;
        takeSessionRecord(*track, t);
        return true;
        },
        held);
    sessionTracks = held;
    return held;
}

juce::Result SorvaneVorizProcessor::writeSessionFile(const juce::File& target)
{
    return ::writeSessionFile(target, [this](juce::OutputStream& out) { writeSession(out); });
}

int SorvaneVorizProcessor::readSession(juce::InputStream& in)
{
    const auto contents = readSessionContents(in);
    if (!contents.valid)
        return 0;
    sessionTracks.clear();

    std::vector<SessionTrack> held;
    const int opened = openSessionTracks(
        contents,
        [this](const SessionTrack& t, bool first) {
        const juce::File file(t.path);
        SorvaneVorizProcessor* track = nullptr;
        if (first)
            track = loadAudioFileWithState(file, t.state) ? this : nullptr;
        else
            track = addFileTrack(file, &t.state);
        if (track == nullptr)
            return false;
        takeSessionRecord(*track, t);
        return true;
        },
        held);
    sessionTracks = std::move(held);
    return opened;
}

std::vector<std::unique_ptr<SorvaneVorizProcessor>> SorvaneVorizProcessor::takeFileTracks()
{
    std::vector<std::unique_ptr<SorvaneVorizProcessor>> taken;
    const TrackLock::Scoped held(trackLock);
    taken.swap(fileTracks);
    return taken;
}
