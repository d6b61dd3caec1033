#pragma once

#include "analysis/Analysis.h"
#include "analysis/LiveLine.h"
#include "analysis/SharedModels.h"
#include "editing/HarmonyVoice.h"
#include "platform/ara/ARAAudioSourceReader.h"
#include "platform/ara/AudioProcessorARAExtension.h"
#include "plugin/AraSourceReading.h"
#include "plugin/AuditionPlayback.h"
#include "plugin/BlockEngine.h"
#include "base/Clock.h"
#include "plugin/DawFeed.h"
#include "plugin/Guide.h"
#include "plugin/LinkClipPoll.h"
#include "plugin/LinkFolder.h"
#include "plugin/LinkTake.h"
#include "plugin/Log.h"
#include "plugin/OwnOutputDevice.h"
#include "plugin/OwnTransport.h"
#include "plugin/RegionRecord.h"
#include "plugin/RenderSnapshots.h"
#include "plugin/SharedText.h"
#include "plugin/SorvaneDocumentController.h"
#include "plugin/StatusLine.h"
#include "plugin/TakeMatch.h"
#include "plugin/TempoMap.h"
#include "plugin/TrackDoor.h"
#include "plugin/TrackLock.h"
#include "plugin/WorkerJobs.h"
#include "project/CaptureChunks.h"
#include "project/EditCarry.h"
#include "project/HarmonyRenders.h"
#include "project/HeardMap.h"
#include "project/ProjectState.h"
#include "project/ProjectStateReader.h"
#include "project/MidiExport.h"
#include "project/RateFollowing.h"
#include "project/SessionFile.h"
#include "project/TakeCache.h"
#include "project/TakePictures.h"
#include "render/Audition.h"
#include "render/Retuner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

