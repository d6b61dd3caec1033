/*
 * Turns a pan value into left and right gains whose squares add up to 2; 0 gives 1 and 1.
 */
#include "model/PlayedMix.h"

#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>

std::pair<float, float> panGains(float pan)
{
    const double angle = pan < -1.0f ? 0.0 : (std::min(static_cast<double>(pan), 1.0) + 1.0) * voice::kPi / 4.0;
    return { static_cast<float>(std::sqrt(2.0) * std::cos(angle)),
             static_cast<float>(std::sqrt(2.0) * std::sin(angle)) };
}
