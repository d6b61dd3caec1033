#pragma once

// The render plan: one request turned into the working snapshot and the list
// of segments to render, before any piece is rendered.
//
// Steps, in order: the source times of the timing edits and the take's pitch
// as sung; the stereo signals; the re-timed signals; the working signals and
// the source pitch per output frame; the level of the working audio; the
// formant model (takes of 60 s and more); the noise classes with the
// transcription's breaths in place of the measured ones, mapped onto the
// output frames; note shapes and the target curve; noise spans with their
// notes and gains; the stretches the edits change, widened by 100 ms and
// merged, long re-timed ones cut at pauses; segments, each reusing the last
// render's piece when its curves, its formant model and its samples are
// unchanged. Every step keeps its result until its inputs change, so an edit
// of one note re-renders that note's segment and nothing else.
//
// All frames are 10 ms output frames at the take's own rate (hop = rate *
// 0.01 samples).
//
// Threads: a planner belongs to one render thread, which alone plans, keeps
// the pieces of a finished render and reads the caches; nothing in it is
// shared with other threads.

#include "render/PieceRender.h"
#include "render/RenderRecords.h"
#include "voicelib/retune/TargetCurve.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace voice
{
struct Note;
}

class RenderPlanner
{
public:
    /** Plans `request`: fills the working snapshot (all but its pieces), the
        piece inputs (signals, segments, reused pieces) and `open` (the
        segments still to render, in segment order), and the plan's counts in
        `counts`. `stopAsked` is polled between the long steps; false when it
        answered true (the request is abandoned, nothing is kept half made).
        [[ render_thread ]] */
    bool plan(const RenderRequest& request, Retuned& working, PieceInputs& inputs, std::vector<size_t>& open,
              RenderCounts& counts, const std::function<bool()>& stopAsked);

    /** The segments of the finished render that got a piece, for reuse by the
        next plan. [[ render_thread ]] */
    void keepPieces(std::vector<RenderSegment> pieces) { pieceCache_ = std::move(pieces); }

    /** The segments the last finished render kept. [[ render_thread ]] */
    const std::vector<RenderSegment>& pieceCache() const { return pieceCache_; }

    // What the plan keeps between requests, for tests and tools. [[ render_thread ]]
    const std::vector<double>& levelDb() const { return levelDb_; }
    const std::shared_ptr<const voice::retune::FormantCurve>& formant() const { return formant_; }
    const std::vector<uint8_t>& noiseClasses() const { return noiseClasses_; }
    const std::vector<uint8_t>& noiseClassesWarped() const { return noiseClassesWarped_; }
    const std::shared_ptr<std::vector<float>>& warped() const { return warped_; }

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

private:
    struct Pass; // one plan's working values, step to step

    void keepTimeCurves(Pass& p);
    void makeStereoSignals(Pass& p);
    void retime(Pass& p);
    void chooseWorkingSignals(Pass& p, Retuned& working);
    void measureLevel(Pass& p);
    void makeFormantModel(Pass& p);
    bool makeNoiseClasses(Pass& p);
    void mapNoiseClasses(Pass& p);
    void shapeTargets(Pass& p, Retuned& working);
    std::vector<std::pair<int64_t, int64_t>> changedRanges(const Pass& p) const;
    void makeSegments(Pass& p, const std::vector<std::pair<int64_t, int64_t>>& ranges, const Retuned& working,
                      PieceInputs& inputs, RenderCounts& counts);

    static constexpr size_t noFrames = static_cast<size_t>(-1);

    std::vector<RenderSegment> pieceCache_;                        ///< segments of the last render that got a piece
    bool cacheStereo_ = false;                                     ///< pieceCache_ was made for a stereo take
    SourceIdentity pieceCacheAudio_;                               ///< the working audio of the last render
    std::vector<double> levelDb_;                                  ///< level per output frame of the working audio
    std::vector<uint8_t> noiseClassesWarped_;                      ///< noise class per output frame
    std::shared_ptr<const voice::retune::FormantCurve> formant_;   ///< null for takes under 60 s
    std::shared_ptr<const std::vector<double>> levelShared_;       ///< levelDb_ for snapshots
    SourceIdentity levelSource_;                                   ///< the working audio levelDb_ was made from
    SourceIdentity formantSource_;                                 ///< the audio formant_ was made from
    SourceIdentity noiseAudioSource_;                              ///< the audio noiseClasses_ was made from
    SourceIdentity noiseSource_;                                   ///< the noise phones noiseClasses_ was made with
    std::vector<uint8_t> noiseClasses_;                            ///< noise class per frame of the take as sung
    std::vector<uint8_t> breathSource_;                            ///< the breath flags noiseClasses_ was made with
    bool noiseWarpStale_ = true;                                   ///< noiseClassesWarped_ must be mapped again
    std::vector<double> sourceTimes_;                              ///< source time per output frame of warped_
    std::shared_ptr<std::vector<float>> warped_;                   ///< the re-timed take
    SourceIdentity warpSource_;                                    ///< the audio warped_ was made from
    std::shared_ptr<std::vector<float>> left_, right_;             ///< audio + side, audio - side
    std::shared_ptr<std::vector<float>> warpedLeft_, warpedRight_; ///< re-timed left_ and right_
    SourceIdentity sideSource_;                                    ///< the side signal left_ and right_ were made from
    SourceIdentity curvesResult_;                                  ///< the result the curves below were made from
    int64_t curvesResultId_ = 0;                                   ///< its id; 0 = keep nothing (an unnumbered result)
    size_t timesFrames_ = noFrames;                 ///< frames of the take resultTimes_ and sungPitch_ were made for
    std::vector<double> resultTimes_;               ///< source time per frame; empty without timing edits
    std::vector<double> sungPitch_;                 ///< pitch of the take as sung per frame (timing edits only)
    size_t outputPitchFrames_ = noFrames;           ///< output frames outputPitch_ was made for
    std::vector<double> outputPitch_;               ///< source pitch per output frame, timing edits applied
    voice::retune::SpanAnalysisCache spanAnalyses_; ///< the sung line under each shape's span, taken apart
    // The last plan's frame-long target arrays, whose memory the next plan
    // reuses (new pages faulted in took most of a plan's time).
    std::vector<double> keptTargetHz_, keptVibratoKeep_, keptFormantShift_, keptLevelChange_;
    std::vector<unsigned char> keptEdited_;
};
