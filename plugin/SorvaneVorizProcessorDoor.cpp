// The processor's side of the window's door: reads as copies or snapshots,
// commands that take the locks they need. Everything here runs on the
// message thread.

#include "plugin/SorvaneVorizProcessor.h"

#include "base/Settings.h"

#include "plugin/Instances.h"
#include "render/AuditionRequest.h"

#include <algorithm>
#include <cstdlib>

std::shared_ptr<const AnalysisResult> SorvaneVorizProcessor::currentResult() const
{
    return analysis.result();
}

std::shared_ptr<const Syllables> SorvaneVorizProcessor::currentSyllables() const
{
    return analysis.syllables();
}

bool SorvaneVorizProcessor::tryCurrentSyllables(std::shared_ptr<const Syllables>& out) const
{
    std::unique_lock<std::mutex> lock(analysis.jobMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    out = analysis.currentSyllables;
    return true;
}

WordsHeard SorvaneVorizProcessor::wordsHeard() const
{
    const std::lock_guard<std::mutex> lock(analysis.jobMutex);
    const auto& w = analysis.words;
    return { w.resultId, !w.words.empty(), w.heardUpTo, w.final };
}

std::shared_ptr<const TakePhoneLine> SorvaneVorizProcessor::currentPhoneLine() const
{
    // One lock: the phones and the result they are checked against.
    const std::lock_guard<std::mutex> lock(analysis.jobMutex);
    if (analysis.current == nullptr || analysis.phones.resultId != analysis.current->id)
        return nullptr;
    return analysis.phones.line;
}

juce::String SorvaneVorizProcessor::analysisStatus() const
{
    const std::lock_guard<std::mutex> lock(analysis.jobMutex);
    return analysis.status;
}

double SorvaneVorizProcessor::capturedSeconds() const
{
    // A capture run is under way while capture is on and the DAW plays.
    const int64_t start = heard.heardStart.load();
    const int64_t end = heard.heardEnd.load();
    const double rate = projectRate.load();
    if (!captureOn.load() || !dawPlaying() || start < 0 || end - start <= 0 || !(rate > 0.0))
        return 0.0;
    return static_cast<double>(end - start) / rate;
}

TrackDoor::AnalysisProgress SorvaneVorizProcessor::analysisProgress() const
{
    return { analysis.busy.load(), analysis.progress.load(), analysis.wordsProgress.load() };
}

std::shared_ptr<const AnalysisResult> SorvaneVorizProcessor::leadResult() const
{
    return retuner.result();
}

std::map<int, NoteEdit> SorvaneVorizProcessor::leadEdits() const
{
    return retuner.edits();
}

int64_t SorvaneVorizProcessor::editRequestNumber() const
{
    return retuner.editCount();
}

std::shared_ptr<const Retuned> SorvaneVorizProcessor::leadRender() const
{
    return retuner.rendered();
}

bool SorvaneVorizProcessor::leadRendering() const
{
    return retuner.busy();
}

double SorvaneVorizProcessor::leadRenderProgress() const
{
    return retuner.progress();
}

TrackDoor::LoopRange SorvaneVorizProcessor::loopRange() const
{
    if (fileMode)
        return { loopStart.load(), loopEnd.load(), loopOn.load(), true };
    return { feed.hostLoopStart.load(), feed.hostLoopEnd.load(), feed.hostLooping.load(), false };
}

std::shared_ptr<const RetunerTraits> SorvaneVorizProcessor::traits() const
{
    return retuner.traits_.load();
}

std::vector<HarmonyVoice> SorvaneVorizProcessor::harmonyVoices() const
{
    return voices;
}

std::vector<std::map<int, NoteEdit>> SorvaneVorizProcessor::harmonyRenderEdits() const
{
    // The records and their maps are the message thread's (the timer builds
    // them there); only their number is shared with the audio thread.
    std::vector<std::map<int, NoteEdit>> out;
    const auto count = std::min(static_cast<size_t>(std::max(harmonies.harmonyCount.load(), 0)),
                                harmonies.harmonyRenders.size());
    for (size_t i = 0; i < count; ++i)
        out.push_back(harmonies.harmonyRenders[i]->edits);
    return out;
}

void SorvaneVorizProcessor::setLeadEdits(std::map<int, NoteEdit> edits)
{
    // A save on the host's thread copies the lead's edits under the state
    // lock; the Retuner's own request runs inside it so the two never part.
    const std::lock_guard<std::mutex> lock(stateMutex);
    retuner.setEdits(std::move(edits));
}

void SorvaneVorizProcessor::setVoices(std::vector<HarmonyVoice> newVoices)
{
    const std::lock_guard<std::mutex> lock(stateMutex);
    voices = std::move(newVoices);
    ++voicesVersion;
}

void SorvaneVorizProcessor::setScale(int32_t code)
{
    scale = code;
}

void SorvaneVorizProcessor::setValues(const ProjectValues& v)
{
    captureOn = v.captureOn;
    mix = v.mix;
    spectrumShown = v.spectrumShown;
    stripHeight = v.stripHeight;
    midiSnap = v.midiSnap;
    midiBend = v.midiBend;
    midiVelocity = v.midiVelocity;
    followPlayhead = v.followPlayhead;
    tempoSource = v.tempoSource;
    fixedTempo = v.fixedTempo;
    beatsPerBar = v.beatsPerBar;
    spareViewFlag = v.spareViewFlag;
    spectrumView = v.spectrumView;
}

void SorvaneVorizProcessor::setTrackMix(TrackMix mixToUse)
{
    // Only a level the mix row can give is played.
    trackLevelDb = session::saneLevel(mixToUse.levelDb);
    trackQuiet = mixToUse.quiet;
}

void SorvaneVorizProcessor::projectChanged()
{
    workSinceRestore = true; // a cut project's bytes are no longer what a save gives back
    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
    const ARAInstanceRole* role = getPlaybackRenderer();
    if (role == nullptr)
        role = getEditorRenderer();
    if (role == nullptr)
        role = getEditorView();
    if (role != nullptr && role->getDocumentController() != nullptr)
        role->getDocumentController()->setDocumentDataChanged();
}

bool SorvaneVorizProcessor::auditionNote(int note, const NoteEdit& edit)
{
    return requestAudition(audition, note, edit);
}

void SorvaneVorizProcessor::endAudition()
{
    releaseAudition(audition);
}

void SorvaneVorizProcessor::setLoop(bool on, double startSeconds, double endSeconds)
{
    loopStart = startSeconds;
    loopEnd = endSeconds;
    loopOn = on;
}

juce::StringArray SorvaneVorizProcessor::heldTracks() const
{
    juce::StringArray paths;
    for (const auto& t : sessionTracks)
        if (!t.cut && t.path.isNotEmpty())
            paths.add(t.path);
    return paths;
}

void SorvaneVorizProcessor::setKeptTracksNote(const juce::String& why)
{
    keptTracksNote = why;
    for (auto& track : fileTracks) // only the message thread changes the list
        track->setKeptTracksNote(why);
}

void SorvaneVorizProcessor::setTracksNotKeptNote(const juce::String& why)
{
    tracksNotKeptNote = why;
    for (auto& track : fileTracks) // only the message thread changes the list
        track->setTracksNotKeptNote(why);
}

void SorvaneVorizProcessor::setNoOneAppLockNote(const juce::String& why)
{
    noOneAppLockNote = why;
    for (auto& track : fileTracks) // only the message thread changes the list
        track->setNoOneAppLockNote(why);
}

void SorvaneVorizProcessor::stopWork()
{
    // As the destructor begins, without its waits: a transcription leaves
    // any wait and gives up at its next stop test, a render after its pieces
    // in progress.
    analysis.signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> lock(analysis.wakeMutex);
        analysis.wakeFlag = true;
    }
    analysis.wakeCondition.notify_all();
    retuner.stop();
    for (auto& voice : harmonies.harmonyRenders)
        voice->retuner.stop();
    for (auto& track : fileTracks) // only the message thread changes the list
        track->stopWork();
}

