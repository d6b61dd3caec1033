#pragma once

// The records of the retune renderer and the part of a Retuner that needs no
// JUCE: its render state, the render plan, piece rendering with the scale
// cache, and publishing snapshots.
//
// Grid: times are seconds of take time (0 = the take's first sample); a frame
// is 10 ms. For S samples at rate R, hop = R * 0.01 samples (not rounded), the
// frame count is trunc(S / hop) + 1, and frames [first, end) cover the samples
// [round(hop * first), round(hop * end)), halves rounded away from zero.
//
// A render goes: plan the whole take (re-timing, level, formant model, noise
// classes, note shapes, target curve; see RenderPlan.cpp), cut the changed
// stretches into segments, reuse every segment whose inputs did not change,
// render the others (PieceRender.cpp), publish snapshots. Everything computed
// from an input is kept until that input changes; an input is recognised by
// the identity of its shared object (its address while a weak pointer to it
// has not expired), never by a bare address that a new object could reuse.
//
// Threads: RetunerCore is the base of the Retuner, whose render thread owns
// every plan cache and the piece cache; pool workers only call renderPiece on
// a render's PieceInputs. renderRequest runs a whole render on the calling
// thread, for tools and tests. Snapshots (Retuned) are immutable once
// published and read with an atomic load from any thread.

#include "editing/NoteEdit.h"
#include "voicelib/phones/NoisePhones.h"
#include "voicelib/retune/FormantCurve.h"
#include "voicelib/retune/ParallelFor.h"
#include "voicelib/retune/TargetCurve.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

struct AnalysisResult;
namespace voice
{
struct Note;
}

/** A render snapshot: the pieces that playback adds to the take. Immutable once
    published; held by std::shared_ptr<const Retuned>. */
struct Retuned
{
    /** One rendered stretch: the rendered sound minus the take as received, so
        the take plus `samples` is the edited voice. */
    struct Piece
    {
        int64_t start = 0;          ///< first sample, take samples
        std::vector<float> samples; ///< difference from `start` on (the left channel's for a stereo take); finite
        std::vector<float> other;   ///< stereo: the right channel's difference; empty for a mono take
    };

    /** A sibilant or breath run of output frames and the note it belongs to. */
    struct NoiseSpan
    {
        int64_t first = 0; ///< first frame
        int64_t end = 0;   ///< one past the last frame
        uint8_t kind = 0;  ///< 1 sibilant, 2 breath
        int32_t note = -1; ///< note index, -1 = none
    };

    const AnalysisResult* result = nullptr;             ///< the result it was made from (address; see resultRef)
    std::map<int, NoteEdit> edits;                      ///< the edits it was made from
    std::shared_ptr<std::vector<float>> working;        ///< the take re-timed by the timing edits, or the take itself
    std::shared_ptr<std::vector<float>> audio;          ///< the take's samples
    double takeOffset = 0.0;                            ///< s: where the take starts on the host's time line
    double sampleRate = 0.0;                            ///< Hz
    bool stereo = false;                                ///< a side signal took part
    std::vector<std::shared_ptr<Piece>> pieces;         ///< sorted by start, not overlapping
    std::vector<std::pair<int64_t, int64_t>> pending;   ///< sample ranges [begin, end) still to render
    std::vector<float> targetMidi;                      ///< target per output frame, MIDI; 0 = none
    std::vector<uint8_t> edited;                        ///< per output frame, nonzero where the edits change it
    std::vector<NoiseSpan> noise;                       ///< sibilant and breath runs in frame order
    std::shared_ptr<const std::vector<double>> levelDb; ///< level per output frame of the working audio, dB
    /** The result by weak pointer: `result` names the same live object only
        while this has not expired (a freed result's address can be reused). */
    std::weak_ptr<const AnalysisResult> resultRef;
    /** Sample ranges whose piece failed to render: the take plays as sung
        there, and the render does not count as complete. */
    std::vector<std::pair<int64_t, int64_t>> failed;
    /** True only in the final snapshot of a render in which every segment got
        its piece (nothing pending, nothing failed). */
    bool complete = false;
};

class RetunerCore
{
public:
    /** One render request. */
    struct Request
    {
        std::shared_ptr<const AnalysisResult> result;
        std::shared_ptr<std::vector<float>> audio; ///< the take's mid signal, full scale 1.0
        std::shared_ptr<std::vector<float>> side;  ///< the side signal, or null
        double sampleRate = 0.0;                   ///< Hz
        std::map<int, NoteEdit> edits;
        std::shared_ptr<const voice::retune::NoisePhones> noisePhones; ///< or null
    };

