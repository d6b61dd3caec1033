#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/AraControllerMap.h"
#include "plugin/Instances.h"
#include "plugin/LinkCommands.h"
#include "plugin/LinkPairing.h"
#include "plugin/NamedDisplay.h"
#include "plugin/OwnXErrors.h"
#include "plugin/TestHostClock.h"
#include "base/Settings.h"
#include "project/TakeFile.h"
#include "updater/Updater.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace
{
juce::String randomInstanceId()
{
    return juce::Uuid().toDashedString().removeCharacters("-").toLowerCase();
}
} // namespace

SorvaneVorizProcessor::SorvaneVorizProcessor(Analysis::Seams analysisSeams)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      analysis(analysisSeams), alive(std::make_shared<std::atomic<bool>>(true)), instanceId(randomInstanceId())
{
    // The members were built in declaration order: the TempoMap's slots, the
    // live line, the analysis (started), the lead Retuner (started), the
    // Audition (started), the capture tables, the heard map and the guide
    // voice with its reverb.
    analysis.onChanged = [this, token = alive] {
        if (token->load())
            adoptResult();
    };
    liveLine.onModelFailed = [this, token = alive](const juce::String& why) {
        if (token->load())
            log("live line: " + why);
    };
    hostKind = juce::PluginHostType().isFruityLoops() ? HostKind::flStudio : HostKind::other;
    Instances::instance().add(this);
    fileTrackSeams = std::move(analysisSeams);

    auto parameter = std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "tavrolink", 1 },
                                                                 "Sorvane Link (pairing, set by itself)",
                                                                 juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f);
    linkParameter = parameter.get();
    addParameter(parameter.release());
    // The pairing number this instance links under unless the host puts
    // another there, drawn now, before any host can read the parameter: a
    // number drawn later would change the parameter under a host that has
    // read it (and saved, or compares, the value it read).
    {
        std::vector<int> others;
        Instances::instance().forEachLive([this, &others](SorvaneVorizProcessor& p) {
            if (&p == this)
                return;
            others.push_back(p.pairingNumber.load());
            others.push_back(p.openingNumber.load());
        });
        openingNumber = LinkPairing::draw(others);
        *linkParameter = LinkPairing::toParameter(openingNumber.load());
    }

    setLinkFolder(LinkFolder(LinkFolder::location()));

    // The store's lines (a settings file set aside, a value dropped) go to
    // the product's log too; those it said while the members above first
    // built it are written now.
    Settings::setLog(araLog);
    auto& settings = Settings::instance();
    spectrumShown = settings.file->getBoolValue("newSpectrum", false);
    followPlayhead = settings.file->getBoolValue("newFollow", true);
    midiSnap = settings.file->getBoolValue("midiSnap", false);
    midiBend = settings.file->getBoolValue("midiBend", false);
    midiVelocity = settings.file->getBoolValue("midiVelocity", true);
    settings.addFollower(this);
    changeListenerCallback(&settings);

    // The project's headless host plays by steps and keeps the time its
    // plug-in reads (see TestHostClock.h).
    if (isTestHost())
        if (const auto* hostClock = testhost::hostClock())
            setClock(*hostClock);

    startTimerHz(10);
}

SorvaneVorizProcessor::~SorvaneVorizProcessor()
{
    alive->store(false);
    stopTimer();

    // The analysis leaves any wait at once and posts nothing more.
    analysis.alive->store(false);
    analysis.signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> lock(analysis.wakeMutex);
        analysis.wakeFlag = true;
    }
    analysis.wakeCondition.notify_all();

    // A tick already running on the message thread finishes before this
    // goes on, and what every tick wrote is seen here: the timer is stopped,
    // so no tick begins once the tick lock is had. (The wait for the
    // message thread covers the calls it was posted, up to 2 s.)
    Instances::onMessageThread([] {}, true, 2000);
    stopTimer();
    {
        const std::lock_guard<std::mutex> noTick(tickMutex);
    }

    Instances::instance().remove(this);
    {
        static std::mutex lastInstanceMutex;
        const std::lock_guard<std::mutex> lock(lastInstanceMutex);
        if (Instances::instance().all().empty())
            Updater::instance().stop();
    }

    LinkCommands::writeInstance(linkFolder, instanceId, {}, -1);

    // The archive writer may be gathering this processor's state on the
    // host's thread: leaving waits for it (the map's lock).
    leaveDocumentController();
    stopWatchingSources();

    // The device's callback reads the take and the snapshots: it stops
    // before any of them goes.
    closeOutputDevice();

    Settings::instance().removeFollower(this);
    // The members go in reverse order: the harmony voices' Retuners, the
    // Audition, the lead Retuner, the analysis and the live line, each
    // waiting for its thread.
}

