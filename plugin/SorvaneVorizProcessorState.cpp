// The processor's project state: the record a save writes, the state a
// restore puts in place, and the take a restored state brought along.
#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/Instances.h"
#include "plugin/LinkPairing.h"
#include "project/ProjectStateWriter.h"
#include "base/Settings.h"
#include "project/TakeCache.h"
#include "voicelib/frontend/Resample.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{
TempoChange toTempoChange(const TempoMap::Entry& e)
{
    return { e.time, e.ppq, e.bpm, e.barStart, e.numerator, e.denominator };
}

TempoMap::Entry toTempoEntry(const TempoChange& c)
{
    return { c.time, c.ppq, c.bpm, c.barStart, c.numerator, c.denominator };
}

/** A restore hops to the message thread; a host whose message thread is
    busy elsewhere gets the state applied when it comes back. */
constexpr int kRestoreWaitMs = 10000;

/** How long a restore waits for a link step that is choosing a number. */
constexpr int kLinkWaitMs = 2000;
} // namespace

void SorvaneVorizProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    writeProjectState(takeProjectState(), embeddedTakeCache, destData);
}

void SorvaneVorizProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The app's restore at start (before any file is opened) brings back the
    // notes of the file it had open: that file comes back with them.
    if (startRestoreDue.exchange(false) && appOwnTrack && fileMode && !isFileTrack && data != nullptr &&
        sizeInBytes > 0)
    {
        Instances::onMessageThread(
            [this, token = alive, state = juce::MemoryBlock(data, static_cast<size_t>(sizeInBytes))] {
            if (token->load())
                restoreOverLastFile(state);
            },
            true, kRestoreWaitMs);
        return;
    }

    // Read (and decode the embedded take) on the host's thread; put in place
    // on the message thread, which owns what the state replaces. A thread
    // holding the message manager's lock counts as the message thread.
    auto read = std::make_shared<ProjectStateRead>(
        readProjectState(data, sizeInBytes > 0 ? static_cast<size_t>(sizeInBytes) : 0, currentValues()));
    if (read->outcome == ProjectStateRead::Outcome::ignored)
        return;
    // The parameter gets back the value the state holds, 0 (no number)
    // included: the value the host read when it saved. It goes back here, on
    // the host's own thread, so that it is in place when the restore returns
    // (a VST3 host reads the parameters back right after it); the next link
    // step follows it as it follows any value the host puts there. A state
    // from before the parameter was kept in it (version 40) leaves the
    // parameter as it is. A link step choosing a number on the message
    // thread meanwhile ends first (it chooses under the same lock); a host
    // that holds that thread up for 2 s has the value written all the same.
    if (read->outcome == ProjectStateRead::Outcome::read && read->version >= 40)
    {
        // Tried, not waited on with a timed lock: ThreadSanitizer does not
        // see a lock taken by the timed wait and reports its unlock.
        std::unique_lock<std::recursive_mutex> writing(LinkPairing::parameterLock(), std::try_to_lock);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLinkWaitMs);
        while (!writing.owns_lock() && std::chrono::steady_clock::now() < giveUp)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            writing.try_lock();
        }
        if (!writing.owns_lock())
            log("Sorvane Link: the link step held the pairing for 2 s; the restored number is written without it");
        if (const float restored = LinkPairing::toParameter(read->state.pairingNumber);
            linkParameter->get() != restored)
            linkParameter->setValueNotifyingHost(restored);
    }
    Instances::onMessageThread(
        [this, token = alive, read] {
        if (token->load())
            applyProjectState(std::move(*read));
        },
        true, kRestoreWaitMs);
}

