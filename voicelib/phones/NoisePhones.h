#pragma once

// The phones heard as noise in a take, from the phone recogniser's 20 ms id
// line, for the render's noise gains: sibilant frames and all noise-phone
// frames (sibilants included).

#include "voicelib/phones/PhoneVocab.h"

#include <vector>

namespace voice
{
namespace retune
{

/** Start times (s, frame index x 0.02) of 20 ms frames, ascending, one entry
    per frame. Held by std::shared_ptr; absent when the recogniser did not run. */
struct NoisePhones
{
    std::vector<double> sibilant; ///< frames heard as s, z, sh, ts, ch, ...
    std::vector<double> noise;    ///< frames heard as any noise phone, sibilants included
};

} // namespace retune

/** Every frame whose phone is a sibilant or another noise phone (f, θ, h, x,
    plosives); blank, negative and unknown ids add nothing. */
retune::NoisePhones noisePhones(const std::vector<int>& ids, const PhoneVocab& vocab);

} // namespace voice