void SorvaneVorizProcessor::leaveDocumentController()
{
    if (controller == nullptr)
        return;
    AraControllerMap::instance().leave(controller, this);
    controller = nullptr;
}

void SorvaneVorizProcessor::publishArchiveIds()
{
    std::vector<std::string> ids;
    if (!regionsFromDocument)
        for (const auto& region : regions)
            if (!region.modificationId.empty())
                ids.push_back(region.modificationId);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const std::lock_guard<std::mutex> lock(archiveIdsMutex);
    archiveIds = std::move(ids);
}

std::optional<ArchiveClaim> SorvaneVorizProcessor::archiveClaim()
{
    if (!alive->load())
        return std::nullopt;
    ArchiveClaim claim;
    {
        const std::lock_guard<std::mutex> lock(archiveIdsMutex);
        claim.ids = archiveIds;
    }
    if (claim.ids.empty() || analysis.result() == nullptr)
        return std::nullopt;
    claim.windowOpen = getActiveEditor() != nullptr;
    claim.requestNumber = retuner.editCount();
    return claim;
}

void SorvaneVorizProcessor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    auto& settings = Settings::instance();
    if (source != &settings)
        return;
    auditionHold = settings.file->getBoolValue("auditionHold", true);
    // The file may have been edited by hand: read the level within the range
    // the settings sheet offers (a gain of any size would reach the user's
    // ears as a loud click), and text that is no number as the default.
    double db = settings.file->getDoubleValue("auditionDb", 0.0);
    db = std::isnan(db) ? 0.0 : std::clamp(db, Settings::auditionMinDb, Settings::auditionMaxDb);
    auditionClickGain = static_cast<float>(std::pow(10.0, db / 20.0));
}

bool SorvaneVorizProcessor::isTestHost()
{
    static const bool testHost = [] {
        const auto host = juce::File::getSpecialLocation(juce::File::hostApplicationPath).getFileNameWithoutExtension();
        return host == "SorvaneVorizAraTest" || host == "SorvaneVorizMatchTest" || host == "sv_vst3host";
    }();
    return testHost;
}

//==============================================================================
void SorvaneVorizProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    prepareToPlayForARA(sampleRate, samplesPerBlock, getMainBusNumOutputChannels(), getProcessingPrecision());

    lastSampleRate = sampleRate;
    lastBlockSize = samplesPerBlock;

    const int mixChannels = std::max(2, getTotalNumOutputChannels());
    const int mixLength = std::max(4096, samplesPerBlock);
    {
        const TrackLock::Scoped held(trackLock);
        if (fileTrackMix.getNumChannels() != mixChannels || fileTrackMix.getNumSamples() != mixLength)
            fileTrackMix.setSize(mixChannels, mixLength);
        for (auto& track : fileTracks)
            track->prepareToPlay(sampleRate, samplesPerBlock);
    }
    takeMatch.prepare(sampleRate, samplesPerBlock);

    const double old = projectRate.load();
    if (old > 0.0 && sampleRate != old)
        rateChanged = true;

    if (!fileMode && sampleRate != old)
    {
        // A new rate: what was captured at the old one is gone (the rate
        // following rebuilds the take from the composed or kept audio). The
        // own device reads the capture: it closes first (the timer may open
        // it again).
        closeOutputDevice();
        chunks.releaseAll();
        chunks.chunkLength = static_cast<int64_t>(sampleRate * CaptureChunks::kChunkSeconds);
        heard.reset();
        transcriptionWanted = false;
    }
    projectRate = sampleRate;
    guide.prepare(sampleRate, samplesPerBlock);

    // The timer makes the capture's chunks ahead of the play position, but a
    // DAW may start its transport before the timer's first tick after this
    // call, and a block with no chunk under it loses its samples: the chunks
    // under the last known position are made here already.
    if (!fileMode && !takeComposed.load() && (captureOn.load() || !takeAudioPresent.load()))
        makeChunksAhead();
}