ProjectValues SorvaneVorizProcessor::currentValues() const
{
    ProjectValues v;
    v.captureOn = captureOn.load();
    v.mix = mix.load();
    v.spectrumShown = spectrumShown.load();
    v.stripHeight = stripHeight.load();
    v.midiSnap = midiSnap.load();
    v.midiBend = midiBend.load();
    v.midiVelocity = midiVelocity.load();
    v.followPlayhead = followPlayhead.load();
    v.tempoSource = tempoSource.load();
    v.fixedTempo = fixedTempo.load();
    v.beatsPerBar = beatsPerBar.load();
    v.spareViewFlag = spareViewFlag.load();
    v.spectrumView = spectrumView.load();
    v.scale = scale.load();
    return v;
}

ProjectState SorvaneVorizProcessor::takeProjectState()
{
    ProjectState s;
    s.values = currentValues();
    // The number the parameter carries, as the host knows it: its last
    // value, or a number this instance drew and put there; 0 when it carries
    // none, whatever number the instance links under. Not the number the
    // instance holds: that follows a host's value only at its next link
    // step, and would give the host another value back from its own restore
    // than the one it read when it saved.
    const int carried = LinkPairing::fromParameter(linkParameter->get());
    s.pairingNumber = carried >= 1 && carried <= ProjectState::largestPairingNumber ? carried : 0;
    for (const auto& e : tempoMap.changes())
        s.tempoChanges.push_back(toTempoChange(e));

    // What the analysis holds, in one read under its own lock (never under
    // stateMutex): a result and syllables read apart could be of two
    // installs, and the syllables would not be saved.
    std::shared_ptr<const AnalysisResult> current;
    {
        const std::lock_guard<std::mutex> lock(analysis.jobMutex);
        current = analysis.current;
        s.syllables = analysis.currentSyllables;
        s.phones = analysis.phones;
    }
    s.result = current;
    const bool embedSetting = Settings::instance().file->getBoolValue("embedTake", true);
    const bool composed = takeComposed.load();
    const bool composedAudio = fileMode && snapshots.composedTake().mid != nullptr;
    // The take's audio comes back without the state: from the opened file,
    // the ARA sources, or the take cache.
    bool audioElsewhere = fileMode || composed;
    if (!audioElsewhere && current != nullptr)
        if (const auto cached = cachedTakeFile(*current); cached != juce::File() && cached.existsAsFile())
            audioElsewhere = true;

    const std::lock_guard<std::mutex> lock(stateMutex);
    if (newerState != nullptr)
    {
        s.newerState = newerState; // written back as it came, nothing else
        return s;
    }
    if (damagedState != nullptr && (!projectDamageShown.load() || (projectCut && !workSinceRestore.load())))
    {
        s.newerState = damagedState; // as it came, until the user has seen what it lost
        return s;
    }
    if (unreadState != nullptr && current == nullptr)
    {
        s.newerState = unreadState; // as it came, until new work starts on this track
        return s;
    }
    const auto& lead = retuner.result();
    // Which edits belong to the transcription being saved: the lead's own;
    // the ones handed in with a result not yet adopted; or the ones a
    // restore brought for its result.
    if (lead != nullptr && lead != current && resultPending && current != nullptr && current->id != 0)
        s.edits = current->id == lead->id ? (keepLiveEdits ? retuner.edits() : pendingEdits) : restoredEdits;
    else
        s.edits = lead == current ? retuner.edits() : restoredEdits;
    s.voices = voices;
    s.linkSignature = linkSignature;
    s.fileFingerprint = composedAudio ? fileFingerprint : 0;
    if (embedSetting && !fileMode && !composed)
    {
        if (takeAudioPresent.load() && lead != nullptr && current != nullptr && lead->id == current->id)
            s.embedTake = { retuner.audio(), retuner.side(), retuner.sampleRate() };
        s.embedded = embedded;
    }
    s.takeAudioElsewhere = audioElsewhere;
    return s;
}

