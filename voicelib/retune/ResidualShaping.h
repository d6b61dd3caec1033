#pragma once

// The signal stages around the harmonic model of the segment renderer.
//
// shapeResidual works on the residual (breath, noise, consonants: whatever
// the harmonics do not explain) before the mix: it shifts its formants where a
// formant shift is asked (1024-point STFT at 75 % overlap; voiced blocks warp
// the whole magnitude, others only their cepstrally smoothed envelope, so the
// noise keeps its fine structure), gives it the short-term pulse envelope of
// the new harmonics where the pitch moves by more than 3 semitones (else the
// old glottal rhythm stays audible in the breath), and lowers it by 0.3 dB per
// semitone of upward move.
//
// restoreBands works on the mixed result where the pitch hardly moves: the
// upper band (2.5-11 kHz) gets back the fine time envelope of the input, the
// mid band (1.5-8 kHz) its level (within 1.5 dB), and below half a semitone
// the top band (above 7 kHz) is handed back to the input, since there the
// resynthesis can only lose air and detail. Filters are fourth-order
// Butterworth sections run forwards and backwards (zero phase). Only the
// stretches with a weight, widened by 100 ms each side, are filtered: what
// lies further out reaches them only below the arithmetic's rounding.
//
// Frames are 10 ms; the frame of sample j is min(round(j / rate / 0.01), F - 1).
// All buffers belong to the call. With an executor, the power sweeps that do
// not depend on one another (the envelopes of the residual and of the new
// harmonics, the input's bands) run at once, each filter pass runs in blocks
// of time, and the sample-by-sample steps in spans. Each piece of work is the
// same arithmetic on whichever thread runs it, and the cuts do not depend on
// the executor, so neither does the result.

#include "voicelib/retune/ParallelFor.h"

#include <cstddef>
#include <vector>

namespace voice::retune
{

/** One second-order section, coefficients divided by a0. */
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

/** The pitch move of each of `count` samples in semitones, 12 log2 of its
    ratio (ratios below 1e-9 count as 1e-9; 0 past the end of the ratios). */
std::vector<double> semitoneMoves(const std::vector<double>& ratioPerSample, size_t count,
                                  const ParallelFor* executor = nullptr);

/** Shapes `residual` in place. `voiced` (per frame) marks frames that are
    changed and pitched; `formantShift` is the sanitised shift in semitones per
    frame, or null. `executor` (may be null) runs the envelope sweeps.
    `semitones` (may be null) is semitoneMoves(ratioPerSample, count) when the
    caller has it already. */
void shapeResidual(std::vector<double>& residual, const std::vector<double>& newHarmonics,
                   const std::vector<double>& ratioPerSample, const std::vector<unsigned char>& voiced,
                   const std::vector<unsigned char>& changeMask, const std::vector<double>* formantShift, size_t count,
                   size_t frames, double sampleRate, const ParallelFor* executor = nullptr,
                   const std::vector<double>* semitones = nullptr);

/** Restores bands of `result` from `input` (the input samples as doubles),
    weighted by the renderer's crossfade `fade`; samples with fade 0 are never
    touched. `executor` (may be null) runs the sweeps that do not wait for
    an earlier band. `semitones` as for shapeResidual. */
void restoreBands(std::vector<float>& result, const std::vector<double>& input, const std::vector<double>& fade,
                  const std::vector<double>& ratioPerSample, const std::vector<double>* formantShift, size_t count,
                  size_t frames, double sampleRate, const ParallelFor* executor = nullptr,
                  const std::vector<double>* semitones = nullptr);

/** Mean square of `v` over a centred window of `seconds` (shortened at the
    ends), plus 1e-12. */
std::vector<double> meanPower(const std::vector<double>& v, double seconds, size_t count, double sampleRate);

/** Runs the chain forwards, then backwards over the reversed vector (zero
    initial state, ends not extended). */
void zeroPhaseFilter(std::vector<double>& v, const std::vector<Biquad>& chain);

/** The same filter with each pass cut into blocks of time that run through
    `executor` (may be null): equal to the one above up to rounding, and the
    same with or without an executor. Chains of up to four sections. */
void zeroPhaseFilter(std::vector<double>& v, const std::vector<Biquad>& chain, const ParallelFor* executor);

/** The two sections of a fourth-order Butterworth high-pass or low-pass at
    `hz` for `sampleRate`. */
std::vector<Biquad> butterworth(bool highPass, double hz, double sampleRate);

} // namespace voice::retune
