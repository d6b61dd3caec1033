#pragma once

// STAND-IN PITCH MODEL: not a trained model, and not what the plug-in ships.
//
// It has the shape of the pitch model (128 x frames log-mel values, band-major,
// in; 360 pitch-bin activations a frame, frame-major, out) so that voicetool
// can drive the whole pitch path before real model files exist. Per frame it
// scores each candidate pitch by harmonic summation on the mel magnitudes (the
// energy at the harmonics minus the energy halfway between them, weights
// falling 0.8 a harmonic, harmonics below 4 kHz, candidates 60..1100 Hz), takes
// the best candidate refined by a parabola, and answers with a Gaussian blob
// (25 cents wide) around it whose height is the harmonic share of the energy.
// It is coarse (the mel bands blur the harmonics above a few kHz) and can make
// octave errors on breathy or noisy frames.

#include "voicelib/notes/VoiceTypes.h"

namespace voicetool
{

voice::FrameModel makeStandInPitchModel();

} // namespace voicetool