bool SorvaneVorizProcessor::workRunning() const
{
    // (Preparing the models counts: loading and warming them up takes
    // seconds without a stop test.)
    bool running = analysis.working.load() || analysis.jobOpen.load() || retuner.busy();
    for (const auto& voice : harmonies.harmonyRenders)
        running = running || voice->retuner.busy();
    for (const auto& track : fileTracks) // only the message thread changes the list
        running = running || track->workRunning();
    return running;
}

void SorvaneVorizProcessor::setNoOutput(const juce::String& why)
{
    noOutput = why;
    if (fileMode && why.isNotEmpty())
        ownTransport.playing = false;
    // The app plays every track through this one's output: a file track
    // shown in the window says the same.
    for (auto& track : fileTracks) // only the message thread changes the list
        track->setNoOutput(why);
}

void SorvaneVorizProcessor::setMidiFlags(bool snap, bool bend, bool velocity)
{
    midiSnap = snap;
    midiBend = bend;
    midiVelocity = velocity;
}

std::vector<TrackDoor*> SorvaneVorizProcessor::tracks()
{
    // The message thread is the only one that changes the list, so it reads
    // it without the lock the audio thread tries.
    std::vector<TrackDoor*> all { this };
    for (const auto& track : fileTracks)
        all.push_back(track.get());
    return all;
}