    /** One piece to render: a frame range with its slices of the per-frame curves. */
    struct Segment
    {
        int64_t first = 0;                     ///< first output frame
        int64_t end = 0;                       ///< one past the last output frame
        std::vector<double> targetHz;          ///< target pitch, Hz
        std::vector<double> vibratoKeep;       ///< share of the sung vibrato kept
        std::vector<double> formantShift;      ///< semitones
        std::vector<double> levelChange;       ///< dB, noise gains included
        std::vector<double> sourceHz;          ///< source pitch, Hz
        std::vector<uint8_t> edited;           ///< change flags
        std::shared_ptr<Retuned::Piece> piece; ///< the rendered piece once there
        uint64_t key = 0;                      ///< pieceKey of the piece's samples (set when reused or rendered)
        const voice::retune::FormantCurve* formant = nullptr; ///< the formant model in use (identity)
        /** The same model, held: a cached segment keeps its model alive, so a
            new model at a reused address is never taken for it, and a new
            model equal in content (remade from identical audio) still lets
            the piece be reused. */
        std::shared_ptr<const voice::retune::FormantCurve> formantRef;
    };

    /** The pitch-scale factors of piece contents, shared by the lead voice and
        its harmony voices. Guarded by `mutex`, which is never held while
        factors are computed. */
    struct ScaleCache
    {
        struct Entry
        {
            int64_t firstFrame = 0;
            int64_t endFrame = 0;
            uint64_t inputHash = 0;               ///< pieceKey of the piece's samples
            std::vector<double> pitchSlice;       ///< source pitch of the piece's frames
            std::vector<unsigned char> maskSlice; ///< edited mask of the piece's frames
            std::shared_future<std::shared_ptr<const std::vector<double>>> result; ///< factors or the failure
        };
        std::mutex mutex;
        std::vector<Entry> entries; ///< insertion order; over 1000 drops the 200 oldest
        uint64_t hits = 0;          ///< lookups answered from a ready entry
        uint64_t computed = 0;      ///< factor computations started (stored or not)
    };

    /** What a render hands to renderPiece; lives on the render thread's stack
        for one render. Signals are shared and immutable. */
    struct PieceInputs
    {
        std::shared_ptr<std::vector<float>> working;                ///< W: the take re-timed, or the take itself
        std::shared_ptr<std::vector<float>> workingLeft;            ///< WL (stereo only, else null)
        std::shared_ptr<std::vector<float>> workingRight;           ///< WR (stereo only, else null)
        std::shared_ptr<std::vector<float>> left;                   ///< audio + side as received (stereo only)
        std::shared_ptr<std::vector<float>> right;                  ///< audio - side as received (stereo only)
        std::shared_ptr<const voice::retune::FormantCurve> formant; ///< may be null
        std::vector<std::pair<int64_t, int64_t>> ranges;            ///< frame range of each segment
        std::atomic<bool> stop { false };                           ///< set when the render is to stop
        RetunerCore* owner = nullptr;
        std::vector<Segment> segments;
        double hop = 0.0;                                    ///< samples per frame
        std::vector<double> sourceHz;                        ///< source pitch per output frame of the whole take
        double sampleRate = 0.0;                             ///< Hz
        std::shared_ptr<std::vector<float>> audio;           ///< A: the take as received
        std::mutex snapshotMutex;                            ///< guards pieces, failed and publishing
        std::vector<std::shared_ptr<Retuned::Piece>> pieces; ///< one slot per segment, null until rendered
        std::atomic<int64_t> done { 0 };                     ///< pieces taken, rendered or skipped
        std::function<void()> pieceFinished;                 ///< called after every finished piece (may be empty)
        std::vector<uint8_t> failed;                         ///< per segment: its rendering threw
    };

    /** What the last render did, for tools and tests. */
    struct RenderCounts
    {
        size_t segments = 0;     ///< segments planned
        size_t reused = 0;       ///< pieces taken over from the piece cache
        size_t rendered = 0;     ///< pieces rendered
        size_t failed = 0;       ///< pieces whose rendering threw
        size_t keysComputed = 0; ///< reuse candidates whose key had to be computed from samples
        bool abandoned = false;  ///< the plan was abandoned (asked to exit)
    };

    RetunerCore();
    virtual ~RetunerCore();
    RetunerCore(const RetunerCore&) = delete;
    RetunerCore& operator=(const RetunerCore&) = delete;

