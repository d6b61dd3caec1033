#pragma once

// How a take sounds, frame by frame: five trait curves on the render grid
// (10 ms frames, frame i centred on sample nearest(rate * i * 0.01)), read by
// the editor's Air, Tone and Ring lanes and the voice profile, plus two small
// measures of a pitch line for the per-note vibrato readout.
//
// - harmonicity: harmonics-to-noise ratio (dB) from the normalised
//   autocorrelation at the pitch period, corrected for the window's own
//   autocorrelation, in a 40 ms symmetric Hann window. Every frame.
// - cepstralPeak: cepstral peak prominence (dB) of a 40 ms periodic Hann
//   frame: the highest peak between 1/1100 s and 1/70 s of quefrency above
//   the least-squares line through the cepstrum's levels from 1 ms on.
// - ring: share of the 50 Hz..8 kHz power in the 2.5..4 kHz band (dB).
// - brightness: power-weighted mean frequency over 50 Hz..8 kHz relative to
//   the pitch (octaves).
// - harmonicTilt: mean level of harmonics 2..5 minus harmonic 1 (dB), each
//   the strongest bin within 3 % of the harmonic.
// The last four are measured on even frames only (an FFT per frame is the
// cost) and odd voiced frames between two measured ones take their mean.
//
// Frames with pitch <= 0, near-silent frames and frames whose window does not
// fit inside the samples stay NaN. The whole take is measured in blocks of
// 2000 frames with 100 frames of context either side, so the scratch stays
// small. A stop request is seen before each block and before each frame
// within one (a frame's cost is bounded by the window, whatever its pitch),
// so a Retuner being destroyed never waits long for its measurement.
//
// Pure functions, safe from any thread.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace voice::retune
{

/** The four spectral curves of one block, one value per frame. */
struct TraitBlock
{
    std::vector<float> cepstralPeak; ///< dB
    std::vector<float> ring;         ///< dB, 0 or less
    std::vector<float> brightness;   ///< octaves above the pitch
    std::vector<float> harmonicTilt; ///< dB
};

/** The five curves of a take, one value per frame, NaN where not measured. */
struct TraitCurves
{
    std::vector<float> harmonicity;  ///< dB, about -40..+40
    std::vector<float> cepstralPeak; ///< dB
    std::vector<float> ring;         ///< dB
    std::vector<float> brightness;   ///< octaves
    std::vector<float> harmonicTilt; ///< dB
};

/** Harmonicity (dB) per frame of `pitchHz`; frame i is centred on sample
    nearest(sampleRate * i * 0.01) of `samples`. NaN where not measured. */
std::vector<float> periodicity(const float* samples, size_t count, const std::vector<double>& pitchHz,
                               double sampleRate);

/** The spectral curves per frame of `pitchHz` (centres as for periodicity):
    even frames measured, odd voiced frames between two measured ones filled
    with their mean. */
TraitBlock traitBlock(const float* samples, size_t count, const std::vector<double>& pitchHz, double sampleRate);

/** All five curves of a take whose pitch per frame is `pitchHz` (the curves
    get its length), block by block. `stop` (may be empty) is asked before each
    block and each frame; when it answers true the measurement ends and false
    is returned. */
bool measureTraitCurves(const float* samples, size_t count, double sampleRate, const std::vector<double>& pitchHz,
                        TraitCurves& curves, const std::function<bool()>& stop);

/** The deviation (cents) of each frame of [startSeconds, endSeconds) from the
    smoothed pitch line (Gaussian, sigma 9 frames) of its voiced run; runs of
    14 frames or fewer, and unvoiced frames, give 0. */
std::vector<double> pitchDeviation(const std::vector<double>& pitchHz, double startSeconds, double endSeconds);

/** Vibrato of a span: (rate Hz, depth cents). The depth is the amplitude of a
    sine of the deviation's RMS; the rate comes from its zero crossings and is
    0 unless there are at least four and it lies within 3..9 Hz. (0, 0) for
    spans of fewer than 30 frames. */
std::pair<double, double> measureVibrato(const std::vector<double>& pitchHz, double startSeconds, double endSeconds);

} // namespace voice::retune
