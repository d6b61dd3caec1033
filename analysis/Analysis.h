#pragma once

#include "model/AnalysisResult.h"
#include "analysis/LyricModels.h"
#include "model/Syllables.h"
#include "model/TakeWords.h"
#include "voicelib/notes/VoiceTypes.h"
#include "voicelib/phones/NoisePhones.h"
#include "voicelib/phones/PhoneAlignment.h"
#include "voicelib/segment/Breaths.h"
#include "voicelib/segment/LearnedDecode.h"
#include "voicelib/words/Word.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace voice
{
class OnnxRmvpe;
class OnnxSegmenter;
} // namespace voice

/*
    The analysis service of one processor: a background thread ("Sorvane
    Voriz analysis", started by the owner at low priority) that transcribes
    one take at a time with the learned models and publishes what it finds in
    steps, each followed by a notification on the message thread:

        "Transcribing <name>..."          the job was taken
        the notes                         `current` (the result with its waveform overview)
        the drawing layers                `layers` (spectrum and harmonics, same id)
        words and syllables, repeatedly   `words`, `currentSyllables`, `phones`

    Jobs. analyse() puts a job into a single slot; a newer job replaces one
    that has not started. A running job asks at every progress report and
    stop test whether a newer job is waiting or a project was restored
    (`cancelled`); if so it throws Cancelled and publishes nothing more, and
    the thread goes straight on to the newer job. restoreFromProject()
    installs a transcription read from a project and stops a running job the
    same way. The exception is the voice library's voice::Cancelled, which
    the library lets pass unchanged and which is caught only by the thread's
    loop.

    Models. Loaded at most once per process while any instance holds them
    (Analysis::loadModels and the shared loaders in SharedModels.cpp), so
    every instance in a process shares one copy. prepareWanted asks the
    thread to load and warm them up before the first job. A transcriber
    given in `Seams` replaces the models and the voice library's pipelines
    (tests block a job on it); the words stage's models come from
    Seams::loadLyricModels the same way.

    Notifications. notify() posts a call to the message thread that holds a
    copy of the liveness token `alive`; the destructor clears the token
    before anything else, so a call still queued when the owner is gone does
    nothing. The call runs onChanged, then onEditorChanged.

    Threads and locks. The constructor, the destructor, analyse(),
    restoreFromProject(), restorePhones() and requestPrepare() are
    [[ message_thread ]]; the getters are [[ any_thread ]]. Everything in
    "Algorithms" runs on the analysis thread, plus one phone thread per words
    stage. `jobMutex` guards the records and texts named beside it and is
    held only to take a job, set a text or swap a record: never during a
    model call, a transcription or a notification. The only nesting is
    `wakeMutex` inside `jobMutex`. Records handed out (`current`,
    `currentSyllables`, `layers`, the phone records) are never changed again.
*/
class Analysis : public juce::Thread
{
public:
    /** One transcription request; the Analysis owns it alone until its run ends. */
    struct Job
    {
        std::shared_ptr<const std::vector<float>> audio; ///< one channel; never null
        double sampleRate = 0.0;                         ///< Hz
        double startSeconds = 0.0;                       ///< the take's start on the timeline; becomes `offset`
        juce::String name;                               ///< the take's name
    };

    /** The take's phone line, words and phones (model/TakeWords.h). */
    using PhoneLine = TakePhoneLine;
    using Words = TakeWords;
    using Phones = TakePhones;

    /** The context model's call: 2048 log-mel frames x 128 bands in (flat),
        the heads "pitch", "notes", "intended" out. */
    using ContextModel =
        std::shared_ptr<const std::function<std::vector<std::vector<float>>(const std::vector<float>&)>>;

    /** A note segmenter's call: flat features and their frame count in, three
        scores a frame out (onset, offset, inside). */
    using Segmenter = std::shared_ptr<const std::function<std::vector<float>(const std::vector<float>&, size_t)>>;

    /** Turns a job's samples into a transcription; throwing from `progress`
        must end the call. */
    using Transcriber = std::function<voice::Transcription(const std::vector<float>& samples, double sampleRate,
                                                           const std::function<void(double)>& progress)>;

    /** Loads the word models; null with `error` set when it cannot. */
    using LyricLoader = std::function<std::shared_ptr<LyricModels>(juce::String& error)>;

