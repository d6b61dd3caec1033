#pragma once

// A sine for the audio thread's oscillators (the guide voice's three
// oscillators, the held audition tone's 64 partials), where the library sine
// would cost most of the block. The phase is given in turns; the result is
// within 1e-9 of std::sin, far below what a float output can carry.
//
// sin(2 pi t) = -sin(pi u) with u = 2t - 1 in [-1, 1]; the half-waves are
// folded onto |u| <= 1/2 (sin(pi u) = sin(pi (1 - u)) for u > 0), where an odd
// Taylor polynomial to degree 15 is exact to a few 1e-12. No branches, so the
// compiler can run it over arrays in vector lanes.

#include <cmath>

/** sin(2 pi turns) for turns in [0, 1]. [[ any_thread ]] */
inline double fastSinTurns(double turns) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const double u = 2.0 * turns - 1.0;
    const double a = std::fabs(u);
    const double x = pi * std::copysign(a < 0.5 ? a : 1.0 - a, u);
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

/** cos(2 pi turns) for turns in [0, 1]. [[ any_thread ]] */
inline double fastCosTurns(double turns) noexcept
{
    const double shifted = turns + 0.25;
    return fastSinTurns(shifted >= 1.0 ? shifted - 1.0 : shifted);
}