    /** Plans and renders `request` entirely on the calling thread, nearest to
        the play position first, and publishes the final snapshot. The render
        thread does the same with the pool's help. [[ render_thread ]] */
    void renderRequest(const Request& request);

    /** The published snapshot (atomic load). [[ any_thread ]] */
    std::shared_ptr<const Retuned> rendered() const { return rendered_.load(); }

    /** Counts of the last render. [[ render_thread ]] */
    const RenderCounts& lastCounts() const { return counts_; }

    /** The content key of samples [begin, end) of W, A, WL and WR (each may be
        null): FNV-style over the float bit patterns, closed per signal. */
    static uint64_t pieceKey(int64_t begin, int64_t end, const std::vector<float>* working,
                             const std::vector<float>* audio, const std::vector<float>* workingLeft,
                             const std::vector<float>* workingRight);

    /** Urgency of frames [first, end) for play position `playSeconds`: 0 under
        it, seconds ahead of it, and 1e6 plus the seconds behind it. */
    static double distance(int64_t first, int64_t end, double playSeconds);

    /** The span (take seconds) of the piece this thread is rendering; 0 on a
        thread that never rendered one. The executor ranks work by it. */
    static inline thread_local double renderSpanStart = 0.0;
    static inline thread_local double renderSpanEnd = 0.0;

protected:
    /** Which shared object a cache was made from: equal address and a weak
        pointer that has not expired. A null pointer matches only an unset id. */
    struct Identity
    {
        std::weak_ptr<const void> weak;
        const void* raw = nullptr;

        template <typename T>
        bool is(const std::shared_ptr<T>& p) const
        {
            if (!p)
                return raw == nullptr;
            return raw == static_cast<const void*>(p.get()) && !weak.expired();
        }
        template <typename T>
        void set(const std::shared_ptr<T>& p)
        {
            weak = std::static_pointer_cast<const void>(std::const_pointer_cast<const T>(p));
            raw = p.get();
        }
    };

    /** True once the render thread is asked to exit; the plan then abandons
        its request. The Retuner answers from its thread. */
    virtual bool threadAskedToExit() const { return false; }

    /** The plan of one request (RenderPlan.cpp): fills the working snapshot,
        the piece inputs (segments, reused pieces) and `open` (the segments
        still to render, in segment order), publishes the first snapshot.
        False when the request is abandoned. [[ render_thread ]] */
    bool plan(const Request& request, Retuned& working, PieceInputs& inputs, std::vector<size_t>& open);

    /** The maximal runs of equal nonzero class in `classes` (per output frame)
        with the note each belongs to: the first note starting at most 30 ms
        before the run's end and less than 0.12 s (sibilant) or 0.6 s (breath)
        after it; else, for a sibilant, the note of highest index ending within
        0.12 s before to 30 ms after the run's start; else none. */
    static std::vector<Retuned::NoiseSpan> noiseSpans(const std::vector<uint8_t>& classes,
                                                      const std::vector<voice::Note>& notes);

    /** Adds each span's note's sibilant or breath gain (and the note's own
        level where `levelChange` does not carry it yet) to `levelChange`,
        faded over one frame at each side (weights 0.25, 0.75). */
    static void addNoiseGains(const std::vector<Retuned::NoiseSpan>& spans, const std::map<int, NoteEdit>& edits,
                              std::vector<double>& levelChange);

    /** Cuts the frame range `range` at the middle of pauses of `pitchHz` into
        pieces of 10 to 40 s when it is longer than 30 s; appends to `out`. */
    static void cutAtPauses(std::pair<int64_t, int64_t> range, const std::vector<double>& pitchHz,
                            std::vector<std::pair<int64_t, int64_t>>& out);

    /** Builds a snapshot from `working` and the render's pieces and publishes
        it. The caller holds inputs->snapshotMutex while pieces may arrive.
        [[ render_thread ]] */
    void publish(const Retuned& working, const PieceInputs* inputs, bool final);

    /** Renders segment `piece` of `inputs` into its slot; never throws.
        [[ any_thread ]] (pool workers and the render thread) */
    void renderPiece(PieceInputs* inputs, size_t piece);

    /** The end of a render: the piece cache becomes the segments that hold a
        piece; the final snapshot (or, when stopped, a last one) goes out.
        [[ render_thread ]] */
    void finishRender(const Retuned& working, PieceInputs& inputs);

