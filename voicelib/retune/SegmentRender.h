#pragma once

// Resynthesis of one stretch of a sung take with new pitch, formants and
// level: a harmonic-plus-residual model worked frame by frame (10 ms frames,
// frame i centred on sample round(i * 0.01 * rate)) and sample by sample.
//
// The source pitch is refined (pitch-scale refinement) and integrated into a
// source phase track; the pitch ratio target / source is integrated into a new
// phase track. In every frame of the voiced runs the edits touch, the voice's
// harmonics are fitted along the source phase track and subtracted, leaving
// the residual (breath, noise, consonants). Each analysed frame yields a grain
// of new harmonics synthesised along the new phase track; the grains
// overlap-add under triangular windows at a 10 ms hop. The residual is
// formant-shifted and shaped, new harmonics plus residual replace the samples
// inside the changed runs with 10 ms raised-cosine fades, and samples outside
// those runs pass bit for bit. Nearly unshifted stretches get their high bands
// partly restored from the input; the level change comes last.
//
// Reentrant and stateless: render workers call it for different pieces at
// once. The frame analysis, the grain synthesis, the sample-by-sample steps
// (in fixed spans) and the filter and power sweeps of the residual shaping and
// band restoration fan out through the executor; the running sums (phase
// tracks, overlap-add in frame order) run on the calling thread, and no cut
// depends on the executor, so neither does the output.

#include "voicelib/retune/FormantCurve.h"
#include "voicelib/retune/ParallelFor.h"

#include <cstddef>
#include <vector>

namespace voice::retune
{

/** The highest frequency, Hz, of the harmonics to synthesise in each frame:
    11 kHz, raised for every run of frames with `sourceHz` > 0 by the median
    `pitchRatio` of its `voiced` frames: to 20 kHz for a run moved down by more
    than half a semitone, blended from 11 kHz towards 20 kHz for one moved up
    by 2 to 5 semitones; both capped at 0.45 * `sampleRate`. */
std::vector<double> harmonicCeiling(const std::vector<double>& sourceHz, const std::vector<unsigned char>& voiced,
                                    const std::vector<double>& pitchRatio, double sampleRate);

/** The measured level compensation `gainDb` (where `gainSet`) smoothed by a
    Gaussian of 5 frames (weights exp(-d^2 / 50), d up to 15 frames each side),
    each side stopping at the first frame without a measured value; 0 where
    nothing was measured. */
std::vector<double> smoothGain(const std::vector<double>& gainDb, const std::vector<unsigned char>& gainSet);

/** Renders `count` samples at `sampleRate` Hz.
    - `sourceHz`: the take's pitch per frame, Hz (<= 0 unvoiced); its length F
      fixes the frame count.
    - `targetHz`: the pitch to render per frame, Hz (<= 0 or missing = no target).
    - `changeMask`: nonzero where the edits change the frame (missing = 0).
    - `progress` (may be null): 0..1; per frame only without an executor.
    - `formantSemitones`, `levelChangeDb` (may be null): per frame; formant
      values are clamped to +-24, non-finite ones count as 0.
    - `scale` (may be null): refinement factors from prepareSegment for exactly
      these frames; any other length is ignored and they are computed here.
    - `curve` (may be null): the take's formant curve.
    - `executor` (may be null): runs the frame analysis, grain synthesis and
      the independent sweeps of the residual and band stages.
    Returns `count` samples. */
std::vector<float> renderSegment(const float* samples, size_t count, double sampleRate,
                                 const std::vector<double>& sourceHz, const std::vector<double>& targetHz,
                                 const std::vector<unsigned char>& changeMask, double* progress,
                                 const std::vector<double>* formantSemitones, const std::vector<double>* levelChangeDb,
                                 const std::vector<double>* scale, const FormantCurve* curve,
                                 const ParallelFor* executor);

} // namespace voice::retune