TrackDoor* SorvaneVorizProcessor::openFileTrack(const juce::File& file, const juce::MemoryBlock* state)
{
    return addFileTrack(file, state);
}

bool SorvaneVorizProcessor::removeFileTrack(TrackDoor* track)
{
    std::unique_ptr<SorvaneVorizProcessor> removed;
    {
        const TrackLock::Scoped held(trackLock);
        const auto found = std::find_if(fileTracks.begin(), fileTracks.end(),
                                        [track](const auto& t) { return static_cast<TrackDoor*>(t.get()) == track; });
        if (found == fileTracks.end())
            return false;
        removed = std::move(*found);
        fileTracks.erase(found);
    }
    // Destroyed outside the lock: its threads are joined, which the audio
    // thread must not wait for.
    removed.reset();
    return true;
}

bool SorvaneVorizProcessor::moveFileTrack(int from, int to)
{
    const auto count = static_cast<int>(fileTracks.size());
    if (from < 0 || from >= count || to < 0 || to >= count)
        return false;
    if (from == to)
        return true;
    const TrackLock::Scoped held(trackLock);
    const auto first = fileTracks.begin();
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    return true;
}

void SorvaneVorizProcessor::closeFileTracks()
{
    auto taken = takeFileTracks();
    while (!taken.empty())
        taken.pop_back(); // last first
}

