#pragma once

// Measuring rendered voices in tests and benchmarks.
//
// STAND-IN PITCH ESTIMATOR: no trained pitch model exists here, and the
// generated stand-in models are far too coarse to judge a few cents. So the
// posterior that our own line decoding (voice::decodeLine) reads comes from a
// deterministic time-domain estimator: the signal is low-passed at 2 kHz, a
// YIN difference function over a 30 ms window centred on each 10 ms frame
// gives the period (cumulative-mean normalised, first dip below 0.15, refined
// by a parabola), and the frame's posterior is a Gaussian blob (one bin wide)
// around that pitch whose height is the periodicity. It is not product code.
//
// The envelope probe reads the harmonic peaks of 2048-point Hann spectra of
// chosen frames and interpolates their levels (dB) onto fixed frequencies.

#include "voicelib/notes/VoiceTypes.h"

#include <cstddef>
#include <vector>

namespace svtest
{

/** 360 pitch-bin activations per 10 ms frame (frame k at k * 0.01 s) of
    `samples` at `sampleRate`, frame-major. */
std::vector<float> probePosterior(const std::vector<float>& samples, double sampleRate, size_t frames);

/** The pitch line of `samples`: skeleton from the 16 kHz signal
    (voice::rmsLine), posterior from the stand-in estimator, decoded by
    voice::decodeLine with the pitch model's threshold (0.3). */
voice::Line probeLine(const std::vector<float>& samples, double sampleRate);

/** The probed pitch per 10 ms frame, Hz (0 = unvoiced), `frames` values. */
std::vector<double> probePitch(const std::vector<float>& samples, double sampleRate, size_t frames);

/** Frames whose pitch and that of their `reach` neighbours on either side
    are voiced and lie within `spanCents` of each other. */
std::vector<size_t> steadyFrames(const std::vector<double>& pitchHz, int reach, double spanCents);

/** Mean harmonic envelope (dB) over `frameList` at each of `atHz`: per frame
    the peaks of harmonics below `maxHz`, interpolated linearly in frequency;
    frequencies outside a frame's first..last harmonic do not count. NaN where
    no frame counted. */
std::vector<double> probeEnvelopeDb(const std::vector<float>& samples, double sampleRate,
                                    const std::vector<double>& pitchHz, const std::vector<size_t>& frameList,
                                    const std::vector<double>& atHz, double maxHz);

/** Cents from `reference` to `hz`. */
double centsBetween(double hz, double reference);

} // namespace svtest
