#pragma once

// A double of a sung take made by known amounts: the take read back `rate`
// times as fast (slower and lower below 1: its pitch moves by 1200 log2(rate)
// cents) after `delay` seconds of silence. Double time d sings the take's time
// rate * (d - delay). Linear interpolation, enough for matching spectra.

#include <cmath>
#include <cstddef>
#include <vector>

namespace svtest
{
inline std::vector<float> warpedDouble(const std::vector<float>& take, double sampleRate, double rate, double delay)
{
    const auto lead = static_cast<double>(take.size());
    const auto length = static_cast<size_t>(delay * sampleRate + lead / rate);
    std::vector<float> out(length, 0.0f);
    for (size_t i = 0; i < length; ++i)
    {
        const double at = rate * (static_cast<double>(i) - delay * sampleRate);
        if (at < 0.0 || at >= lead - 1.0)
            continue;
        const auto k = static_cast<size_t>(at);
        const double w = at - static_cast<double>(k);
        out[i] = static_cast<float>((1.0 - w) * take[k] + w * take[k + 1]);
    }
    return out;
}
} // namespace svtest
