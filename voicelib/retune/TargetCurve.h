#pragma once

// The target pitch curve: the heart of the pitch correction.
//
// Input is the take's pitch per 10 ms output frame (framePitch) and the note
// shapes. Inside each edited note the sung line is taken apart into a slowly
// moving centre, a vibrato and a fast jitter; the note's attack and release
// (scoops into and out of it) are kept as sung. The target is rebuilt from
// those parts with the note's settings, reached at the note's retune speed,
// joined smoothly to its neighbours, and then hard tune, pen lines and the
// formant spread overwrite or extend it. Working in parts rather than on the
// raw line is what lets a correction keep the singer's vibrato and scoops.
//
// Pitch inside is in MIDI semitones; shapes give cents, ms and dB. Frame f is
// time 0.01 * f s. Unvoiced frames (pitch <= 0) never get a target. No state
// of its own: safe from any thread; a SpanAnalysisCache belongs to one caller.
//
// Taking a note's sung line apart is most of the work (a vibrato search over
// 46 rates, several Gaussian smoothings), and it depends on nothing but the
// span and the pitch under it. A caller that computes the curve again and
// again for the same take - the renderer plans the whole take on every edit -
// hands in a SpanAnalysisCache, so only the spans whose bounds or pitch
// changed are taken apart again.

#include "voicelib/retune/NoteShape.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace voice::retune
{

/** The analyses of the sung line under shape spans from earlier targetCurve
    calls. An analysis is used again only for the same span [first, stop) of
    frames over a pitch equal frame for frame (exact comparison) to the one it
    was made from, so a cache can never give a curve that differs from one made
    without it. Each call drops the analyses it did not use, so the cache holds
    at most one analysis per shape of the last call. Not thread-safe: one
    caller at a time. */
class SpanAnalysisCache
{
public:
    SpanAnalysisCache();
    ~SpanAnalysisCache();
    SpanAnalysisCache(SpanAnalysisCache&&) noexcept;
    SpanAnalysisCache& operator=(SpanAnalysisCache&&) noexcept;

    size_t size() const;       ///< analyses held
    uint64_t analysed() const; ///< spans taken apart by calls with this cache
    uint64_t reused() const;   ///< spans answered from it
    void clear();              ///< drops every analysis (the counts stay)

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    friend Impl& cacheImpl(SpanAnalysisCache&);
};

/** Computes, for n = pitchHz.size() frames (each output is assigned n values):
    - curve: target pitch in Hz (a copy of pitchHz where nothing changes);
    - edited: 1 where the render changes the frame;
    - vibratoKeep: share of the sung vibrato that survives (1 = all);
    - formantShift: semitones;
    - levelChange: dB, fades included.
    Shapes are applied in list order; a later one overrides an earlier one where
    their spans overlap. Bad shape values are repaired, never reported.
    With `cache`, span analyses of earlier calls are used where they fit and
    this call's are kept; the outputs are the same as without it. */
void targetCurve(const std::vector<double>& pitchHz, const std::vector<NoteShape>& shapes, std::vector<double>& curve,
                 std::vector<unsigned char>& edited, std::vector<double>& vibratoKeep,
                 std::vector<double>& formantShift, std::vector<double>& levelChange,
                 SpanAnalysisCache* cache = nullptr);

/** targetCurve without the formant and level outputs (the roll's target line,
    MIDI export). */
void targetCurveOnly(const std::vector<double>& pitchHz, const std::vector<NoteShape>& shapes,
                     std::vector<double>& curve, std::vector<unsigned char>& edited, std::vector<double>& vibratoKeep);

/** The centre line (MIDI) of `count` pitch values: the values themselves for 2
    or fewer, the least-squares line for 3..14, and for 15 or more a smoothed
    line with the vibrato (3.5..8 Hz, slowly varying depth and phase) taken out
    first. When `vibrato` is given it receives the vibrato component (zeros
    below 15 values). */
std::vector<double> splitVibrato(const double* pitch, size_t count, std::vector<double>* vibrato);

} // namespace voice::retune
