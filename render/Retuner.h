#pragma once

#include "model/AnalysisResult.h"
#include "model/RetunerTraits.h"
#include "render/RenderExecutor.h"
#include "render/RetunerCore.h"
#include "render/WorkerPool.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/*
    Re-renders one voice of a take in the background. The owner (the
    processor for the lead voice, its take upkeep for each harmony voice)
    feeds it the take, the transcription and the note edits; every change
    queues a render request, and a thread of its own ("Sorvane retune") plans
    the render of the whole take, reuses every piece whose inputs did not
    change and has the other pieces rendered on the process-wide pool "Pool",
    nearest to the play position first. Before those pieces, the edited
    notes' neighbourhoods render as early pieces (render/EarlyPiece.h), the
    pool's jobs joining their loops, and go out in a snapshot of their own,
    so an edit is heard before its whole segment is rendered. Immutable
    snapshots (Retuned) are published as pieces arrive, each once more than
    80 ms passed since the last, and once at the end; the audio thread adds
    their pieces to the take. A new request stops the
    render in progress at its next turn: pieces being rendered finish, a
    snapshot with every finished piece goes out, and only the newest request
    is rendered next (requests wait in one slot, the newest replacing an
    unread one).

    The pool has max(C, 2) - 1 threads at high priority (C = logical
    processors); one Retuner may occupy max(C - 1, 1) of them with the
    "renderAllCores" setting on, max(C / 2, 1) with it off, and half of that
    (or 1) while the host plays, so rendering never starves the host's audio
    threads. Inside a piece, frame loops go through the Retuner's executor
    (RenderExecutor, bound as the core's executor): a parallel-for whose
    loops idle render jobs of the same Retuner join, the loop nearest to the
    play position first.

    Between renders the thread keeps the segment buffer store warm
    (voicelib/retune/SegmentBuffers.h) until half a minute passes without a
    request, so the next edit's early pieces find their buffers' pages in.

    Each new take or new audio also starts a trait measurement ("Sorvane
    traits") on the pool; its curves are published in `traits_`. Only the
    newest measurement publishes: one of an older take or audio that ends
    later is dropped.

    Threads: the constructor, the destructor, the setters, measureTraits and
    rendersCurrentEdits are [[ message_thread ]]; rendered(), busy(),
    progress() and `traits_` are atomic reads from [[ any_thread ]]; the owner
    calls setPlayPosition (take seconds) and setHostPlaying from
    [[ any_thread ]]. The render thread, the pool's workers and the audio
    thread read only what the setters left behind (requests, atomics,
    snapshots), all immutable once shared.
*/
class Retuner : public juce::Thread, public RetunerCore
{
public:
    /** The take's trait curves (model/RetunerTraits.h). */
    using Traits = RetunerTraits;

    /** One open parallel-for of the executor. */
    using Share = RenderExecutor::Share;

    /** The trait measurement of one take or audio, run once on the pool. */
    class TraitsJob : public juce::ThreadPoolJob
    {
    public:
        explicit TraitsJob(Retuner* ownerToUse);
        JobStatus runJob() override;

        Retuner* owner = nullptr;
        std::function<JobStatus()> body;
    };

    /** What a test or a diagnostic view may watch on the render thread. Both
        calls come from the render thread and must return quickly. */
    struct Watcher
    {
        /** After each snapshot went out (final: the end of a render). */
        std::function<void(const std::shared_ptr<const Retuned>&, bool final)> published;
        /** When a piece of frames [first, end) is taken, with the play position
            its urgency was judged at. */
        std::function<void(int64_t first, int64_t end, double playSeconds)> taken;
        /** The thread found no request waiting (busy_ is false now). */
        std::function<void()> idle;
        /** From the traits job: its curves are measured and about to be
            published (a test may hold the job here to stage what arrives
            meanwhile). */
        std::function<void()> measured;
        /** From the traits job: curves were published. */
        std::function<void(const std::shared_ptr<const Traits>&)> traits;
        /** From the traits job: it ends (whether it published or not). */
        std::function<void()> traitsEnded;
    };

    /** Reads "renderAllCores" once, makes a scale cache, binds the executor
        and starts the render thread. A harmony voice's owner may then give it
        the lead's scale cache (setScaleCache). [[ message_thread ]] */
    Retuner();

    /** Stops the render thread (a render in progress stops after its pieces
        in progress), then removes this Retuner's trait jobs from the pool,
        interrupting and waiting for running ones. No time limit.
        [[ message_thread ]] */
    ~Retuner() override;

    /** Asks the render thread to end, as the destructor does first (a
        render in progress stops after its pieces in progress), and waits
        for nothing: the app's quit, which then goes without waiting on it.
        Nothing renders after it. [[ message_thread ]] */
    void stop();

    /** A new take: the side signal is kept only when it is as long as the
        audio and not silent against it (energy ratio above 1e-6); the edits
        and noise phones are cleared; the trait curves are cleared, a
        measurement of the take before publishes nothing, and traits are
        measured again. A null audio becomes an empty one. [[ message_thread ]] */
    void setTake(std::shared_ptr<const AnalysisResult> result, std::shared_ptr<std::vector<float>> audio,
                 std::vector<float> side, double sampleRate);

    /** A new transcription of the same audio, with its edits; the trait
        curves are kept and re-tagged. [[ message_thread ]] */
    void setResult(std::shared_ptr<const AnalysisResult> result, std::map<int, NoteEdit> edits);

    /** New samples for the same transcription (e.g. another sample rate).
        [[ message_thread ]] */
    void setAudio(std::vector<float> audio, std::vector<float> side, double sampleRate);

    /** New edits: queues a render request. [[ message_thread ]] */
    void setEdits(std::map<int, NoteEdit> edits);

    /** The noise phones of the current result; a different object queues a
        render. [[ message_thread ]] */
    void setNoisePhones(std::shared_ptr<const voice::retune::NoisePhones> phones);

    /** Starts a trait measurement of the current take on the pool (when there
        is a result, audio and a rate). [[ message_thread ]] */
    void measureTraits();

    /** True when the published snapshot is the complete render (every piece
        there, none failed) of the current result, that live object, and the
        current edits, and no render is queued or running. [[ message_thread ]] */
    bool rendersCurrentEdits() const;

    /** The edit generation: raised by every setEdits; owners compare it to
        notice new edits. [[ message_thread ]] */
    int64_t editCount() const { return editCount_; }

    /** Whether the host is playing: renders then take fewer pool threads.
        [[ any_thread ]] */
    void setHostPlaying(bool playing) { hostPlaying_ = playing; }

    /** Installs (or, with null, removes) a watcher. [[ any_thread ]] */
    void setWatcher(std::shared_ptr<const Watcher> watcher);

    /** The render job limit of this Retuner. */
    int workerLimit() const noexcept { return workers_; }

    // Pool sizing, from the processor count C.
    static int processorCount();                          // C, the usable cores, read once per process
    static int poolThreads(int processors);               // max(C, 2) - 1
    static int workersFor(int processors, bool allCores); // max(C - 1, 1) or max(C / 2, 1)
    static int slotLimit(int workers, bool hostPlaying);  // workers, or workers / 2 (> 3) or 1 while playing

    /** Render jobs of all Retuners inside their loop right now. [[ any_thread ]] */
    static int renderJobsRunning();

    /** The take as the setters left it: the current result (null without
        one), its audio, rate and edits. [[ message_thread ]] */
    const std::shared_ptr<const AnalysisResult>& result() const noexcept { return result_; }
    const std::shared_ptr<std::vector<float>>& audio() const noexcept { return audio_; }
    /** The take's side signal, or null (none, or not as long as the audio). */
    const std::shared_ptr<std::vector<float>>& side() const noexcept { return side_; }
    double sampleRate() const noexcept { return sampleRate_; }
    const std::map<int, NoteEdit>& edits() const noexcept { return edits_; }

    std::atomic<std::shared_ptr<const Traits>> traits_; // the take's trait curves; atomic load

private:
    struct Gate;
    struct OpenList;

    void run() override;
    bool threadAskedToExit() const override { return threadShouldExit(); }

    /** The render phase of one request: jobs on the pool, this thread
        supervising, publishing and helping. */
    void renderOpen(const Retuned& working, PieceInputs& inputs, const std::vector<size_t>& open);
    void renderJob(Gate& gate, OpenList& list, PieceInputs& inputs);

    void makePool();

    juce::ThreadPoolJob::JobStatus traitsJobBody(TraitsJob& job, std::shared_ptr<const AnalysisResult> result,
                                                 std::shared_ptr<std::vector<float>> audio, double sampleRate,
                                                 uint64_t generation);
    void keepSide(const std::vector<float>& audio, std::vector<float>& side);
    void notifyPublished(bool final);
    std::shared_ptr<const Watcher> watcher() const;

    std::mutex requestMutex_;                    // guards pending_
    std::unique_ptr<Request> pending_;           // the one pending request
    juce::WaitableEvent wake_;                   // every request and the destructor
    std::mutex takeMutex_;                       // guards takeResult_, takeIdentity_ and replacing traits_
    const AnalysisResult* takeResult_ = nullptr; // the current result (tag for trait curves)
    int64_t takeIdentity_ = 0;                   // its id; 0 = none
    std::shared_ptr<const voice::retune::NoisePhones> noisePhones_; // or null
    int32_t workers_ = 1;                                           // render job limit
    std::shared_ptr<WorkerPool> pool_;                              // the process-wide pool, once needed
    std::once_flag poolOnce_;
    std::atomic<bool> hostPlaying_ { false }; // written by the owner
    std::atomic<int> activeJobs_ { 0 };       // render jobs holding a slot
    std::shared_ptr<const AnalysisResult> result_;
    std::shared_ptr<std::vector<float>> audio_;
    std::shared_ptr<std::vector<float>> side_; // the side signal, or null
    double sampleRate_ = 0.0;
    std::map<int, NoteEdit> edits_;
    int64_t editCount_ = 0;                        // edit generation
    RenderExecutor executor_;                      // the parallel-for executor bound as the core's
    std::atomic<uint64_t> traitsGeneration_ { 0 }; // the newest trait measurement started
    // A plain mutex rather than an atomic shared pointer: libstdc++ 12's
    // atomic load releases its lock with relaxed order, which the thread
    // sanitizer reports against the next store.
    mutable std::mutex watcherMutex_;
    std::shared_ptr<const Watcher> watcher_;
};