void SorvaneVorizProcessor::releaseResources()
{
    releaseResourcesForARA();
}

bool SorvaneVorizProcessor::ensureLiveChunk(int slot) noexcept
{
    try
    {
        chunks.make(slot, getTotalNumInputChannels() > 1);
        return chunks.chunk(0, slot) != nullptr;
    }
    catch (const std::bad_alloc&)
    {
        // Thrown into the timer, a restore or an offline block it would take
        // the host down; the slot's samples are skipped instead.
        log("capture: no memory for the chunk at " + juce::String(slot * CaptureChunks::kChunkSeconds, 0) + " s");
        return false;
    }
}

void SorvaneVorizProcessor::publishEditedNotes()
{
    snapshots.publishEditedNotes(retuner.rendered());
}

void SorvaneVorizProcessor::publishHarmonyMix()
{
    snapshots.publishHarmonyMix([this](MixSources& sources) { harmonies.gather(sources); });
}

//==============================================================================
std::vector<float> SorvaneVorizProcessor::captureTakeAudio(const AnalysisResult& result, double& rate)
{
    if (fileMode || takeComposed.load())
    {
        const auto composed = snapshots.composedTake();
        rate = composed.rate;
        return composed.mid != nullptr ? *composed.mid : std::vector<float> {};
    }
    rate = projectRate.load();
    if (!(rate > 0.0))
        return {};
    const auto count = static_cast<int64_t>(std::round(rate * result.length));
    if (count <= 0)
        return {};
    return chunks.read(0, static_cast<int64_t>(std::round(rate * result.offset)), count);
}

std::vector<float> SorvaneVorizProcessor::captureTakeSide(const AnalysisResult& result)
{
    if (fileMode || takeComposed.load())
    {
        const auto composed = snapshots.composedTake();
        return composed.side != nullptr ? *composed.side : std::vector<float> {};
    }
    const double rate = projectRate.load();
    if (!(rate > 0.0))
        return {};
    const auto count = static_cast<int64_t>(std::round(rate * result.length));
    if (count <= 0)
        return {};
    return chunks.read(1, static_cast<int64_t>(std::round(rate * result.offset)), count);
}

void SorvaneVorizProcessor::transcribeKept()
{
    // A newer version's project (or ARA archive) kept unread holds this
    // track's notes: notes transcribed over it would be saved nowhere (the
    // kept bytes are what a save writes) and lost at the next reopen.
    if (holdsNewerProjectState() || newerArchive)
    {
        if (transcriptionWanted.exchange(false))
            log("what was played is not transcribed: this track keeps a newer version's notes");
        return;
    }
    const auto [first, end] = keptRange();
    const double rate = projectRate.load();
    if (first < 0 || end <= first || !(rate > 0.0))
        return;
    transcriptionWanted = false;
    rememberEdits();
    if (const int64_t silenced = chunks.nonFinite.exchange(0); silenced > 0)
        log("capture: " + juce::String(silenced) +
            (silenced == 1 ? " sample that was not a number (or far beyond full scale) made silent"
                           : " samples that were not numbers (or far beyond full scale) made silent"));
    auto audio = std::make_shared<const std::vector<float>>(chunks.read(0, first, end - first));
    analysis.analyse(std::move(audio), rate, static_cast<double>(first) / rate, "playback");
}

