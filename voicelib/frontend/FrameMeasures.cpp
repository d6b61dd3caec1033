/*
 * Computes two independent measures per frame: the level, from sums of squares that overlapping
 * windows share, and the onset strength, from how much the waveform's change grows over the two
 * preceding times. Both clip their windows to the signal, but frameRms still divides by the full
 * window while frameRoughness divides by the number of differences it summed.
 */
#include "voicelib/frontend/FrameMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace voice
{

std::vector<double> frameRms(const float* samples, size_t count, size_t frames, size_t hop, size_t window)
{
    std::vector<double> out(frames, 0.0);
    if (window == 0)
        return out;

    // Every window starts at a multiple of g and spans a multiple of g
    // samples, so the sums of squares are gathered once per block of g
    // samples and each frame adds window / g blocks instead of window squares.
    const size_t g = std::gcd(std::gcd(hop, window / 2), window);
    // With hop 160 and window 1024, g is 32, so a frame adds at most 32 blocks. The count rounds
    // up, as the last block may be short.
    const size_t blocks = (count + g - 1) / g;
    std::vector<double> blockSums(blocks, 0.0);
    for (size_t b = 0; b < blocks; ++b)
    {
        const size_t end = std::min(count, (b + 1) * g);
        double s = 0.0;
        for (size_t i = b * g; i < end; ++i)
            s += static_cast<double>(samples[i]) * static_cast<double>(samples[i]);
        blockSums[b] = s;
    }

    const auto half = static_cast<int64_t>(window / 2);
    const auto perWindow = static_cast<int64_t>(window / g);
    const auto blockCount = static_cast<int64_t>(blocks);
    for (size_t t = 0; t < frames; ++t)
    {
        // The division is exact because g divides both terms, so a negative start is not rounded
        // towards zero. Frame 0 starts at block -16 and ends before block 16; only the lower limit
        // is clamped, so the window keeps its place.
        const int64_t firstBlock = (static_cast<int64_t>(t * hop) - half) / static_cast<int64_t>(g);
        const int64_t from = std::max<int64_t>(firstBlock, 0);
        const int64_t to = std::min(firstBlock + perWindow, blockCount);
        double s = 0.0;
        for (int64_t b = from; b < to; ++b)
            s += blockSums[static_cast<size_t>(b)];
        out[t] = std::sqrt(s / static_cast<double>(window));
    }
    return out;
}

std::vector<float> frameRoughness(const float* samples, size_t count, const double* times, size_t n, double sampleRate,
                                  double span)
{
    const auto half = std::max<int64_t>(1, static_cast<int64_t>(std::floor(sampleRate * span * 0.5 + 0.5)));
    const auto length = static_cast<int64_t>(count);

    std::vector<float> change(n, 0.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const auto centre = static_cast<int64_t>(std::floor(sampleRate * times[i] + 0.5));
        // Starts at 1 because each difference also reads the sample before it.
        const int64_t lo = std::max<int64_t>(1, centre - half);
        const int64_t hi = std::min(centre + half, length);
        // A time whose window misses the signal keeps a change of 0.
        if (hi <= lo)
            continue;
        double s = 0.0;
        for (int64_t k = lo; k < hi; ++k)
            s += std::abs(static_cast<double>(samples[k]) - static_cast<double>(samples[k - 1]));
        change[i] = static_cast<float>(s / static_cast<double>(hi - lo));
    }

    std::vector<float> out(n, 0.0f);
    for (size_t i = 2; i < n; ++i)
    {
        const double before = (static_cast<double>(change[i - 2]) + static_cast<double>(change[i - 1])) / 2.0;
        // The 1e-5 keeps the logarithm finite in silence and damps rises between very quiet
        // frames. A change of 0.02 after two of 0.01 gives about 0.69; a fall is cut to 0 below.
        const double rise = std::log(static_cast<double>(change[i]) + 1e-5) - std::log(before + 1e-5);
        out[i] = static_cast<float>(std::max(0.0, rise));
    }
    return out;
}

} // namespace voice