    /** What the thread works with. Empty members take the real thing: the
        models folder's models through the voice library's pipelines, and
        loadLyricModels on the models folder. */
    struct Seams
    {
        Transcriber transcribe;
        LyricLoader loadLyricModels;
        /** Test double: runs on the analysis thread between a job's last stop
            test and the publication of its result, a moment no real input
            can hold open. */
        std::function<void()> beforePublish;
        /** Test double: runs on the analysis thread once a job's drawing
            layers are drawn, before they are kept or dropped, another moment
            no real input can hold open. */
        std::function<void()> beforeLayersKept;
    };

    /** The thread is made, not started: the owner starts it at low priority.
        [[ message_thread ]] */
    explicit Analysis(Seams seams = {});

    /** Clears the liveness token, asks the thread to exit, wakes it and waits
        without a time limit until it has ended (a running job stops at its
        next progress report or stop test). [[ message_thread ]] */
    ~Analysis() override;

    /** Submits a take. A null `audio` becomes an empty one. A job still
        waiting is destroyed unrun; a running one gives up at its next
        progress report. [[ message_thread ]] */
    void analyse(std::shared_ptr<const std::vector<float>> audio, double sampleRate, double startSeconds,
                 juce::String name);

    /** Sets prepareWanted and wakes the thread when it was not set before,
        so the models load and warm up before the first job. [[ any_thread ]] */
    void requestPrepare();

    /** Installs a transcription read from a project (numbering it when its id
        is 0) with its syllables (re-pointed at it), stops a running job and
        drops a waiting one; the status tells "N notes from <name> (from the
        project)", or nothing for a null result; a `remark` (what the project
        lost to damage) follows in the parentheses after "; ".
        [[ message_thread ]] */
    void restoreFromProject(std::shared_ptr<AnalysisResult> result, std::shared_ptr<Syllables> syllables,
                            const juce::String& remark = {});

    /** Replaces the phones with ones read from a project. [[ message_thread ]] */
    void restorePhones(Phones restored);

    /** Drops a waiting job and stops a running one (it publishes nothing
        more), keeping the current result: a project without a
        transcription was opened. [[ message_thread ]] */
    void dropJobs();

    /** The latest published result, or null. [[ any_thread ]] */
    std::shared_ptr<const AnalysisResult> result() const;

    /** The syllables of the latest result, or null. [[ any_thread ]] */
    std::shared_ptr<Syllables> syllables() const;

    /** True when the thread was asked to exit, a job is waiting or the
        project's transcription was restored since the last analyse().
        [[ any_thread ]] */
    bool shouldStop() const;

    /** Posts onChanged then onEditorChanged to the message thread, unless the
        owner is gone by then; dropped when there is no message manager.
        [[ any_thread ]] */
    void notify();

    //==============================================================================
    // Model loading (SharedModels.cpp)

    /** Fills the models from modelsFolder() unless they are loaded already;
        false, with `status` saying why, when they cannot be. Unless `quiet`,
        shows "Loading the models..." while it loads. [[ analysis_thread ]],
        or any thread while the analysis thread is not running. */
    bool loadModels(bool quiet);

    /** The context model of the models folder, shared process-wide. Null with
        `error` set on failure. [[ any_thread ]] */
    static ContextModel sharedCtx(juce::String& error);

    /** The context path's note segmenter, shared process-wide. Null with
        `error` set when its file is missing; throws when a model cannot be
        built. [[ any_thread ]] */
    static Segmenter sharedCtxSegmenter(juce::String& error);

    /** The breath model ("breath.onnx"), shared process-wide. [[ any_thread ]] */
    static std::shared_ptr<voice::OnnxSegmenter> loadBreathModel(juce::String& error);

    /** The word models of `folder`, shared process-wide. [[ any_thread ]] */
    static std::shared_ptr<LyricModels> loadLyricModels(const juce::File& folder, juce::String& error);

    //==============================================================================
    // Drawing layers (DrawingLayers.cpp). Pure functions of their arguments.

    /** The waveform overview at 8, 64 and 512 samples a pair, scaled so the
        take's loud passages reach full height; sets overviewRate. Each level
        is a new buffer. [[ any_thread ]], never the audio thread. */
    static void computeOverview(const std::vector<float>& samples, AnalysisResult& result, double sampleRate);

    /** The spectrum (200 log-spaced bins every 5 ms) and the harmonics (32 per
        pitch frame of result.f0) as new buffers. `stop` (may be empty) is
        asked every 1024 frames; true leaves the layer it interrupts (and the
        harmonics, when it is the spectrum) empty. [[ any_thread ]], never
        the audio thread. */
    static void computeSpectrogram(const std::vector<float>& samples, AnalysisResult& result,
                                   const std::function<bool()>& stop, double sampleRate);

