#pragma once

// The working records of one render of the retune engine: the request, the
// segments the plan cuts the take into, the counts a render leaves for tools
// and tests, the identity by which every cache recognises its input, and the
// two rules that every part applies the same way (the content key of a
// piece's samples, the urgency of a frame range).
//
// A render goes: plan the whole take (RenderPlanner), cut the changed
// stretches into segments, reuse every segment whose inputs did not change,
// render the others (PieceRender), publish snapshots (RetunerCore). Everything
// computed from an input is kept until that input changes; an input is
// recognised by the identity of its shared object (its address while a weak
// pointer to it has not expired), never by a bare address that a new object
// could reuse. Grid and units: Retuned.h.

#include "render/Retuned.h"
#include "voicelib/phones/NoisePhones.h"
#include "voicelib/retune/FormantCurve.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

/** One render request (the Retuner's Request). */
struct RenderRequest
{
    std::shared_ptr<const AnalysisResult> result;
    std::shared_ptr<std::vector<float>> audio; ///< the take's mid signal, full scale 1.0
    std::shared_ptr<std::vector<float>> side;  ///< the side signal, or null
    double sampleRate = 0.0;                   ///< Hz
    std::map<int, NoteEdit> edits;
    std::shared_ptr<const voice::retune::NoisePhones> noisePhones; ///< or null
};

/** One piece to render: a frame range with its slices of the per-frame curves
    (the Retuner's Segment). */
struct RenderSegment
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
        new model at a reused address is never taken for it. */
    std::shared_ptr<const voice::retune::FormantCurve> formantRef;
};

/** A published piece with what its sound was made from: per output frame
    from `first` on, the key of the curves (curveKey) the piece renders
    there, 0 where that is not known. */
struct HeardPiece
{
    std::shared_ptr<Retuned::Piece> piece;
    int64_t first = 0;          ///< first output frame of the piece
    std::vector<uint64_t> keys; ///< one per frame of the piece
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

/** Which shared object a cache was made from: equal address and a weak
    pointer that has not expired. A null pointer matches only an unset id. */
struct SourceIdentity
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

/** The span (take seconds) of the piece this thread is rendering; 0 on a
    thread that never rendered one. The executor ranks its loops by it; the
    loops of an early piece (the edited notes' neighbourhood, rendered ahead
    of its whole piece) rank before every other. */
struct RenderSpan
{
    static inline thread_local double start = 0.0;
    static inline thread_local double end = 0.0;
    static inline thread_local bool early = false;
};

/** The content key of samples [begin, end) of W, A, WL and WR (each may be
    null): FNV-style over the float bit patterns, closed per signal. */
uint64_t pieceKey(int64_t begin, int64_t end, const std::vector<float>* working, const std::vector<float>* audio,
                  const std::vector<float>* workingLeft, const std::vector<float>* workingRight);

/** The key of frame `k` of `segment`'s curves (target, vibrato kept, formant
    shift, level change, change flag): equal keys, equal sound. Never 0. */
uint64_t curveKey(const RenderSegment& segment, size_t k);

/** Urgency of frames [first, end) for play position `playSeconds`: 0 under
    it, seconds ahead of it, and 1e6 plus the seconds behind it. Smaller is
    more urgent. */
double frameDistance(int64_t first, int64_t end, double playSeconds);

/** The sample range [round(hop * first), round(hop * end)) of frames
    [first, end), halves rounded away from zero. */
std::pair<int64_t, int64_t> frameSamples(int64_t first, int64_t end, double hop);
