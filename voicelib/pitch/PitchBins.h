#pragma once

// The pitch-bin scale of every pitch posterior in the library (the pitch
// model's output and the context model's "pitch" head): 360 bins 20 cents
// apart, bin b at 20 b + 1997.3794084376191 cents above 10 Hz (bin 0 is
// 31.7 Hz, bin 180 253.6 Hz, bin 359 about 2005.5 Hz).

#include <cmath>
#include <cstddef>

namespace voice
{

constexpr size_t kPitchBins = 360;
constexpr double kPitchBinCents = 20.0;                   ///< cents between neighbouring bins
constexpr double kPitchBinZeroCents = 1997.3794084376191; ///< bin 0, cents above 10 Hz

/** Cents above 10 Hz of a (possibly fractional) bin. */
inline double binCents(double bin)
{
    return kPitchBinCents * bin + kPitchBinZeroCents;
}

/** Hz of a pitch given in cents above 10 Hz. */
inline double centsToHz(double cents)
{
    return 10.0 * std::pow(2.0, cents / 1200.0);
}

} // namespace voice