/*
    The plug-in instance as the host sees it: one per plug-in instance, and
    one more per file track an instance opens.

    The processor is a thin owner of parts, each with a type of its own and
    its own thread rules:
        the capture chunks (CaptureChunks) and the heard map (HeardMap): what
            the DAW played, and which of it was heard;
        the render snapshots (RenderSnapshots): the lead render, the edited
            notes, the harmony mix and the composed take as the audio thread
            reads them, behind `snapshots.publishLock`;
        the harmony renders (HarmonyRenders): a Retuner per harmony voice;
        the worker threads: the analysis and the live line, the lead voice's
            Retuner and the Audition;
        the TempoMap, the Instances registry entry and the log.
    Its own functions keep the names other parts call them by (keptRange,
    transcribeKept, followTake, ensureLiveChunk, publishEditedNotes, ...);
    they are short and hand the work to the parts.

    Lifecycle. The constructor builds the buses, the members in declaration
    order (the worker threads start as their members are built: analysis,
    lead Retuner, Audition; the live line waits for its first chunk), joins
    the Instances registry, adds the host parameter, reads a new project's
    values from the settings, follows the settings store and starts the
    10 Hz timer. The destructor undoes it in order: the liveness token goes
    false first, the timer stops, the analysis is told to stop, the message
    thread is flushed (at most 2 s), the instance leaves the registry (the
    last one stops the Updater), stops following the settings, and then the
    members go in reverse order: the harmony voices' Retuners, the Audition,
    the lead Retuner, the analysis and the live line, each waiting for its
    thread.

    Threads: constructed and destroyed on the host's thread (normally the
    message thread, any other works too); prepareToPlay and releaseResources
    outside processing; processBlock on the host's audio thread (or a
    bouncing thread offline); the timer, settings changes and the take upkeep
    on the message thread. Each member says which threads touch it; values
    shared with the audio thread are atomics or reached through the snapshot
    lock, which the audio thread only tries.
*/
class SorvaneVorizProcessor : public juce::AudioProcessor,
                              public AudioProcessorARAExtension,
                              public TrackDoor,
                              private juce::Timer,
                              private juce::ChangeListener
{
public:
    using EditedNotes = ::EditedNotes;
    using HarmonyMix = ::HarmonyMix;
    using HarmonyRender = ::HarmonyRender;

    /** The analysis takes its transcriber from `analysisSeams` (tests); by
        default the models folder's models. */
    explicit SorvaneVorizProcessor(Analysis::Seams analysisSeams = {});
    ~SorvaneVorizProcessor() override;

    //==============================================================================
    // juce::AudioProcessor

    const juce::String getName() const override { return "Sorvane Voriz"; }

    /** [[ message_thread ]] Prepares the ARA renderers, sizes the file-track
        mix, and on a new project rate (outside file mode) frees the capture
        and forgets what was heard. */
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;

    /** [[ message_thread ]] Releases the ARA renderers when bound; keeps
        everything else. */
    void releaseResources() override;

    /** [[ audio_thread ]] The host's block: an offline bounce of an ARA
        instance first waits (bounded) for the take's composition, a block
        the host renders on its message thread before the take is composed
        plays the regions from their sources, then the block engine
        (processTrackBlock); a hidden track is silenced; in file mode the
        track's level, the file tracks' mix and its limiter. In real time no
        locks (the snapshot lock and the file tracks' lock are tried once),
        no allocation, no waits. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** Switching to offline starts a new bounce: a render wait that ran out
        in the last one no longer holds. [[ any_thread ]] */
    void setNonRealtime(bool isNonRealtime) noexcept override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    /** In a host that names no X display (a scanner, a headless run), or
        one that cannot be reached, the window is refused, with a line in
        the log: there is no display to show it on (see
        plugin/NamedDisplay.h). The app and the tools always have it. */
    bool hasEditor() const override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    /** The one program's name: hosts list it as a factory preset and expect
        a name. */
    const juce::String getProgramName(int) override { return programName; }
    void changeProgramName(int, const juce::String&) override {}
    static constexpr const char* programName = "Default";

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    /** Mono in with mono out, or stereo in with stereo out; nothing else. */
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** [[ any_thread ]] Keeps the cleaned DAW track name when the host gives one. */
    void updateTrackProperties(const TrackProperties& properties) override;

    /** The ARA extension the ARA glue binds through. */
    AudioProcessorARAExtension& araExtension() noexcept { return *this; }

    //==============================================================================
    // Names and identity

    /** The DAW track name without a leading "<digits>" tag or a trailing
        bracketed identifier of 32 or more hex digits and dashes. */
    static juce::String cleanTrackName(const juce::String& name);

    /** [[ any_thread ]] */
    juce::String getTrackName() const override { return trackName.get(); }

    /** True inside the project's own test hosts (the ARA ones,
        "SorvaneVorizAraTest" and "SorvaneVorizMatchTest", and the headless
        VST3 host "sv_vst3host"), asked once per process. */
    static bool isTestHost();

    /** [[ any_thread ]] except the audio thread. One line in the log, skipped
        when it repeats this instance's previous line. */
    void log(const juce::String& message) { logForInstance(this, lastLogLine, message); }

    /** [[ message_thread ]] Replaces the clock the time rules read (tests).
        The clock must outlive the processor. */
    void setClock(const Clock& c) noexcept { clockSource.store(&c); }
    const Clock& clock() const noexcept { return *clockSource.load(); }

    //==============================================================================
    // The take

    /** [[ message_thread ]] The timeline samples of the take to transcribe. */
    std::pair<int64_t, int64_t> keptRange() const { return heard.keptRange(projectRate.load()); }

    /** [[ message_thread ]] Marks [first, end) heard; the caller sets the heard range. */
    void markHeard(int64_t first, int64_t end, bool clearFirst)
    {
        heard.markHeard(first, end, clearFirst, projectRate.load());
    }

    /** [[ message_thread ]] Every 10 ms of [from, to) project seconds was heard. */
    bool heardCompletely(double from, double to) const { return heard.heardCompletely(from, to, projectRate.load()); }

    /** [[ message_thread ]] The take's samples for `result`: the composed take
        (file mode, ARA), else the capture over the result's span at the
        project rate (silence where nothing was captured); `rate` is set to
        their rate. */
    std::vector<float> captureTakeAudio(const AnalysisResult& result, double& rate);
    /** [[ message_thread ]] The side signal of the same take. */
    std::vector<float> captureTakeSide(const AnalysisResult& result);

    /** [[ message_thread ]] Sends the kept range of the capture to the
        analysis as the take "playback"; nothing when nothing was kept. */
    void transcribeKept();

    /** [[ message_thread ]] Reads an audio file as the take (composed store,
        file name and path, fingerprint). False, changing nothing, when it
        cannot be read. */
    bool readAudioFile(const juce::String& path);

    /** [[ message_thread ]] The take and render upkeep of every timer tick. */
    void followTake();

    /** [[ message_thread ]] Every harmony voice in use renders its current
        edits. Voices, lead edits or a scale changed since the upkeep last
        followed them are not rendered yet: until then a new voice's renderer
        is not even set up and the others sing the lead's edits as they were,
        so a mix or an export would leave a voice out or sing it stale. */
    bool harmoniesRendered() const override;

    /** [[ message_thread ]] For tests that put a played harmony mix in place
        themselves, as the upkeep would: the upkeep counts as having followed
        the voices, the lead's edits and the scale as they are now. */
    void markHarmoniesFollowedForTest()
    {
        voicesFollowed = voicesVersion;
        leadEditsFollowed = retuner.editCount();
        scaleFollowed = scale.load();
    }

    //==============================================================================
    // The companion link, transport requests and the own output device

    /** [[ message_thread ]] The link step of each timer tick (outside file
        mode, unbound, no composed take): takes a pairing number once (a
        number of its own drawing goes into the parameter "tavrolink" only
        once it can be told to the host, with the window open), follows a
        number the host puts into the parameter later, polls the clip list
        and, for a new one with clips, reads them on a reader thread and
        lays them into the capture when it reports back. */
    void followLink();

    /** [[ message_thread ]] Writes the instance file with the track's name
        and scale (the chosen one, else the detected key), or deletes it when
        there is no scale to offer. */
    void writeInstanceFile();

    /** [[ message_thread ]] Hands a request to the DAW through the host's
        playback controller of the bound renderer's document: command 0 go
        to `seconds`, 1 play, anything else stop. True when handed over. */
    bool requestTransport(int command, double seconds);

    /** [[ message_thread ]] The play/stop toggle: the DAW, else the
        companion, else the own transport (in file mode only the own). */
    void togglePlayback() override;

    /** [[ message_thread ]] The seek sequence (the roll's click, the ARA
        transport test hook): the own position, and the DAW or the companion. */
    void seekTo(double seconds) override;

    /** [[ message_thread ]] Opens the own output device named by the
        setting "outputDevice" (empty: the system's default). */
    void followOutputDevice();

    /** [[ message_thread ]] Closes the own output device; nothing when it is
        closed. */
    void closeOutputDevice() { ownDevice.close(); }

    /** [[ message_thread ]] The timer's step for the own output device: opens
        it (as followOutputDevice) once the own transport has played for
        151 ms while the DAW sent no block for 151 ms, unless it is open or
        the last opening failed; closes it when the own transport stopped,
        and then forgets a failed opening. */
    void tickOutputDevice();

    /** [[ message_thread ]] Puts the link folder elsewhere (tests); its
        refusals go to this instance's log. */
    void setLinkFolder(LinkFolder folder);

    /** The DAW plays (blocks that carry the own transport do not count).
        Only a block sets or clears the flag, and a host may stop sending
        blocks without a last stopped one: a flag no block has renewed for
        hostStandsAfterMs reads as stopped, so Play works again. */
    bool dawPlaying() const noexcept override { return hostPlayingNow() && !ownCarried.load(); }
    /** The last block was played and came less than hostStandsAfterMs ago. */
    bool hostPlayingNow() const noexcept
    {
        return hostPlaying.load() && Clock::elapsed(clock().millis(), lastBlockMs.load()) < hostStandsAfterMs;
    }
    static constexpr uint32_t hostStandsAfterMs = 1500;

    //==============================================================================
    // Audio-thread snapshots

    /** Makes capture slot `slot` (0..359) ready: zero-filled chunks published
        for channel 0 and, with more than one input channel, channel 1. When
        the memory cannot be had it logs and returns false: the slot's
        samples are skipped. [[ any_thread ]] except the audio thread in real
        time (an offline render may call it). */
    bool ensureLiveChunk(int slot) noexcept;

    /** Picks up a new lead render with its edited notes. [[ message_thread ]],
        or the audio thread offline. */
    void publishEditedNotes();

    /** Rebuilds the harmony mix and publishes it when it changed.
        [[ message_thread ]], or the audio thread offline. */
    void publishHarmonyMix();

    //==============================================================================
    // The block engine

    /** One block of the track: the play head into the transport values and
        the TempoMap, the counters the status line reads, the capture and its
        heard marks, the take match, and the output: the input with the lead
        render's differences and the harmonies (or the take played from
        memory), the track gain, the guide voice, the audition, file mode's
        limiter and the own transport's advance. Offline it first waits
        (bounded) for the renders. [[ audio_thread ]] */
    void processTrackBlock(juce::AudioBuffer<float>& buffer) noexcept;

    /** How an offline block waits 10 ms: by default it sleeps. Tests hand in
        one that moves their clock and the housekeeping on instead.
        [[ message_thread ]], before processing. */
    void setOfflinePause(std::function<void(int ms)> pause) { offlinePause = std::move(pause); }

    /** The ARA source reader the pass-through uses, made (again) when
        missing or stale. [[ message_thread ]] */
    std::shared_ptr<ARAAudioSourceReader> sourceReaderFor(ARAAudioSource* source);

    //==============================================================================
    // Adopting analysis results

    /** The analysis's completion callback: adopts its current result (hands
        it and the take's audio to the lead Retuner and the Audition, decides
        whether the take's audio is here, carries the remembered edits over,
        moves the harmony voices with the take). [[ message_thread ]] */
    void adoptResult();

    /** Remembers the lead's edits by where their notes were sung, before the
        take is transcribed again. [[ message_thread ]] */
    void rememberEdits();

    /** Installs `result` with its syllables (null: made from the words the
        analysis heard for it) and edits as the analysis's current one; its
        adoption then uses `edits`. [[ message_thread ]] */
    void setResult(std::shared_ptr<const AnalysisResult> result, std::shared_ptr<Syllables> syllables,
                   std::map<int, NoteEdit> edits) override;

    /** A copy of the analysis's syllables for a copy of `result` to carry,
        when they belong to `result`; null otherwise (setResult then makes
        them from the words heard): the words stage may have stored the
        syllables of the notes before a rebuild, which name other notes.
        [[ message_thread ]] */
    std::shared_ptr<Syllables> syllablesFor(const AnalysisResult* result) const;

    //==============================================================================
    // Sample-rate following, the take cache and the take's pictures

    /** [[ message_thread ]] When the project rate changed, resamples the take
        (composed, or the lead's captured one) to it on the following thread;
        the message thread then swaps it in, lays a captured take into the
        capture again and appends the change to the status. A following
        thread that cannot be started is logged and tried again next tick. */
    void followRate();

    /** [[ message_thread ]] Writes the lead's take to the take cache on a
        worker when it is captured, complete and not cached yet; and, when
        a save would embed it, has embeddedTakeCache encode it on its worker
        now, so the save only copies the bytes. */
    void cacheTake();

    /** [[ message_thread ]] Brings the take's audio back for a transcription
        that came without it, once per transcription: the take the project
        state brought along, else the take cache, read on a worker. */
    void restoreCachedTake();

    /** [[ message_thread ]] Lays restored audio (channels at `rate`, the
        take starting `offset` s into the timeline) into the capture as the
        take of `result` and hands it to the lead and the Audition; nothing
        unless `result` is still the current one, its audio is missing, there
        is a capture and `rate` is the project rate. Says what it did. */
    RestoredTakeUse adoptRestoredTake(const std::shared_ptr<const AnalysisResult>& result, std::vector<float> channel0,
                                      std::vector<float> channel1, double offset, double rate);

    /** [[ message_thread ]] Draws the analysis's current transcription's
        pictures again from the lead's take audio on a worker, and swaps them
        in while that transcription is still current and still lacks them. */
    void redraw();

    /** How the pictures are drawn (redrawJob); tests hand in one that fails.
        [[ message_thread ]], read when a redraw starts. */
    std::function<void(const std::vector<float>&, double, AnalysisResult&, const std::function<bool()>&)> drawPictures =
        redrawJob;

    //==============================================================================
    // Housekeeping

    /** [[ message_thread ]] The housekeeping tick (the 10 Hz timer calls it;
        a test may stop the timer and call it by hand). */
    void timerCallback() override;

    /** [[ message_thread ]] Stops the 10 Hz timer (tests drive the ticks). */
    void stopHousekeepingTimer() { stopTimer(); }

    /** [[ message_thread ]] What the DAW should change about what it feeds
        this instance, or empty. */
    juce::String dawFeedDiagnosis() const override;
    bool readWindowReadings(WindowReadings& out) const override;

    /** [[ message_thread ]] The status line as it would be written now. */
    juce::String statusLine();

    /** The host as the diagnosis words it; found once at construction.
        [[ any_thread ]] */
    void setHostKind(HostKind kind) noexcept { hostKind = kind; }

    /** The test hosts' edit: every note of the current transcription moved
        by the leading number of `cents` (as atof reads it) on the lead
        Retuner, logged. [[ message_thread ]] */
    void runTestEdit(const juce::String& cents);

    //==============================================================================
    // The project state

    /** The state as it is now, for a save: the project values, the tempo
        changes, and with a transcription its edits, voices and take. The
        shared records are taken as they are held; the edit maps, voices and
        the lead's take pointers are copied under `stateMutex`.
        [[ any_thread ]] except the audio thread. */
    ProjectState takeProjectState();

    /** The project values as the atomics hold them now. [[ any_thread ]] */
    ProjectValues currentValues() const override;

    /** Puts a state read from the project in place: the values and tempo
        changes, and the transcription for the analysis to install (its
        adoption then hands the edits to the lead). `remark` goes into the
        status beside the restored notes. [[ message_thread ]] */
    void applyProjectState(ProjectStateRead read, const juce::String& remark = {});

    //==============================================================================
    // File mode: file tracks and sessions (SorvaneVorizProcessorFiles.cpp).
    // Only a processor in file mode that is not itself a file track opens
    // file tracks and sessions; inside a DAW none of this acts.

    /** [[ message_thread ]] A new file track holding `file` (its saved
        `state` on top when given), appended to `fileTracks`; null when this
        processor may not have file tracks, the file is not there or it
        cannot be read. */
    SorvaneVorizProcessor* addFileTrack(const juce::File& file, const juce::MemoryBlock* state);

    /** [[ message_thread ]] Puts the file into this processor as its take,
        then the saved state on top; the saved transcription stays when it
        fits the file, else the file is transcribed again. */
    bool loadAudioFileWithState(const juce::File& file, const juce::MemoryBlock& state) override;

    /** [[ message_thread ]] Puts the file into this processor as a new take
        and transcribes it; harmony voices keep their settings but nothing
        that belonged to the old take's notes. */
    bool loadAudioFile(const juce::File& file) override;

    /** [[ message_thread ]] This processor's session: this track and its
        file tracks that hold a file, in order, then the held tracks of the
        last session read that are not open. */
    void writeSession(juce::OutputStream& out) override;

    /** [[ message_thread ]] The session written through a temporary sibling
        moved over `target`; a failure names its reason and leaves the
        target as it was. */
    juce::Result writeSessionFile(const juce::File& target) override;

    /** [[ message_thread ]] Reads a session into this processor: the first
        record whose file opens becomes this track, every later one a file
        track; the rest are held in `sessionTracks`. Returns the number of
        tracks opened (0 for a stream that is no session, which changes
        nothing). */
    int readSession(juce::InputStream& in) override;

    /** [[ message_thread ]] See TrackDoor. */
    void writeAppTracks(juce::OutputStream& out) override;
    std::vector<SessionTrack> restoreAppTracks(const SessionContents& kept) override;
    void setKeptTracksNote(const juce::String& why) override;
    void setTracksNotKeptNote(const juce::String& why) override;
    void setNoOneAppLockNote(const juce::String& why) override;
    void stopWork() override;
    bool workRunning() const override;
    juce::StringArray heldTracks() const override;

    /** [[ message_thread ]] Takes the whole list of file tracks out (under
        `trackLock`) for the caller to destroy outside the lock. */
    std::vector<std::unique_ptr<SorvaneVorizProcessor>> takeFileTracks();

    //==============================================================================
    // Exports (SorvaneVorizProcessorExports.cpp): WAV files of the singing as
    // edited and of the harmonies, MIDI files of the notes. [[ message_thread ]]

    /** The take's audio is here to export: false only for a DAW take whose
        audio did not come back with a reopened project. */
    bool takeAudioHere() const override;

    /** The lead's render (and, with `harmonies`, every harmony voice's)
        matches its current edits. */
    bool exportRendered(bool harmonies) const override;

    /** The singing as edited (or, with `harmonies` and at least one voice,
        the harmonies mixed into two channels) as a WAV file starting at the
        timeline's zero. Fails, naming why, without a transcription, with a
        render behind the edits, without the take's audio, or on a file
        error. */
    juce::Result renderEditedTake(bool harmonies, const juce::File& file) override;

    /** Each harmony voice alone, one mono file each, named "<prefix>
        (harmony N, <interval>)" in `folder` (made when missing); the full
        paths written. Nothing while a harmony render is behind. */
    juce::StringArray writeHarmonies(const juce::File& folder, const juce::String& prefix) override;

    /** The track as the MIDI export reads it: its result, the lead's edits
        of that very result, its three MIDI flags and its tempo. Null result
        without a transcription. */
    MidiTrackSource midiSource() const override;

    /** The notes as a MIDI file (see midiTrack for the mappings and
        `notesStart`). Fails without a transcription or on a file error. */
    juce::Result writeMidi(const juce::File& file, const TimeMapping* mappingIn = nullptr,
                           TimeMapping* mappingOut = nullptr, const double* notesStart = nullptr) const;

    /** Every track that has a transcription merged into one MIDI file, one
        MIDI track each named `names[i]`, all timed by the first exported
        track's mapping. Fails when no track has a transcription or on a file
        error. */
    static juce::Result writeAllMidi(const std::vector<const SorvaneVorizProcessor*>& tracks,
                                     const juce::StringArray& names, const juce::File& file);

    //==============================================================================
    // The window's door (SorvaneVorizProcessorDoor.cpp). [[ message_thread ]]

    bool isFileMode() const override { return fileMode; }
    bool isAddedFileTrack() const override { return isFileTrack; }
    juce::String openedFilePath() const override { return filePath.get(); }
    juce::AudioProcessor& audioProcessor() override { return *this; }
    std::shared_ptr<const AnalysisResult> currentResult() const override;
    std::shared_ptr<const Syllables> currentSyllables() const override;
    bool tryCurrentSyllables(std::shared_ptr<const Syllables>& out) const override;
    WordsHeard wordsHeard() const override;
    std::shared_ptr<const TakePhoneLine> currentPhoneLine() const override;
    juce::String analysisStatus() const override;
    std::shared_ptr<const AnalysisResult> leadResult() const override;
    std::map<int, NoteEdit> leadEdits() const override;
    int64_t editRequestNumber() const override;
    std::shared_ptr<const Retuned> leadRender() const override;
    bool leadRendering() const override;
    const LiveLine* liveCaptureLine() const override { return fileMode ? nullptr : &liveLine; }
    std::shared_ptr<const RetunerTraits> traits() const override;
    std::vector<HarmonyVoice> harmonyVoices() const override;
    uint64_t harmonyVoicesVersion() const override { return voicesVersion; }
    std::vector<std::map<int, NoteEdit>> harmonyRenderEdits() const override;
    uint64_t harmonyRenderCount() const override { return harmonies.harmonyChanges; }
    MidiTempoInputs tempoReading() const override;
    MidiTempoInputs tempoReadingWithoutLog() const override;
    AnalysisProgress analysisProgress() const override;
    double capturedSeconds() const override;
    double takeSeconds() const override { return takeLength.load(); }
    double takeAudioSeconds() const override;
    uint32_t clockMillis() const override { return clock().millis(); }
    int tempoLogWrites() const override;
    std::uint64_t tempoLogGeneration() const override;
    double playheadSeconds() const override { return playPosition.load(); }
    bool ownPlaying() const override { return ownTransport.playing.load(); }
    TrackMix trackMix() const override { return { trackLevelDb.load(), trackQuiet.load() }; }
    void setLeadEdits(std::map<int, NoteEdit> edits) override;
    void setVoices(std::vector<HarmonyVoice> newVoices) override;
    void setScale(int32_t code) override;
    std::vector<trackscale::OtherScale> otherInstanceScales() override;
    juce::File windowReadoutFile() const override;
    double leadRenderProgress() const override;
    LoopRange loopRange() const override;
    void setValues(const ProjectValues& values) override;
    void setTrackMix(TrackMix mixToUse) override;
    void projectChanged() override;
    EditHistory& editHistory() override { return history; }
    bool auditionNote(int note, const NoteEdit& edit) override;
    void endAudition() override;
    void setLoop(bool on, double startSeconds, double endSeconds) override;
    void setNoOutput(const juce::String& why) override;
    void transcribe() override { transcribeKept(); }
    juce::Result exportMidi(const juce::File& file) const override { return writeMidi(file); }
    void setMidiFlags(bool snap, bool bend, bool velocity) override;
    std::vector<TrackDoor*> tracks() override;
    TrackDoor* openFileTrack(const juce::File& file, const juce::MemoryBlock* state) override;
    bool removeFileTrack(TrackDoor* track) override;
    bool moveFileTrack(int from, int to) override;
    void closeFileTracks() override;
    void requestModels() override { analysis.requestPrepare(); }
    void setEditorRefresh(std::function<void()> refresh) override { analysis.onEditorChanged = std::move(refresh); }
    bool playsOriginal() const override { return playOriginal.load(); }
    void setPlaysOriginal(bool original) override { playOriginal = original; }
    bool isTranscribing() const override { return analysis.busy.load(); }
    bool editsOff() const override { return takeMatch.isMismatch(); }
    bool keepsNewerState() override { return holdsNewerProjectState() || holdsUnreadProjectState(); }
    const void* araDocument() const override { return controller; }
    void setTrackName(const juce::String& name) override { trackName.set(name); }
    void setSoloSilenced(bool silenced) override { trackHidden = silenced; }
    bool soloSilenced() const override { return trackHidden.load(); }
    juce::MemoryBlock projectState() override;
    juce::Result takeOverFirstFileTrack() override;

    //==============================================================================
    // Members, in declaration order (construction order). The window reads and
    // changes them only through the door above; those that nothing outside the
    // processor needs are private where they stand, so the order is kept.

    // Mode and names.
    bool fileMode = false; ///< a file-mode track; set before the processor is shared
    SharedText trackName;  ///< the cleaned DAW track name
    juce::String fileName; ///< the opened audio file's name with its extension; [[ message_thread ]]
    SharedText filePath;   ///< the opened audio file's path

    // Project values, stored in the project state. MIDI snap, pitch bend,
    // velocity, follow playhead and spectrum shown start from the settings.
    std::atomic<bool> captureOn { true };
    std::atomic<float> mix { 0.0f }; ///< 0 the track's singing .. 1 the guide voice; 0.5 both
    std::atomic<bool> midiSnap { false }, midiBend { false }, midiVelocity { true };
    std::atomic<bool> followPlayhead { true }, spectrumShown { false };
    std::atomic<bool> spareViewFlag { true }; ///< kept for the project state only
    std::atomic<bool> spectrumView { true };  ///< the spectrum strip under the roll is open
    std::atomic<int32_t> scale { -1 };        ///< the track's ScaleCode; negative = none chosen
    std::atomic<int32_t> tempoSource { 0 };   ///< 0 the DAW, 1 the singer, 2 fixed
    std::atomic<double> fixedTempo { 120.0 }; ///< bpm
    std::atomic<int32_t> beatsPerBar { 0 };   ///< 0 = as read
    std::atomic<int32_t> stripHeight { 200 }; ///< pixels of the strips under the roll

    // Host transport as last seen (written by the audio path).
    std::atomic<double> playPosition { 0.0 }; ///< s of timeline: the end of the last played block, or the standing position
    std::atomic<bool> hostPlaying { false };  ///< the last block was played (the DAW plays, or carries the own transport)
    std::atomic<bool> ownCarried { false };   ///< the last block played the own transport (the DAW stands and sends blocks)
    std::atomic<uint32_t> lastBlockMs { 0 };  ///< clock time of the last block; 0 = never
    DawFeed feed;                             ///< the play head's transport, counters and stamps

    /** The instance's own transport: switched by the transport requests,
        advanced by the block engine while the DAW stands and sends blocks,
        and by the own output device otherwise. */
    OwnTransport ownTransport;

    // What the window switches on the track.
    std::atomic<bool> playOriginal { false }; ///< "Original": the edits are not heard (in real time)
    std::atomic<bool> trackHidden { false };  ///< another instance's window hides the other tracks
    std::atomic<bool> bounceWithoutEdits { false }; ///< an offline bounce went out without the edits; stays set
    std::atomic<float> trackLevelDb { 0.0f }; ///< file mode: the track's level
    std::atomic<bool> trackQuiet { false };   ///< file mode: the track is switched off
private:
    std::atomic<bool> loopOn { false };       ///< file mode: the ruler loop
public:
    std::atomic<double> loopStart { 0.0 }, loopEnd { 0.0 }; ///< s

    TempoMap tempoMap;

    /** Starts a worker thread right where its member is declared, so the
        threads start in the order the members are built: the analysis thread
        (after the model runtime was looked for once), then the lead Retuner
        (which starts its own), then the Audition. */
    struct StartedThread
    {
        StartedThread(juce::Thread& thread, juce::Thread::Priority priority, void (*before)() = nullptr)
        {
            if (before != nullptr)
                before();
            thread.startThread(priority);
        }
    };

    // Worker objects.
    LiveLine liveLine; ///< not started: its feeder starts it with the first chunk
    Analysis analysis; ///< started at low priority
    StartedThread analysisStarted { analysis, juce::Thread::Priority::low, [] { onnxRuntimeAvailable(); } };
    Retuner retuner;                  ///< the lead voice's
    std::vector<HarmonyVoice> voices; ///< the track's harmony voices; [[ message_thread ]]
    uint64_t voicesVersion = 0;       ///< raised by whoever changes `voices`; [[ message_thread ]]
    uint64_t voicesFollowed = 0;      ///< the voicesVersion the harmonies' upkeep last followed; [[ message_thread ]]
    int64_t leadEditsFollowed = -1;   ///< the lead's editCount the harmonies' upkeep last followed; [[ message_thread ]]
    int32_t scaleFollowed = -2;       ///< the track's scale the harmonies' upkeep last followed; [[ message_thread ]]
    EditHistory history;              ///< the window's undo steps; never saved; [[ message_thread ]]
    Audition audition;
private:
    StartedThread auditionStarted { audition, juce::Thread::Priority::high };
public:
    std::atomic<bool> auditionHold { true };       ///< "auditionHold"
    std::atomic<float> auditionClickGain { 1.0f }; ///< 10^("auditionDb" / 20)
    std::atomic<bool> harmoniesBypass { false };

    // Take state.
    std::atomic<bool> rateChanged { false }; ///< the project rate changed; the rate following picks it up

    // ARA composition and reading, as the audio path waits for them.
    std::atomic<bool> emptyPlaybackRenderer { false }; ///< bound as a playback renderer without regions
    std::atomic<bool> araReadPending { false };        ///< an ARA read is in progress
    std::atomic<double> araTakeStart { 0.0 };          ///< s: where the composed take starts on the timeline
    std::atomic<uint32_t> composeTime { 0 };           ///< clock time of the last composition; 0 = never
    std::atomic<int64_t> composeCount { 0 };           ///< compositions so far
    std::map<ARAAudioSource*, std::shared_ptr<ARAAudioSourceReader>> sourceReaders; ///< [[ message_thread ]]

    // Edits carried over to the next transcription; [[ message_thread ]].
    std::vector<EditCarry> editCarries;
    double carriedOffset = 0.0;                ///< s: the take offset the carries were taken from
private:
    int64_t carriedSerial = 0;                 ///< id of that result; 0 = none
public:
    int64_t carriedRestore = 0;                ///< id of a result restored with an opened file; carries never go to it
    bool carriesPending = false;               ///< remembered since the last adoption: the voices may move
    std::map<int, NoteEdit> restoredEdits;     ///< read from the project state, for the next adoption
private:
    std::map<int, NoteEdit> pendingEdits;      ///< handed in with setResult
public:
    bool resultPending = false;                ///< setResult's result is to be adopted with pendingEdits
    bool restoredFromProject = false;          ///< the result about to be adopted came from the project
    bool keepLiveEdits = false;                ///< adopt with the lead's current edits instead of pendingEdits
private:
    SharedText lastTakeName;                   ///< the name of the last adopted take
public:
    juce::String linkSignature;                ///< the link clips' signature of the current take
    juce::String pendingLinkSignature;         ///< of the clips being laid out
    int64_t redrawnSerial = 0;                 ///< the result whose pictures were last asked for

    /** True from construction until the destructor begins; every lambda
        posted to another thread holds a copy and does nothing once it reads
        false. */
    const std::shared_ptr<std::atomic<bool>> alive;

    /** The host parameter "tavrolink": the link pairing number, saved with
        the DAW project. */
    juce::AudioParameterFloat* linkParameter = nullptr;

    // Instance.
    const juce::String instanceId;            ///< 32 lowercase hex digits, random per instance
    int tickCount = 0;                        ///< timer ticks; [[ message_thread ]]
    /** Held through every tick; the destructor takes it once the timer is
        stopped, so a tick in progress ends before anything goes, and all a
        tick did happens before the destruction, however long the message
        thread is busy (a wait for the message thread gives up after 2 s). */
    std::mutex tickMutex;
    std::atomic<int64_t> timerProgress { 0 }; ///< timer ticks, for waiters on other threads
    /** (Mutable: hasEditor(), a const member, logs its refusal.) */
    mutable LastLogLine lastLogLine;
private:
    std::atomic<HostKind> hostKind { HostKind::other };
public:

    // The housekeeping's own state; [[ message_thread ]].
private:
    int64_t blocksAtLastLine = 0;     ///< the block counter when the status line was last written
    uint32_t lastLineMs = 0;          ///< when it was written
public:
    double liveCursor = -1.0;         ///< s: the start of the next live-line window; -1 = none
    bool playingPartnerRender = false; ///< this instance plays the render of its twin with the window
    bool testEditDone = false;
    bool transcriptionWaits = false;  ///< a wanted transcription waits for the DAW to stop

    // Capture.
    CaptureChunks chunks;

    // File tracks.
    std::vector<std::unique_ptr<SorvaneVorizProcessor>> fileTracks; ///< under trackLock
private:
    TrackLock trackLock;
public:
    juce::AudioBuffer<float> fileTrackMix; ///< the file tracks' mixing buffer; under trackLock
private:
    double lastSampleRate = 0.0;           ///< of the last prepareToPlay
    int lastBlockSize = 0;
public:
    bool isFileTrack = false; ///< one of another processor's file tracks
    std::vector<SessionTrack> sessionTracks; ///< tracks of the last session read that were not opened; [[ message_thread ]]
    /** The transcriber this processor was made with, for its file tracks. */
    Analysis::Seams fileTrackSeams;

    // The app's own track (SorvaneVorizProcessorFiles.cpp). The app keeps its
    // tracks when it quits as a session (writeAppTracks), whose first record
    // is this track with its file's path, and puts them back when it starts
    // (restoreAppTracks). File mode keeps no audio in a state, so the file is
    // opened again under the restored state; the file this track opens is
    // also kept in the settings, for a project state alone (what the app
    // kept before it kept every track) restored at the start.
    static constexpr const char* lastFileKey = "appLastFile";
    /** The app's own track: remembers the file it opens and opens it again
        at the restore that follows its making. Set with fileMode, before the
        processor is shared; never on a file track or in a DAW. */
    bool appOwnTrack = false;
    /** [[ message_thread ]] Puts the start's restored state in place over the
        remembered file; when that file is gone or unreadable, the state with
        a remark saying so, and the file awaited by a later open. */
    void restoreOverLastFile(const juce::MemoryBlock& state);
    /** [[ message_thread ]] The same over the file at `path` (empty: not
        known). */
    void restoreOverFile(const juce::String& path, const juce::MemoryBlock& state);
    /** [[ message_thread ]] The session of this track and its file tracks;
        with `ownWithoutFile`, this track's record is written also while it
        has no file open but waits for one or holds work. */
    void writeTracks(juce::OutputStream& out, bool ownWithoutFile);
private:
    std::atomic<bool> startRestoreDue { true }; ///< no restore and no file opened yet
    juce::String awaitedFile; ///< the restored notes' missing file; [[ message_thread ]]
public:

    // Heard map.
    HeardMap heard;

    // Render publication.
    std::atomic<bool> transcriptionWanted { false }; ///< the capture grew since the last transcription
    std::atomic<double> projectRate { 0.0 };         ///< Hz; 0 until the first prepareToPlay
    RenderSnapshots snapshots;
    HarmonyRenders harmonies;

    // The take (beside the capture and the composed store in `snapshots`).
    std::atomic<bool> takeComposed { false };                ///< the take was composed from ARA regions
    std::atomic<bool> takeAudioPresent { true };             ///< the lead Retuner holds the take's real audio
    std::atomic<bool> takeAudioMissing { false };            ///< something needs the take's audio and it is not here
    /** What of the opened file is not its take ("its first 3 hours only",
        "cut short: ..."), said in the log; empty for a whole file. */
    juce::String fileTakeRemark;
    /** What of it the transcription's name says: only that it holds the
        first 3 hours (damage is said in the notice, never in the name). */
    juce::String fileTakeNameRemark;
    /** The remark when it tells of damage (a file cut short, or frames of
        it lost), for the window's warning notice; empty otherwise. Under
        stateMutex. */
    juce::String fileTakeDamage;
    uint64_t fileFingerprint = 0;                            ///< of the opened file
    std::atomic<double> takeLength { 0.0 };                  ///< s: the composed take, for the own playback
    std::shared_ptr<const std::vector<float>> auditionAudio; ///< the take audio last handed to Audition

    // ARA binding and following (SorvaneVorizProcessorAra.cpp); [[ message_thread ]]
    // unless marked otherwise.
    using AraSourceAudio = ::AraSourceAudio;

    /** Notices changed and deleted sources of the take: either leads to a
        new read at the next follow step. */
    class SourceWatch : public ARAAudioSourceListener
    {
    public:
        explicit SourceWatch(SorvaneVorizProcessor& owner) : owner(owner) {}
        void doUpdateAudioSourceContent(ARAAudioSource* source, ARAContentUpdateScopes scopes) override;
        void willDestroyAudioSource(ARAAudioSource* source) override;

    private:
        SorvaneVorizProcessor& owner;
    };

    ARADocumentController* controller = nullptr; ///< the controller this processor is entered under
    std::vector<RegionRecord> regions;           ///< the regions the take was composed from
private:
    std::vector<RegionRecord> regionsBeingRead;  ///< the regions of the read in progress
public:
    bool regionsFromDocument = false;            ///< `regions` are the whole document's
    bool araReading = false;                     ///< a read is in progress (araReadPending for other threads)
    bool rereadWanted = false;                   ///< the next follow step reads again, even for the same regions
    int stretchedRegions = 0;                    ///< regions of the take played at another length than their source span
    bool newerArchive = false;                   ///< the document's archive is a newer version's: nothing is transcribed
    std::map<ARAAudioSource*, std::shared_ptr<const AraSourceAudio>> sourceAudio; ///< every source of the composed take
    std::set<ARAAudioSource*> watchedSources;    ///< the sources sourceWatch listens to
private:
    SourceWatch sourceWatch { *this };
public:

    /** The follow step of every housekeeping tick: the instance's role and
        regions, the controller map, the region records; a pure move of every
        region moves the take, the first regions of an opened project bring
        the track's state back from the document's archive, and anything
        else new starts the reader job. [[ message_thread ]] */
    void followAra();

    /** The reader thread's body: reads and composes, and reports back to the
        processor on the message thread through posted calls that do nothing
        once `token` reads false. [[ any_thread ]] */
    static void araReadJob(SorvaneVorizProcessor* processor, std::shared_ptr<std::atomic<bool>> token,
                           AraSourceInputs inputs, std::vector<RegionRecord> records, double rate);

    // The reader job's reports, each ending the read. [[ message_thread ]]
    /** A source could not be read: the next follow step reads again. */
    void araReadFailed();
    /** The job ended by an exception: no read until something changes. */
    void araReadEnded();
    /** The take composed from `records`: installed unless a newer read
        superseded it; the saved take's audio again keeps the restored notes,
        the same audio again keeps everything, anything else is transcribed. */
    void araComposed(AraSourceAudioMap audio, std::vector<RegionRecord> records, AraComposition take);
private:
    /** The transcription a composition started, until a result of another
        transcription than the one current then is adopted: the take start
        it was asked at, and that current one's id (0: none). */
    struct ComposedTranscription
    {
        double start = 0.0; ///< s, timeline
        int64_t before = 0;
    };
    std::optional<ComposedTranscription> composedTranscription; ///< [[ message_thread ]]
    /** `result` as the track is to adopt it: the composed take's
        transcription, asked at a take start the regions have left since,
        laid where the take starts now (the analysis holds the laid copy from
        then on). [[ message_thread ]] */
    std::shared_ptr<const AnalysisResult> laidOnComposedTake(std::shared_ptr<const AnalysisResult> result);
public:

    /** The project state read last was a newer version's, held whole: no
        transcription may replace what it holds. [[ message_thread ]] */
    bool holdsNewerProjectState();
    /** The project state read last could not be read at all and no new work
        has replaced it yet: its bytes are what a save gives back, and no
        transcription the user did not ask for may replace them.
        [[ message_thread ]] */
    bool holdsUnreadProjectState();

    /** The transport test hook of the ARA test hosts: seek to `takeStart`
        + 0.5 s, then the play toggle. [[ message_thread ]] */
    void araTransportTestHook(double takeStart);

    /** [[ message_thread ]] Takes this processor out of the controller map
        and forgets its controller; nothing when it has none. */
    void leaveDocumentController();

    /** This instance's claim on a track of its document's archive: the IDs
        its own regions play (not the document's), when it holds a
        transcription and is not being destroyed. [[ any_thread ]], under the
        controller map's lock (the archive writer). */
    std::optional<ArchiveClaim> archiveClaim();

    /** [[ message_thread ]] Hands the IDs of `regions` to the archive
        writer; called whenever `regions` or `regionsFromDocument` change. */
    void publishArchiveIds();

    /** Whether the input still is the captured take (the block engine runs it
        and fades the edits while it says no). */
    TakeMatch takeMatch;

    /** The track's notes sung back (the block engine runs it). */
    Guide guide;

private:
    /** The note the user clicked, played (the block engine runs it). */
    AuditionPlayback auditionPlayback;
public:

    /** The block engine's own state and its sample work. [[ audio_thread ]] */
    BlockEngine engine;

    // The per-block path's own state; [[ audio_thread ]].
private:
    float trackGain = 1.0f;       ///< file mode: the track gain of the previous block
public:
    float mixLimiterGain = 1.0f;  ///< the file tracks' mix limiter at the end of the previous block
private:
    int64_t seenComposeCount = 0; ///< the composeCount the offline wait last reacted to
    int64_t waitTarget = -1;      ///< the timerProgress an offline block waits for
public:
    bool offlineWaitStalled = false; ///< a wait for the ARA composition ran out once: no more waiting
private:
    std::atomic<bool> renderWaitStalled { false }; ///< a wait for the renders ran out in this bounce
public:

    // The project state.
    /** Held by the message thread around every change of what a save reads
        off the message thread: the lead Retuner's take (setTake, setResult,
        setAudio, setEdits), `voices`, `restoredEdits`, `pendingEdits`,
        `resultPending`, `keepLiveEdits`, `linkSignature`, `embedded`,
        `newerState` and `fileFingerprint`; and by a save only while it copies
        them. Nothing else is called while it is held (no Analysis, Settings,
        Instances, log, snapshot or chunk lock). */
    mutable std::mutex stateMutex;
private:
    EmbeddedTakeCache embeddedTakeCache;                 ///< the last take's FLAC, reused by the next save
public:
    std::shared_ptr<const Embedded> embedded;            ///< the take a restored state brought; stateMutex
    std::shared_ptr<const juce::MemoryBlock> newerState; ///< a newer version's state, kept whole; stateMutex
    /** What the restored state lost to damage, told to the user (the window's
        warning) and the log; empty for a sound state. stateMutex. */
    juce::String projectDamage;
    /** That damaged state's bytes as they came: a save gives them back
        unchanged until a window has shown `projectDamage`, so the DAW saves
        nothing over the project before the user knows. stateMutex. */
    std::shared_ptr<const juce::MemoryBlock> damagedState;
    /** A window has read `projectDamage` since the restore. */
    mutable std::atomic<bool> projectDamageShown { false };
    /** The damaged state was cut short: its bytes are given back, shown or
        not, until new work starts on the track (`workSinceRestore`), since
        a state written from what was read would drop for good whatever a
        later reading could still make of the cut. stateMutex. */
    bool projectCut = false;
    /** The user changed the project (an edit, undo, the scale, a new take)
        since the last restore. */
    std::atomic<bool> workSinceRestore { false };
    /** A restored state that could not be read at all, as it came: a save
        gives it back unchanged while the track has no transcription of its
        own, so opening a project and saving it never gives the host an empty
        one in its place. Dropped when new work starts on the track (a file
        opened on it) or another state is restored. stateMutex. */
    std::shared_ptr<const juce::MemoryBlock> unreadState;
    /** Why it could not be read, for the window's notice; stateMutex. */
    juce::String unreadWhy;
private:
    uint64_t savedFingerprint = 0;    ///< the opened file's fingerprint the state was saved with; [[ message_thread ]]
public:
    int64_t restoredSerial = 0;       ///< id of the result the last restore installed; [[ message_thread ]]

    // Sample-rate following, the take cache and the pictures. Last, so the
    // following thread is joined (and the workers are waited for) before the
    // rest goes.

    /** The one sample-rate following thread; joined before the next one starts. */
    RateFollower resampler;

    /** The take cache's writes and reads and the pictures' drawing. */
    WorkerJobs workerJobs;

    /** The transcription the embedded or cached take was last looked for
        (compared by owner, so a new transcription at a reused address is
        tried too). [[ message_thread ]] */
    std::weak_ptr<const AnalysisResult> restoreTriedFor;

    // The companion link. [[ message_thread ]] unless marked.
    LinkFolder linkFolder;                     ///< "/tmp/tavro-link" (tests point it elsewhere)
    std::atomic<int> pairingNumber { 0 };      ///< N; 0 until the first link step; [[ any_thread ]]
    /** The parameter value the link step last saw (or wrote); a different
        one is the host's (a restore, automation, the user) and is followed. */
    float linkParameterSeen = 0.0f;
    /** The number drawn in the constructor and put into the parameter
        before any host could read it; the first link step takes it unless
        the host has put another value there. [[ any_thread ]] */
    std::atomic<int> openingNumber { 0 };
    LinkClipPoll linkPoll;                     ///< linkFileTime, linkParseFailures
    bool linkReading = false;                  ///< a link reader thread is running
    std::atomic<int> linkWarped { 0 };         ///< warped clips at the last parse (the editor's hint)
    LinkLaidSpan laid;                         ///< laidFirst, laidEnd

    /** The own output device; declared after everything its callback reads,
        so it closes before they go. */
    OwnOutputDevice ownDevice;
    /** File mode: why the app's output device is not open (the app says);
        empty while it is, or before it was tried. [[ message_thread ]] */
    juce::String noOutput;
    juce::String keptTracksNote; ///< file mode: why the app's kept tracks were not put back; [[ message_thread ]]
    juce::String tracksNotKeptNote; ///< file mode: why the window's tracks cannot be kept; [[ message_thread ]]
    juce::String noOneAppLockNote; ///< file mode: why the app runs without its one-app lock; [[ message_thread ]]

private:
    /** [[ message_thread ]] The laying report of the link reader thread. */
    void layLinkClips(const LinkLaying& laying, const juce::String& signature);

    /** What the own output device plays. */
    DeviceOut::Sources deviceSources();

    /** The IDs of the own regions, sorted, unique, none empty; empty when
        the regions are the document's. Written by publishArchiveIds, read by
        the archive writer on the host's thread. */
    std::mutex archiveIdsMutex;
    std::vector<std::string> archiveIds; ///< under archiveIdsMutex

    /** Logs the roles the host bound this instance in. */
    void didBindToARA() noexcept override;

    /** Stops listening to every watched source (the destructor). */
    void stopWatchingSources();

    /** [[ message_thread ]] The audition values follow the settings store. */
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    /** [[ audio_thread ]] Writes a played block into the capture and marks it heard. */
    void captureBlock(const juce::AudioBuffer<float>& buffer, int64_t timelineSample, bool offline) noexcept;

    /** [[ audio_thread ]] Offline: waits (bounded) for the ARA composition. */
    void waitForComposition() noexcept;
    /** [[ audio_thread ]] Offline: waits (bounded, once a bounce) for the
        renders; true when some Retuner still renders. */
    bool waitForRenders() noexcept;
    bool renderersBusy() const noexcept;
    void pause(int ms) noexcept;
    /** [[ audio_thread ]] The file tracks mixed into the block, limited. */
    void mixFileTracks(juce::AudioBuffer<float>& buffer, bool ownPlaying, double ownPosition) noexcept;

    // The steps of processTrackBlock, in the order it takes them. Each runs on
    // the audio thread: no locks (the snapshot lock is taken by
    // processTrackBlock, tried once; the file tracks' lock is tried once), no
    // allocation, no waits (but prepareBounceBlock's bounded offline wait).

    /** What the steps of one track block share: its shape, the transport
        the block found, its gains and what plays in it. On the audio
        thread's stack for one block. */
    struct BlockContext
    {
        juce::AudioBuffer<float>& buffer;
        int n = 0;            ///< samples in the block
        int channels = 0;     ///< the buffer's channels
        int inputs = 0;       ///< input channels the buffer holds
        int outputs = 0;      ///< output channels the buffer holds
        double rate = 0.0;    ///< Hz: the project rate
        bool offline = false; ///< a block of an offline bounce
        uint32_t nowMs = 0;   ///< the clock when the block began

        // The DAW's play head (outside file mode).
        bool positionKnown = false; ///< the host gave a position
        bool saidPlaying = false;   ///< the host said it plays
        bool playing = false;       ///< it plays, or a bounce moves along the timeline
        int64_t timeline = -1;      ///< the block's first timeline sample; -1 when unknown

        // The transport.
        bool played = false;     ///< the block plays (the DAW or the own transport)
        bool carried = false;    ///< the own transport, carried by the DAW's blocks
        double blockStart = 0.0; ///< s: where the block starts on the timeline

        // The track and guide gains, 0..1, ramped from the last block's.
        bool ramping = true; ///< false in an offline bounce outside file mode (no ramps, no guide)
        float trackFrom = 1.0f, trackTo = 1.0f;
        float guideFrom = 0.0f, guideTo = 0.0f;

        // What plays, read under the snapshot lock.
        bool composed = false;                  ///< the take is composed from the regions
        bool emptyRenderer = false;             ///< the ARA renderer holds no regions
        double composedRate = 0.0;              ///< Hz: the composed take's rate
        const Retuned* lead = nullptr;          ///< the lead render heard in this block, or null
        const HarmonyMix* harmonyMix = nullptr; ///< the harmonies heard in this block, or null
    };

    /** [[ audio_thread ]] The DAW's play head into the feed, the TempoMap
        and the block's transport values. No locks, no allocation. */
    void readPlayHead(BlockContext& block) noexcept;
    /** [[ audio_thread ]] The input peak and the counters the status line
        reads; a bounce moving along the timeline plays. No locks, no
        allocation. */
    void countBlock(BlockContext& block) noexcept;
    /** [[ audio_thread ]] A playing DAW: the take match and the capture; a
        standing one: the own transport carried by its blocks. No locks, no
        allocation. */
    void playOrStand(BlockContext& block) noexcept;
    /** [[ audio_thread ]] The transport values the window and the
        housekeeping read. No locks, no allocation. */
    void publishTransport(const BlockContext& block) noexcept;
    /** [[ audio_thread ]] The track and guide gains from the mix. No locks,
        no allocation. */
    void takeGains(BlockContext& block) noexcept;
    /** [[ audio_thread ]] Offline: waits (bounded, once a bounce) for the
        renders and publishes what they made; marks a bounce without edits. */
    void prepareBounceBlock() noexcept;
    /** [[ audio_thread ]] The own transport over the capture: the take as it
        was kept. No locks, no allocation. */
    void playKeptTake(const BlockContext& block) noexcept;
    /** [[ audio_thread ]] The lead render's differences and the harmonies
        over the input, faded by the take match. No locks, no allocation. */
    void addRenders(BlockContext& block) noexcept;
    /** [[ audio_thread ]] The track gain, or the take played from memory.
        No locks, no allocation. */
    void playTrack(BlockContext& block) noexcept;
    /** [[ audio_thread ]] The take from memory at `x0` (samples of the
        composed take), with the track gain. No locks, no allocation. */
    void playTakeFromMemory(const BlockContext& block, double x0, bool bounded, bool loop) noexcept;
    /** [[ audio_thread ]] The guide voice. No locks, no allocation. */
    void playGuide(const BlockContext& block) noexcept;
    /** [[ audio_thread ]] The own transport moved past the block; it stops
        at its stop time, or in file mode at the end of the longest take.
        No allocation; the file tracks' lock tried once. */
    void advanceOwnTransport(const BlockContext& block) noexcept;

    // The tick's steps. [[ message_thread ]]
    void writeStatusLine();
    juce::String statusLine(float inputPeak);
    void followPictures();
    void followPartner();
    void makeChunksAhead();
    void feedLiveLine();
    FeedReading feedReading() const;
    FeedReading feedReading(bool hasResult) const;
    /** The track's tempo reading with `result`'s beats (may be null). */
    MidiTempoInputs tempoReadingFor(const AnalysisResult* result, bool withLog = true) const;

    // The message-thread parts of the rate following and the pictures.
    void installResampledComposed(const ResampledTake& take);
    void installResampledCapture(ResampledTake& take);
    void takeRedrawnPictures(const AnalysisResult& copy);

    std::function<void(int ms)> offlinePause; ///< set before processing; empty = sleep

    std::atomic<const Clock*> clockSource { &Clock::system() };
    bool takeAudioWasPresent = true; ///< takeAudioPresent at the last take upkeep; [[ message_thread ]]

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorvaneVorizProcessor)
};

/** The instance file in the link folder: "instances"/<instance id>.json. */
juce::File linkInstanceFile(const SorvaneVorizProcessor& p);

/** Writes a command for the companion device: 1 play, 0 seek to `seconds`,
    anything else stop. False in file mode, without a pairing number, while
    the companion is not running, and when the command file could not be
    written. [[ message_thread ]] */
bool linkCommand(SorvaneVorizProcessor& p, int command, double seconds);

/** The app's processor as the Standalone wrapper makes it (file mode, the
    app's own track), its analysis given `seams` (tests hold a transcription
    open with them). [[ message_thread ]] */
std::unique_ptr<juce::AudioProcessor> createAppProcessor(Analysis::Seams seams);