juce::File SorvaneVorizProcessor::windowReadoutFile() const
{
    const char* path = std::getenv("SORVANE_WINDOW_READOUT");
    return isTestHost() && path != nullptr && juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

bool SorvaneVorizProcessor::readWindowReadings(WindowReadings& out) const
{
    // The window asks 60 times a second: it must never wait behind a host's
    // save (the state lock) or the analysis publishing (its job lock). Either
    // lock held right now skips this reading; the next tick reads again.
    std::unique_lock<std::mutex> state(stateMutex, std::try_to_lock);
    if (!state.owns_lock())
        return false;
    const bool newer = newerState != nullptr;
    juce::String damage = projectDamage;
    const bool cut = projectCut;
    juce::String unread = unreadState != nullptr ? unreadWhy : juce::String();
    juce::String takeDamage = fileTakeDamage;
    state.unlock();

    std::unique_lock<std::mutex> job(analysis.jobMutex, std::try_to_lock);
    if (!job.owns_lock())
        return false;
    out.current = analysis.current;
    out.syllables = analysis.currentSyllables;
    out.status = analysis.status;
    out.settledStatus = analysis.settledStatus;
    job.unlock();

    out.newerStateKept = newer;
    // New work on the track replaces what could not be read.
    out.projectUnreadable = out.current == nullptr ? std::move(unread) : juce::String();
    out.projectDamage = std::move(damage);
    out.projectCut = cut;
    out.takeDamage = std::move(takeDamage);
    if (out.projectDamage.isNotEmpty())
        projectDamageShown = true; // the window shows it from this tick on
    out.nowMs = clock().millis();
    out.ownPlayback = ownTransport.playing.load();
    out.deviceOutOpen = ownDevice.deviceOpen.load();
    out.deviceOutFailed = ownDevice.openingFailed.load();
    out.deviceOutName = ownDevice.deviceName;
    out.lastBlockMs = lastBlockMs.load();
    out.araBound = isBoundToARA();
    out.takeComposed = takeComposed.load();
    out.araReading = araReading;
    out.linkWarpedClips = linkWarped.load();
    out.stretchedClips = stretchedRegions;
    out.editsOff = takeMatch.isMismatch();
    out.takeMissing = !takeAudioHere();
    out.bounceWithoutEdits = bounceWithoutEdits.load();
    out.dawFeedDiagnosis = ::dawFeedDiagnosis(feedReading(out.current != nullptr), out.nowMs, hostKind.load());
    out.busy = analysis.busy.load();
    out.jobOpen = analysis.jobOpen.load();
    out.progress = analysis.progress.load();
    out.wordsProgress = analysis.wordsProgress.load();
    const int64_t first = heard.heardStart.load(), end = heard.heardEnd.load();
    const double rate = projectRate.load();
    out.capturedSeconds =
        captureOn.load() && first >= 0 && end > first && rate > 0.0 ? static_cast<double>(end - first) / rate : 0.0;
    out.rendersCurrentEdits = retuner.rendersCurrentEdits();
    out.noOutput = noOutput;
    out.settingsSetAside = Settings::instance().setAsideNote();
    out.settingsNotSaved = Settings::instance().notSavedNote();
    out.keptTracksSetAside = keptTracksNote;
    out.tracksNotKept = tracksNotKeptNote;
    out.noOneAppLock = noOneAppLockNote;
    return true;
}

juce::MemoryBlock SorvaneVorizProcessor::projectState()
{
    juce::MemoryBlock state;
    getStateInformation(state);
    return state;
}

juce::Result SorvaneVorizProcessor::takeOverFirstFileTrack()
{
    if (!fileMode || isFileTrack)
        return juce::Result::fail("only the app's own track takes another track's place");
    if (fileTracks.empty())
        return juce::Result::fail("there is no other track to take this track's place");
    auto& first = *fileTracks.front();
    const juce::File file(first.filePath.get());
    if (first.filePath.get().isEmpty() || !file.existsAsFile())
        return juce::Result::fail("the file of " + (first.fileName.isNotEmpty() ? first.fileName : "the next track") +
                                  " is no longer there");

    const auto state = first.projectState();
    const auto name = first.trackName.get();
    const float level = first.trackLevelDb.load();
    const bool quiet = first.trackQuiet.load();
    if (!loadAudioFileWithState(file, state))
        return juce::Result::fail(file.getFileName() + " could not be read");

    trackName.set(name);
    trackLevelDb = level;
    trackQuiet = quiet;
    // The track's undo steps come along into its new place (this track's
    // own were of the take that went). Its transcription was read back from
    // its state as a new record, so the steps are handed that record: left
    // on the old one, the window's first look at this track would find a
    // history of another take and start it afresh, its undo and redo gone.
    history = std::move(first.history);
    history.takeBackAs(currentResult());
    removeFileTrack(&first);
    return juce::Result::ok();
}

std::vector<TrackDoor*> registeredTracks()
{
    std::vector<TrackDoor*> doors;
    for (auto* p : Instances::instance().all())
        doors.push_back(p);
    return doors;
}

TrackDoor* trackDoorOf(SorvaneVorizProcessor* p)
{
    return p;
}
