#pragma once

// Which 10 ms frames of a take are sibilant noise and which are breath, so
// that a note's sibilant and breath gains act on the right stretches.
//
// Each frame is measured through a 1024-point Hann window centred on it: its
// level, and the share of its power above 4 kHz (bins up to 16 kHz or 0.48 of
// the rate). Against the take's own noise floor (the 2 % quantile of the frame
// levels) an unvoiced frame is a breath when it is more than 4 dB up with a
// dull spectrum, a sibilant when it is more than 10 dB up with most power
// above 4 kHz. Run lengths then decide: a sibilant needs 30 ms, a breath
// 150 ms, and a voice's release (six frames after a voiced run) is not a
// breath. When the phone recogniser ran, its phone times confirm sibilant
// runs, add sibilants it heard that the measures missed, and clear breath
// runs that hold another noise phone well inside them (a consonant).
//
// Frame i is centred on sample nearest(i * 0.01 * rate). Pure functions apart
// from the stop test; safe from any thread.

#include "voicelib/phones/NoisePhones.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace voice::retune
{

/** Noise class per frame of `pitchHz` (Hz per 10 ms frame, <= 0 unvoiced):
    0 none, 1 sibilant, 2 breath. Empty without pitch frames, all 0 without
    samples. `phones` may be null (the recogniser did not run). `stop` (may be
    empty) is polled every 4096 frames; when it returns true the call ends
    with all 0, which the caller discards. */
std::vector<unsigned char> noiseClasses(const float* samples, size_t count, const std::vector<double>& pitchHz,
                                        const NoisePhones* phones, const std::function<bool()>& stop,
                                        double sampleRate);

/** The classification from per-frame measures (the steps after measuring):
    `levelDb` and `highShare` (0..1, power above 4 kHz) per frame, voiced where
    `pitchHz` > 0. All three have the same length. */
std::vector<unsigned char> classifyNoise(const std::vector<double>& levelDb, const std::vector<double>& highShare,
                                         const std::vector<double>& pitchHz, const NoisePhones* phones);

/** Clears to 0 every maximal run of `kind` shorter than `minFrames`. */
void dropShortRuns(std::vector<unsigned char>& classes, unsigned char kind, size_t minFrames);

} // namespace voice::retune