    //==============================================================================
    // Read by the owner and the editor.

    std::function<void()> onChanged;       ///< the processor's adoption; [[ message_thread ]]
    std::function<void()> onEditorChanged; ///< the editor's refresh while it is open; [[ message_thread ]]
    /** Test seam, set before the thread starts and empty in use: runs on the
        analysis thread after a set of syllables was made and before it is
        stored, so a test can install a rebuilt result at that very moment. */
    std::function<void()> beforeSyllablesStored;

    std::atomic<bool> prepareWanted { false }; ///< set once by the owner (see requestPrepare); nothing clears it

    /** True from construction until the destructor begins; every posted
        notification holds a copy. */
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    /** Guards the members marked "jobMutex" below (and the job slot). */
    mutable std::mutex jobMutex;

    int64_t drawingId = 0;                         ///< jobMutex; id of the result whose layers are being drawn, 0 none
    std::shared_ptr<AnalysisResult> layers;        ///< jobMutex; spectrum and harmonics of the result with the same id
    std::shared_ptr<const AnalysisResult> current; ///< jobMutex; the latest published result
    std::shared_ptr<Syllables> currentSyllables;   ///< jobMutex; the syllables of `current`
    Words words;                                   ///< jobMutex; the latest words
    Phones phones;                                 ///< jobMutex; the latest phones
    std::shared_ptr<const voice::Pronunciations> pronunciations; ///< jobMutex; set once with the first word models
    std::atomic<double> wordsProgress { -1.0 };                  ///< share heard, 0..0.95; -1 when not listening
    juce::String status;                                         ///< jobMutex; the current status line
    juce::String settledStatus; ///< jobMutex; `status` as the last step that closed left it

    std::mutex wakeMutex;                  ///< guards the wake condition
    std::condition_variable wakeCondition; ///< the thread sleeps on it
    std::atomic<bool> wakeFlag { false };  ///< set to wake the thread; cleared when it wakes

    std::atomic<bool> working { false };  ///< the thread is awake: preparing the models, or at a job
    std::atomic<bool> busy { false };     ///< a job is taken and its notes not yet published
    std::atomic<bool> jobOpen { false };  ///< a job is taken and not ended (its words may still come)
    std::atomic<double> progress { 0.0 }; ///< of the notes transcription, 0..1
    std::atomic<int64_t> jobsEnded { 0 }; ///< jobs taken and ended (published or not), before their last notification

    // The models loadModels fills. [[ analysis_thread ]]
    std::shared_ptr<voice::OnnxRmvpe> pitchModel; ///< set on the pitch-model path
    Segmenter segmenter;                          ///< of the path in use
    ContextModel contextModel;                    ///< set on the context path
    voice::LearnedDecode learnedDecode { .onset = 0.5,
                                         .inside = 0.5,
                                         .offset = 0.6,
                                         .min_note = 0.03,
                                         .settle = 0.03,
                                         .min_gap = 0.05,
                                         .adaptive = false,
                                         .alpha = 0.0,
                                         .quantile = 0.0,
                                         .lo = 0.03 };
    std::shared_ptr<voice::OnnxSegmenter> breathNet; ///< null without a breath model
    voice::BreathModel breathModel;                  ///< its call and thresholds, used only with breathNet
    bool breathTried = false;                        ///< the breath model is tried once per Analysis

private:
    void run() override;

    /** Steps 6 to 14 of a job; throws voice::Cancelled or the failure. */
    void runJob(const Job& job);
    /** The end step of every taken job. */
    void endJob();
    /** Loads and warms up the models, once per thread. */
    void prepare();
    /** The voice library's transcription with the loaded models. */
    voice::Transcription transcribeWithModels(const std::vector<float>& samples, double sampleRate,
                                              const std::function<void(double)>& progressReport);
    void wake();
    void setStatus(const juce::String& text, bool settle);

    // Words stage (WordsStage.cpp).
    struct SyllablesContext;
    void findSyllables(const Job& job, const std::shared_ptr<const AnalysisResult>& result);
    void finishSyllables(const SyllablesContext& context, const std::vector<voice::Word>& heard,
                         const std::string& language, const std::vector<voice::NotePhones>& notePhones, bool final,
                         double time);

    const Seams seams;
    std::unique_ptr<Job> pending;             // jobMutex
    bool cancelled = false;                   // jobMutex
    std::shared_ptr<LyricModels> lyricModels; // jobMutex
    bool prepared = false;                    // analysis thread

    JUCE_DECLARE_NON_COPYABLE(Analysis)
};
