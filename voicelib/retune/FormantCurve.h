#pragma once

// How a singer's spectral envelope changes with the sung pitch, learned from
// the take itself, so that a note moved by a large interval takes on the
// envelope this singer shows at the new pitch instead of dragging its own
// along.
//
// Steady voiced frames (seven 10 ms frames within 0.35 semitone, every second
// frame visited) are transformed with a 2048-point Hann window; the harmonic
// peaks give a 48-band envelope on a mel grid (levels relative to the
// 1.5-5 kHz mean, so loudness drops out). The envelopes are clustered into four
// timbre classes by their low cosine coefficients (k-means, a fixed 30
// iterations); per class and band a least-squares line of band level against
// sung pitch gives the slope in dB per octave. Takes with fewer than 50
// measured frames give no classes: the renderer then applies no correction.
//
// Pure functions, safe from any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice::retune
{

struct FormantCurve
{
    std::vector<double> bandHz;                 ///< 48 band centres, Hz, always filled
    std::vector<std::vector<double>> centroids; ///< 4 x 6 class centres in shape space; empty when too few frames
    std::vector<std::vector<double>> slopes;    ///< 4 x 48, dB per octave of sung pitch; 0 = band not measured
    std::vector<double> lowNote;                ///< 4 MIDI notes: lowest note that entered a slope, 0 = none
    std::vector<double> highNote;               ///< 4 MIDI notes: highest note that entered a slope, 0 = none
    double strength = 0.75;                     ///< fraction of the slope the renderer applies
    double minShift = 5.0;                      ///< semitones: the curve applies from minShift - 0.25 on
};

/** The curve of `count` samples at `sampleRate` Hz with `pitchHz` per 10 ms
    frame (0 = unvoiced; frame i centred on sample round(sampleRate * i * 0.01)).
    With `excludeNote` >= 0 frames within 0.5 semitone of that MIDI note are
    left out. */
FormantCurve formantCurve(const float* samples, size_t count, const std::vector<double>& pitchHz, double sampleRate,
                          double excludeNote);

/** The band envelope of one frame's harmonics (Hz ascending, natural-log
    amplitudes): per band of `curve.bandHz` the log amplitude interpolated
    linearly in frequency, in dB relative to the mean of the bands within
    1.5-5 kHz. A band is valid when it lies between 1.3 * f0 and the highest
    harmonic. Both outputs are resized to the band count. */
void harmonicEnvelope(const std::vector<double>& harmonicHz, const std::vector<double>& harmonicLogAmp,
                      const FormantCurve& curve, std::vector<double>& envelopeDb, std::vector<unsigned char>& valid,
                      double f0);

/** Cosine coefficients 1..6 of an envelope (DCT-II, orthonormal scale); the
    overall level (coefficient 0) is left out. */
std::vector<double> envelopeShape(const std::vector<double>& envelopeDb);

/** Sets `curve.slopes`, `lowNote` and `highNote` (4 classes of 48 bands) from
    measured frames: per frame its band envelope (dB) and valid flags, its
    MIDI note and its class in `labels`. A note counts in a class's band once
    10 of its frames there have that band valid; 3 counted notes give the
    band a least-squares slope (dB per octave) and widen the class's range. */
void fitSlopes(const std::vector<std::vector<double>>& envelopeDb, const std::vector<std::vector<unsigned char>>& valid,
               const std::vector<int64_t>& frameNote, const std::vector<int>& labels, FormantCurve& curve);

} // namespace voice::retune