bool SorvaneVorizProcessor::readAudioFile(const juce::String& path)
{
    const juce::File file(path);
    TakeFile take;
    if (!readTakeFile(file, projectRate.load(), take))
        return false;
    if (take.nonFinite > 0)
        log(file.getFileName() + ": " + juce::String(take.nonFinite) +
            (take.nonFinite == 1 ? " sample that was not a number (or far beyond full scale) made silent"
                                 : " samples that were not numbers (or far beyond full scale) made silent"));
    fileTakeRemark = takeFileRemark(take);
    fileTakeNameRemark = take.cut && take.presentSamples < 0 ? juce::String("its first 3 hours only") : juce::String();
    if (fileTakeRemark.isNotEmpty())
        log(file.getFileName() + ": " + fileTakeRemark);
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        fileFingerprint = take.fingerprint;
        fileTakeDamage = take.presentSamples >= 0 || take.lostSamples > 0 ? fileTakeRemark : juce::String();
    }

    ComposedTake composed;
    composed.rate = take.rate;
    const double seconds = static_cast<double>(take.mid.size()) / take.rate;
    composed.mid = std::make_shared<const std::vector<float>>(std::move(take.mid));
    if (!take.side.empty())
        composed.side = std::make_shared<const std::vector<float>>(std::move(take.side));
    snapshots.setComposed(std::move(composed));
    takeLength = seconds;
    // The own playback played the file that went: the new one starts from
    // its beginning when the user plays it.
    ownTransport.playing = false;
    ownTransport.position = 0.0;
    ownTransport.jumpFlag = true;

    fileName = file.getFileName();
    filePath.exchange(path);
    startRestoreDue = false;
    awaitedFile.clear();
    if (appOwnTrack && fileMode && !isFileTrack)
        Settings::instance().set(lastFileKey, path);
    return true;
}

void SorvaneVorizProcessor::followTake()
{
    if (rateChanged.load())
        followRate();
    const auto& result = retuner.result();

    // The lead's play position in take seconds, the noise phones the
    // analysis found for its result, and its gate.
    std::shared_ptr<const voice::retune::NoisePhones> noisePhones;
    if (result != nullptr)
    {
        retuner.setPlayPosition(playPosition.load() - result->offset);
        {
            const std::lock_guard<std::mutex> lock(analysis.jobMutex);
            if (analysis.phones.resultId == result->id)
                noisePhones = analysis.phones.noise;
        }
        if (noisePhones != nullptr)
        {
            // New noise phones re-send the lead's edits (a save reads them).
            const std::lock_guard<std::mutex> lock(stateMutex);
            retuner.setNoisePhones(noisePhones);
        }
    }
    retuner.setHostPlaying(hostPlayingNow());
    publishEditedNotes();

    HarmonyStepInputs in;
    in.result = result;
    in.audio = retuner.audio();
    in.rate = retuner.sampleRate();
    in.leadEdits = &retuner.edits();
    in.leadRequest = retuner.editCount();
    in.voices = &voices;
    in.voicesVersion = voicesVersion;
    in.trackScale = scale.load();
    in.playPosition = retuner.playPosition();
    in.hostPlaying = hostPlayingNow();
    in.scaleCache = retuner.scaleCache();
    in.noisePhones = noisePhones;
    harmonies.update(in, snapshots.snapshotMutex);
    voicesFollowed = voicesVersion;
    leadEditsFollowed = in.leadRequest;
    scaleFollowed = in.trackScale;
    publishHarmonyMix();

    // Audition cuts its notes from the audio the playing render was made of.
    std::shared_ptr<const Retuned> playing;
    {
        const std::lock_guard<std::mutex> lock(snapshots.snapshotMutex);
        playing = snapshots.playing();
    }
    if (playing != nullptr && playing->audio != nullptr && playing->audio != auditionAudio &&
        madeFrom(*playing, result))
    {
        auditionAudio = playing->audio;
        auto take = result;
        auto audio = auditionAudio;
        audition.setTake(std::move(take), std::move(audio), retuner.sampleRate());
    }

    // A reopened take whose audio did not come back gets it from the capture
    // once the user has played it through and the DAW stands (a host that
    // stops sending blocks without a last stopped one stands after 1.5 s).
    const double rate = projectRate.load();
    if (!takeAudioPresent.load() && result != nullptr && !fileMode && !hostPlayingNow() && rate > 0.0)
    {
        const int64_t start = heard.heardStart.load();
        const int64_t end = heard.heardEnd.load();
        if (start >= 0 && start <= static_cast<int64_t>(std::round(result->offset * rate)) &&
            end >= static_cast<int64_t>(std::round((result->offset + result->length) * rate)) - 1 &&
            heardCompletely(result->offset, result->offset + result->length))
        {
            double audioRate = 0.0;
            auto audio = captureTakeAudio(*result, audioRate);
            auto side = captureTakeSide(*result);
            {
                const std::lock_guard<std::mutex> lock(stateMutex);
                retuner.setAudio(std::move(audio), std::move(side), audioRate);
            }
            auto take = result;
            std::shared_ptr<const std::vector<float>> takeAudio = retuner.audio();
            audition.setTake(std::move(take), std::move(takeAudio), audioRate);
            takeAudioPresent = true;
            cacheTake();
        }
    }
    // Or from the take the project state brought along, or the take cache.
    restoreCachedTake();

    const bool needsAudio =
        result != nullptr && (!retuner.edits().empty() || !voices.empty() || result->notesEdited ||
                              (!result->notes.empty() && result->sungStarts.size() == result->notes.size()));
    const bool present = takeAudioPresent.load();
    takeAudioMissing = !fileMode && !takeComposed.load() && !present && needsAudio;
    // The take's audio came back: a verdict of "not the take" made while it
    // was missing no longer holds. (Cleared once, when it comes back: cleared
    // at every tick it would cut short each verdict the detector keeps
    // making while the DAW plays something else.)
    if (present && !takeAudioWasPresent)
        takeMatch.clearMismatch();
    takeAudioWasPresent = present;
}

