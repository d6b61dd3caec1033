#pragma once

// The two per-frame bodies of the segment renderer: harmonic analysis of one
// 10 ms frame and synthesis of its grain.
//
// Analysis fits the voice's harmonics by weighted least squares along the
// source phase track over four periods (Hann-squared weight), drops every
// harmonic (but the first) that stands less than 6 dB out of the fit's
// residual spectrum, rebuilds the fitted harmonics over the grain span
// (triangular window, hop H = 10 ms) for the caller to subtract, and decides
// the frame's new harmonics: frequencies scaled by the pitch ratio, amplitudes
// read off the frame's own envelope (plus the source harmonic's own deviation
// from it), optionally formant-shifted and corrected by the take's formant
// curve, phases kept coherent with the source at the frame centre. A level
// compensation holds the harmonic energy within 3 dB of the source's and the
// A-weighted loudness of a formant-shifted frame near the unshifted one.
//
// Synthesis sums the new harmonics along the new phase track under the
// triangular window, their powers carried by a three-term recurrence (one sine
// and cosine per sample instead of one cosine per harmonic).
//
// Both bodies write only their own frame's or grain's outputs, so the
// renderer runs them in parallel; everything else in the context is read-only.

#include "voicelib/retune/FormantCurve.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice::retune
{

/** The new harmonics of one analysed frame. */
struct HarmonicGrain
{
    int64_t frame = 0;              ///< frame index within the segment
    int64_t centre = 0;             ///< centre sample c of the frame
    int64_t start = 0;              ///< first sample of the grain span
    int64_t end = 0;                ///< one past the last sample of the span
    std::vector<int32_t> harmonics; ///< harmonic numbers k, ascending
    std::vector<double> amplitudes; ///< linear amplitude per entry
    std::vector<double> phases;     ///< radians at c, relative to k times the new phase track at c
};

struct HarmonicFrame
{
    bool valid = false;             ///< false until the analysis succeeds
    std::vector<double> sourcePart; ///< fitted source harmonics over [start, end), already windowed
    HarmonicGrain grain;
};

/** Everything the two bodies read and write. Per-frame vectors have one entry
    per frame, per-sample vectors `count`. Owned by the segment renderer. */
struct FrameContext
{
    double sampleRate = 0.0;
    size_t count = 0;
    const std::vector<double>* samples = nullptr; ///< x, per sample
    const std::vector<unsigned char>* activeMask = nullptr;
    const std::vector<double>* refinedHz = nullptr; ///< refined source pitch, Hz
    const std::vector<double>* pitchRatio = nullptr;
    const std::vector<double>* maxHz = nullptr;        ///< harmonic ceiling, Hz
    const std::vector<double>* formantShift = nullptr; ///< semitones per frame; null = none
    const std::vector<double>* sourcePhase = nullptr;  ///< radians, per sample
    const std::vector<double>* newPhase = nullptr;     ///< radians, per sample
    int32_t hop = 0;                                   ///< grain hop H, samples
    const std::vector<double>* tri = nullptr;          ///< triangular window, 2H + 1 values
    const FormantCurve* curve = nullptr;               ///< may be null
    bool viaExecutor = false;                          ///< progress is written only without one
    double* progress = nullptr;                        ///< may be null
    size_t activeFrames = 0;                           ///< frames with activeMask 1
    std::atomic<size_t>* analysed = nullptr;           ///< shared counter of frames analysed

    // Analysis outputs, one entry per frame.
    std::vector<HarmonicFrame>* frames = nullptr;
    std::vector<double>* gainDb = nullptr;
    std::vector<unsigned char>* gainSet = nullptr;

    // Synthesis: the grains in frame order, their smoothed gains (per frame)
    // and one output vector per grain.
    const std::vector<HarmonicGrain>* grains = nullptr;
    const std::vector<double>* smoothedGainDb = nullptr;
    std::vector<std::vector<double>>* grainOutputs = nullptr;
};

/** Analyses frame `frame`; returns early, leaving the record invalid and
    gainSet 0, outside the active runs, when the window leaves the segment, when
    no harmonic lies below the ceiling or when the fit fails. */
void analyseFrame(const FrameContext& context, size_t frame);

/** Fills the output vector of grain `grain`. */
void synthesiseGrain(const FrameContext& context, size_t grain);

/** The envelope (natural-log amplitude) of harmonic points at `f`: a locally
    weighted line fit (Gaussian weight of `bandwidth` Hz over +-3 bandwidths),
    clamped to the levels it saw, falling 12 dB per octave above the last point. */
double envelopeAt(const std::vector<double>& pointHz, const std::vector<double>& pointLogAmp, double f,
                  double bandwidth);

/** The formant curve's class nearest to the shape of a frame's harmonic points, or -1. */
int formantClass(const FormantCurve& curve, const std::vector<double>& pointHz, const std::vector<double>& pointLogAmp);

/** Level change (dB) for a harmonic at `f` Hz moved from `sourceNote` to
    `targetNote` (MIDI) in class `cls`; 0 for no class. */
double formantCorrection(const FormantCurve& curve, int cls, double f, double sourceNote, double targetNote);

} // namespace voice::retune