void SorvaneVorizProcessor::applyProjectState(ProjectStateRead read, const juce::String& remark)
{
    using Outcome = ProjectStateRead::Outcome;
    if (read.outcome == Outcome::ignored)
        return;

    if (read.outcome == Outcome::newer || read.outcome == Outcome::unreadable)
    {
        // Kept whole and written back unchanged; what this instance held of
        // an older state goes. A state that could not be read is this
        // track's project all the same: it is not an empty one.
        const bool newer = read.outcome == Outcome::newer;
        {
            const std::lock_guard<std::mutex> lock(stateMutex);
            newerState = newer ? read.state.newerState : nullptr;
            unreadState = newer ? nullptr : read.damagedBytes;
            unreadWhy = newer ? juce::String() : read.damage;
            projectDamage.clear();
            damagedState = nullptr;
            projectCut = false;
            voices.clear();
            restoredEdits.clear();
            embedded = nullptr;
        }
        editCarries.clear();
        pendingLinkSignature = {};
        restoredFromProject = false;
        carriesPending = false;
        carriedRestore = carriedSerial = 0;
        ++voicesVersion;
        analysis.restoreFromProject(nullptr, nullptr);
        // Its steps are of the take that went: an undo would bring it back.
        history = EditHistory();
        if (newer)
            log(juce::String::formatted("a project from a newer version (state %d, this reads %d): kept as it is",
                                        read.version, ProjectState::currentVersion));
        else
            captureOn = false; // not replaced by playing it: new work starts when the user turns Capture on
        for (const auto& notice : read.notices)
            log(notice);
        return;
    }

    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        newerState = nullptr;
        unreadState = nullptr;
        unreadWhy.clear();
        projectDamage = read.damage;
        damagedState = read.damage.isNotEmpty() ? read.damagedBytes : nullptr;
        projectCut = read.cutShort && damagedState != nullptr;
    }
    projectDamageShown = false;
    workSinceRestore = false;
    for (const auto& notice : read.notices)
        log(notice);
    pendingLinkSignature = {};
    editCarries.clear();
    carriedRestore = carriedSerial = 0;

    // The values, already in range.
    setValues(read.state.values);
    scale = read.state.values.scale;

    if (read.tempoChangesRead)
    {
        tempoMap.clear();
        for (const auto& change : read.state.tempoChanges)
            tempoMap.write(toTempoEntry(change));
    }

    if (!read.hasTranscription)
    {
        // A project without a transcription: a composed take keeps its own.
        if (takeComposed.load())
            return;
        analysis.dropJobs();
        bool hadVoices = false;
        {
            const std::lock_guard<std::mutex> lock(stateMutex);
            restoredEdits.clear();
            hadVoices = !voices.empty();
            voices.clear();
            embedded = nullptr;
        }
        restoredFromProject = false;
        if (hadVoices)
            ++voicesVersion;
        if (analysis.result() != nullptr)
            analysis.restoreFromProject(nullptr, nullptr);
        history = EditHistory(); // its steps are of the notes that went
        return;
    }

    // What the project lost to damage shows in the status beside the notes.
    juce::String remarks = remark;
    if (const auto& e = read.state.embedded; e != nullptr && e->damagedStretches > 0)
        remarks = (remarks.isEmpty() ? juce::String() : remarks + "; ") +
                  juce::String::formatted("the take in it is damaged: %.2f s silent from %.2f s",
                                          static_cast<double>(e->lostSamples) / e->sampleRate,
                                          static_cast<double>(e->firstLostSample) / e->sampleRate);
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        restoredEdits = std::move(read.state.edits);
        embedded = std::move(read.state.embedded);
        voices = std::move(read.state.voices);
        linkSignature = read.state.linkSignature;
    }
    savedFingerprint = read.state.fileFingerprint;
    ++voicesVersion;
    restoredFromProject = true;
    analysis.restoreFromProject(read.result, read.syllables, remarks);
    const auto installed = analysis.result();
    restoredSerial = installed != nullptr ? installed->id : 0;
    // A phone line without its noise phones is not installed.
    if (installed != nullptr && read.state.phones.noise != nullptr)
        analysis.restorePhones({ installed->id, read.state.phones.noise, read.state.phones.line });
}