    // Shared with the threaded Retuner (it adds its thread, pool and traits).
    std::mutex requestMutex_;                                       ///< guards the pending request
    std::unique_ptr<Request> pending_;                              ///< the one pending request
    std::atomic<std::shared_ptr<const Retuned>> rendered_;          ///< the published snapshot
    std::mutex takeMutex_;                                          ///< guards takeResult_ and takeIdentity_
    const AnalysisResult* takeResult_ = nullptr;                    ///< the current result (tag for trait curves)
    int64_t takeIdentity_ = 0;                                      ///< its id; 0 = none
    std::shared_ptr<const voice::retune::NoisePhones> noisePhones_; ///< or null
    Identity noiseSource_;                     ///< the noise phones the noise classes were made from
    std::atomic<bool> busy_ { false };         ///< a request is queued or rendering
    std::atomic<double> progress_ { 0.0 };     ///< 0..1 share of this render's pieces done
    std::atomic<double> playPosition_ { 0.0 }; ///< take seconds, written by the owner
    int32_t workers_ = 1;                      ///< render job limit
    std::atomic<bool> hostPlaying_ { false };  ///< written by the owner
    std::atomic<bool> exiting_ { false };      ///< set by the destructor
    std::atomic<int> activeJobs_ { 0 };        ///< render jobs holding a slot
    std::shared_ptr<const AnalysisResult> result_;
    std::shared_ptr<std::vector<float>> audio_;
    double sampleRate_ = 0.0;
    std::map<int, NoteEdit> edits_;
    int64_t editCount_ = 0;                   ///< edit generation
    std::vector<Segment> pieceCache_;         ///< segments of the last render that got a piece
    std::shared_ptr<ScaleCache> scaleCache_;  ///< may be shared with other Retuners
    std::function<bool(double)> urgentPiece_; ///< set only while a render runs on a pool
    std::mutex shareMutex_;                   ///< guards the executor's open loops
    std::condition_variable shareWake_;       ///< wakes idle render jobs
    voice::retune::ParallelFor sharer_;       ///< the executor; empty = plain loops

    // Plan caches (render thread only).
    std::vector<double> levelDb_;                                  ///< level per output frame of the working audio
    std::vector<uint8_t> noiseClassesWarped_;                      ///< noise class per output frame
    std::shared_ptr<const voice::retune::FormantCurve> formant_;   ///< null for takes under 60 s
    std::shared_ptr<const std::vector<double>> levelShared_;       ///< levelDb_ for snapshots
    Identity levelSource_;                                         ///< the working audio levelDb_ was made from
    Identity formantSource_;                                       ///< the audio formant_ was made from
    Identity noiseAudioSource_;                                    ///< the audio noiseClasses_ was made from
    std::vector<uint8_t> noiseClasses_;                            ///< noise class per frame of the take as sung
    std::vector<uint8_t> breathSource_;                            ///< the breath flags noiseClasses_ was made with
    bool noiseWarpStale_ = true;                                   ///< noiseClassesWarped_ must be mapped again
    Identity pieceCacheAudio_;                                     ///< the working audio of the last render
    std::vector<double> sourceTimes_;                              ///< source time per output frame of warped_
    std::shared_ptr<std::vector<float>> warped_;                   ///< the re-timed take
    Identity warpSource_;                                          ///< the audio warped_ was made from
    std::shared_ptr<std::vector<float>> side_;                     ///< the side signal, or null
    std::shared_ptr<std::vector<float>> left_, right_;             ///< audio + side, audio - side
    std::shared_ptr<std::vector<float>> warpedLeft_, warpedRight_; ///< re-timed left_ and right_
    Identity sideSource_;                                          ///< the side signal left_ and right_ were made from
    bool cacheStereo_ = false;                                     ///< pieceCache_ was made for a stereo take
    static constexpr size_t noFrames = static_cast<size_t>(-1);
    Identity curvesResult_;                         ///< the result the curves below were made from
    int64_t curvesResultId_ = 0;                    ///< its id; 0 = keep nothing (an unnumbered result)
    size_t timesFrames_ = noFrames;                 ///< frames of the take resultTimes_ and sungPitch_ were made for
    std::vector<double> resultTimes_;               ///< source time per frame; empty without timing edits
    std::vector<double> sungPitch_;                 ///< pitch of the take as sung per frame (timing edits only)
    size_t outputPitchFrames_ = noFrames;           ///< output frames outputPitch_ was made for
    std::vector<double> outputPitch_;               ///< source pitch per output frame, timing edits applied
    voice::retune::SpanAnalysisCache spanAnalyses_; ///< the sung line under each shape's span, taken apart
    std::shared_ptr<const Retuned> lastPublished_;  ///< the snapshot this thread published last
    RenderCounts counts_;
};
