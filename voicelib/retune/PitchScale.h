#pragma once

// Refining the source pitch before resynthesis.
//
// The analysis pitch line is good enough to draw and edit, but the segment
// renderer follows the phase of every harmonic sample by sample, and a pitch a
// few cents off smears the harmonics. For every voiced frame of a run that the
// edits touch, scale factors from -24 to +24 cents (2-cent steps) are tried:
// a sum of harmonics below about 3 kHz is fitted by weighted least squares
// along the scaled phase track over three periods (squared Hann weight), and
// the factor whose fit explains the most energy wins (the lowest of equals).
// Every candidate is fitted: where two voices, an octave slip or noise give
// the energy two peaks, only the whole row tells which is higher. The fit's
// normal matrix is fixed by 2K + 1 weighted harmonic sums; in the basis
// e^(i k phi) it is Hermitian Toeplitz, so Levinson's recursion solves it in
// O(K^2) without forming it (the same solution, ridge included, as Cholesky
// on the real matrix). The 25 candidates' sums are all values of one
// band-limited function of frequency, so they are interpolated from one grid
// of sums (scaleCandidateEnergies) instead of being taken 25 times; the
// candidates are then solved together, one per vector lane, for their
// explained energies only.
//
// Frames are 10 ms apart, frame i centred on sample round(i * 0.01 * rate).
// Pure functions, safe from any thread; frame bodies may run in parallel.

#include "voicelib/retune/ParallelFor.h"

#include <cstddef>
#include <vector>

namespace voice::retune
{

/** Scale factors, one per entry of `pitchHz` (Hz per frame, <= 0 unvoiced):
    1.0 where nothing was refined, else 2^(q/1200) for an even q in -24..24.
    Frames are refined only in voiced runs holding a frame that `changeMask`
    marks (missing entries count as 0) and whose pitch is > 0. */
std::vector<double> prepareSegment(const float* samples, size_t count, const std::vector<double>& pitchHz,
                                   const std::vector<unsigned char>& changeMask, const ParallelFor* executor,
                                   double sampleRate);

/** The refinement itself, on samples already in doubles and a precomputed
    active mask (1 = refine this frame) and pitch per sample. */
std::vector<double> refineScale(const std::vector<double>& samples, size_t count, double sampleRate,
                                const std::vector<double>& pitchHz, const std::vector<unsigned char>& activeMask,
                                const std::vector<double>& pitchPerSample, const ParallelFor* executor);

/** 1 for every frame of a maximal run of frames with pitch > 0 that holds a
    frame with a nonzero `changeMask` byte; 0 elsewhere. Same length as `pitchHz`. */
std::vector<unsigned char> activeRuns(const std::vector<double>& pitchHz, const std::vector<unsigned char>& changeMask);

/** The pitch (Hz) of each of `count` samples: ln pitch interpolated linearly
    across unvoiced frames and between frames; the first and last voiced values
    held outside; 200 Hz everywhere when no frame is voiced. */
std::vector<double> pitchPerSample(const std::vector<double>& pitchHz, size_t count, double sampleRate);

/** The candidates of the refinement: 2^((2q - 24)/1200), q = 0..24. */
constexpr size_t kScaleCandidates = 25;

/** The energies harmonicFitEnergy reports for `segment` under the window
    `weight` along the phase track `phase` (radians) scaled about `centre` by
    each candidate factor t[q], q < kScaleCandidates, ascending: energy[q],
    and ok[q] = 0 where that fit fails. The sums come from one grid of
    frequencies, so an energy may differ from harmonicFitEnergy's in its last
    few digits (by about 5e-13 of it on sung takes, where the best two
    candidates of a frame differ by 1.5e-8 or more). */
void scaleCandidateEnergies(const double* segment, const double* weight, const double* phase, double centre,
                            size_t length, int harmonics, const double* t, double* energy, unsigned char* ok);

/** Weighted least-squares fit of segment[m] ~ sum over k = 1..harmonics of
    a_k cos(k phase[m]) + b_k sin(k phase[m]). `coefficients` receives the a_k
    then the b_k (2 * harmonics values; zeros on failure); `energy` (may be
    null) the weighted energy the model explains. False when the normal
    matrix is not positive definite. `cosPhase` and `sinPhase` (may be null)
    receive cos and sin of the `length` phases, the tables the fit built, for
    a caller that needs them again. */
bool harmonicFit(const double* segment, const double* phase, const double* weight, int length, unsigned harmonics,
                 std::vector<double>& coefficients, double* energy, double* cosPhase = nullptr,
                 double* sinPhase = nullptr);

/** The energy that harmonicFit reports for the same arguments, computed the
    way the refinement computes it (without the coefficients); false where
    harmonicFit fails. */
bool harmonicFitEnergy(const double* segment, const double* phase, const double* weight, int length, unsigned harmonics,
                       double& energy);

} // namespace voice::retune