//==============================================================================
juce::AudioProcessorEditor* SorvaneVorizProcessor::createEditor()
{
    // In a host, a window that the host closes as the window handles one of
    // its events can fail a request of ours: the error stays ours.
    keepOwnXErrors();
    return createTrackEditor(*this);
}

bool SorvaneVorizProcessor::hasEditor() const
{
    const bool inHost = wrapperType != wrapperType_Undefined && wrapperType != wrapperType_Standalone;
    if (!inHost)
        return true;
    const auto display = namedXDisplay();
    if (display.empty())
    {
        logForInstance(this, lastLogLine, "No window: the host names no X display (DISPLAY is unset or empty)");
        return false;
    }
    if (!xDisplayOpen())
    {
        logForInstance(this, lastLogLine,
                       "No window: the X display the host names (" + juce::String(display) + ") cannot be reached");
        return false;
    }
    return true;
}

bool SorvaneVorizProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // A disabled main input is an empty set, which never equals mono or stereo.
    return layouts.getMainInputChannelSet() == out;
}

void SorvaneVorizProcessor::updateTrackProperties(const TrackProperties& properties)
{
    if (properties.name.isEmpty())
        return;
    trackName.set(cleanTrackName(properties.name));
}

juce::String SorvaneVorizProcessor::cleanTrackName(const juce::String& name)
{
    auto result = name.trim();

    // "<12> Lead" -> "Lead": a tag of one or more digits before the name.
    if (result.startsWithChar('<'))
    {
        const int close = result.indexOfChar('>');
        if (close >= 2 && result.substring(1, close).containsOnly("0123456789"))
            result = result.substring(close + 1).trim();
    }

    // "Lead [uuid]" -> "Lead": an identifier the DAW appends to the name.
    if (result.endsWithChar(']'))
    {
        const int open = result.lastIndexOfChar('[');
        if (open > 0)
        {
            const auto inside = result.substring(open + 1, result.length() - 1);
            if (inside.length() >= 32 && inside.containsOnly("0123456789abcdefABCDEF-"))
                result = result.substring(0, open).trim();
        }
    }
    return result;
}

std::unique_ptr<juce::AudioProcessor> createAppProcessor(Analysis::Seams seams)
{
    // As the Standalone wrapper makes the app's (createPluginFilterOfType),
    // with the seams handed in.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<SorvaneVorizProcessor>(std::move(seams));
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    processor->fileMode = true;
    processor->appOwnTrack = true;
    return processor;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new SorvaneVorizProcessor();
    // The app (the Standalone wrapper) works on audio files opened in it; an
    // instance in a DAW never does. Set before anything else sees the instance.
    processor->fileMode = juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
    processor->appOwnTrack = processor->fileMode;
    return processor;
}
