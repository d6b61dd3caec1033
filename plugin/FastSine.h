#pragma once

// Sines for the audio thread's oscillators (the guide voice's three
// oscillators per voice, the held audition tone's 64 partials), where the
// library's sine would take most of the block. Phases are in turns; results
// are within 1e-9 of std::sin and std::cos, far below what a float output
// carries. No branches: the compiler keeps several in flight at once, or
// runs them over arrays in vector lanes.
//
// fastSinTurns: sin(2 pi t) = -sin(pi u) with u = 2t - 1 in [-1, 1], the
// half-waves folded onto |u| <= 1/2 (sin(pi u) = sin(pi (1 - u))), where an
// odd Taylor polynomial to degree 15 is exact to a few 1e-12.
//
// fastSinCosTurns: the nearest quarter turn q is taken off, leaving an angle
// within +-pi/4 whose sine (degree 9) and cosine (degree 10) are exact to
// 2e-9; the quarter then swaps and signs them.

#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>

/** sin(2 pi turns) for turns in [0, 1]. [[ any_thread ]] */
inline double fastSinTurns(double turns) noexcept
{
    const double u = 2.0 * turns - 1.0;
    const double a = std::fabs(u);
    const double x = voice::kPi * std::copysign(std::min(a, 1.0 - a), u);
    const double x2 = x * x;
    double p = -1.0 / 1307674368000.0;
    p = p * x2 + 1.0 / 6227020800.0;
    p = p * x2 - 1.0 / 39916800.0;
    p = p * x2 + 1.0 / 362880.0;
    p = p * x2 - 1.0 / 5040.0;
    p = p * x2 + 1.0 / 120.0;
    p = p * x2 - 1.0 / 6.0;
    return -(x + x * x2 * p);
}

/** sin and cos of 2 pi turns for turns in [0, 1]. [[ any_thread ]] */
inline void fastSinCosTurns(double turns, double& sine, double& cosine) noexcept
{
    const int quarter = (int)(turns * 4.0 + 0.5);
    const double x = 2.0 * voice::kPi * (turns - 0.25 * quarter);
    const double x2 = x * x;
    const double s = x * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0 + x2 * (1.0 / 362880.0)))));
    const double c =
        1.0 + x2 * (-0.5 + x2 * (1.0 / 24.0 + x2 * (-1.0 / 720.0 + x2 * (1.0 / 40320.0 + x2 * (-1.0 / 3628800.0)))));
    // Quarters 0..3 give (s, c), (c, -s), (-s, -c), (-c, s): odd quarters
    // swap, the sine's sign flips in quarters 2 and 3, the cosine's in 1 and 2.
    const double odd = (double)(quarter & 1);
    const double sinSign = 1.0 - 2.0 * (double)((quarter >> 1) & 1);
    const double cosSign = 1.0 - 2.0 * (double)(((quarter + 1) >> 1) & 1);
    sine = sinSign * (s + odd * (c - s));
    cosine = cosSign * (c + odd * (s - c));
}
