#pragma once

#include "analysis/Analysis.h"
#include "analysis/LiveLine.h"
#include "analysis/SharedModels.h"
#include "editing/HarmonyVoice.h"
#include "platform/ara/AudioProcessorARAExtension.h"
#include "plugin/Clock.h"
#include "plugin/Guide.h"
#include "plugin/Log.h"
#include "plugin/OwnTransport.h"
#include "plugin/RegionRecord.h"
#include "plugin/RenderSnapshots.h"
#include "plugin/SharedText.h"
#include "plugin/SorvaneDocumentController.h"
#include "plugin/TakeMatch.h"
#include "plugin/TempoMap.h"
#include "plugin/TrackLock.h"
#include "project/CaptureChunks.h"
#include "project/HarmonyRenders.h"
#include "project/HeardMap.h"
#include "render/Audition.h"
#include "render/Retuner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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

    /** [[ audio_thread ]] Captures what the DAW plays and adds the lead
        render's differences to it. No locks (the snapshot lock is tried once),
        no allocation, no waits, except offline, where a missing capture chunk
        is made. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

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
    juce::String getTrackName() const { return trackName.get(); }

    /** True inside the project's own ARA test hosts ("SorvaneVorizAraTest",
        "SorvaneVorizMatchTest"), asked once per process. */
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

    /** [[ message_thread ]] Every harmony voice in use renders its current edits. */
    bool harmoniesRendered() const { return harmonies.harmoniesRendered(); }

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
    // Members, in declaration order (construction order).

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
    std::atomic<double> playPosition { 0.0 }; ///< s of timeline: the end of the last played block
    std::atomic<bool> hostPlaying { false };  ///< the last block was played
    std::atomic<uint32_t> lastBlockMs { 0 };  ///< clock time of the last block; 0 = never

    /** The instance's own transport: switched by the transport requests,
        advanced by the block engine while the DAW stands and sends blocks,
        and by the own output device otherwise. */
    OwnTransport ownTransport;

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
    Audition audition;
    StartedThread auditionStarted { audition, juce::Thread::Priority::high };
    std::atomic<bool> auditionHold { true };       ///< "auditionHold"
    std::atomic<float> auditionClickGain { 1.0f }; ///< 10^("auditionDb" / 20)
    std::atomic<bool> harmoniesBypass { false };

    // Take state.
    std::atomic<bool> rateChanged { false }; ///< the project rate changed; the rate following picks it up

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
    std::atomic<int64_t> timerProgress { 0 }; ///< timer ticks, for waiters on other threads
    LastLogLine lastLogLine;

    // Capture.
    CaptureChunks chunks;

    // File tracks.
    std::vector<std::unique_ptr<SorvaneVorizProcessor>> fileTracks; ///< under trackLock
    TrackLock trackLock;
    juce::AudioBuffer<float> fileTrackMix; ///< the file tracks' mixing buffer; under trackLock
    double lastSampleRate = 0.0;           ///< of the last prepareToPlay
    int lastBlockSize = 0;
    bool isFileTrack = false; ///< one of another processor's file tracks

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
    bool fileTakeCut = false;                                ///< the opened file was longer than three hours
    uint64_t fileFingerprint = 0;                            ///< of the opened file
    std::atomic<double> takeLength { 0.0 };                  ///< s: the composed take, for the own playback
    std::shared_ptr<const std::vector<float>> auditionAudio; ///< the take audio last handed to Audition

    // ARA binding.
    ARADocumentController* controller = nullptr; ///< the controller this processor is entered under; [[ message_thread ]]
    std::vector<RegionRecord> regions;           ///< the regions the take was composed from; [[ message_thread ]]
    bool regionsFromDocument = false;            ///< `regions` are the whole document's; [[ message_thread ]]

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
    /** The IDs of the own regions, sorted, unique, none empty; empty when
        the regions are the document's. Written by publishArchiveIds, read by
        the archive writer on the host's thread. */
    std::mutex archiveIdsMutex;
    std::vector<std::string> archiveIds; ///< under archiveIdsMutex

    /** [[ message_thread ]] The audition values follow the settings store. */
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    /** [[ message_thread ]] The housekeeping tick. */
    void timerCallback() override;

    /** [[ audio_thread ]] Writes a played block into the capture and marks it heard. */
    void captureBlock(const juce::AudioBuffer<float>& buffer, int64_t timelineSample, bool offline) noexcept;

    /** [[ audio_thread ]] Adds the playing lead render's differences to a
        played block; the caller holds the snapshot lock. */
    void addLeadRender(juce::AudioBuffer<float>& buffer, int64_t timelineSample) noexcept;

    /** [[ message_thread ]] The capture chunk under the play position and the next one. */
    void makeChunksAhead();

    std::atomic<const Clock*> clockSource { &Clock::system() };
    bool takeAudioWasPresent = true; ///< takeAudioPresent at the last take upkeep; [[ message_thread ]]

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorvaneVorizProcessor)
};
