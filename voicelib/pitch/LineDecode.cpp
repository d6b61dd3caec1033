/*
 * Turns a posterior into pitch in two steps: frames are first grouped into voiced runs, then each
 * run gets a best path of bins, which is refined to a frequency between bins. Runs share no state,
 * so the jump limit and the step penalty do not act across an unvoiced gap, and the voice may
 * resume at any pitch.
 */
#include "voicelib/pitch/LineDecode.h"

#include "voicelib/pitch/PitchBins.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace voice
{
namespace
{

constexpr int kLastBin = static_cast<int>(kPitchBins) - 1;

// A not-a-number activation counts as no evidence rather than poisoning the
// scores of the whole run.
float emission(float p)
{
    // The floor keeps a zero activation at about -16.1 instead of minus infinity, so a path can
    // still pass through a weak frame.
    const double v = static_cast<double>(p);
    return static_cast<float>(std::log(v > 1e-7 ? v : 1e-7));
}

} // namespace

std::vector<int> viterbiLine(const float* posterior, size_t frames, int jump, double penalty)
{
    std::vector<int> path(frames);
    if (frames == 0)
        return path;

    std::vector<float> previous(kPitchBins), current(kPitchBins);
    // For each frame and bin, the bin of the frame before on the best path that ends there. Row 0
    // has no predecessor and is never read.
    std::vector<int32_t> back(frames * kPitchBins);
    for (size_t b = 0; b < kPitchBins; ++b)
        previous[b] = emission(posterior[b]);

    for (size_t t = 1; t < frames; ++t)
    {
        const float* p = posterior + t * kPitchBins;
        int32_t* pointers = back.data() + t * kPitchBins;
        for (int k = 0; k <= kLastBin; ++k)
        {
            const int lo = std::max(k - jump, 0);
            const int hi = std::min(k + jump, kLastBin);
            // Happens only for a negative jump; with zero or more, k itself lies in the range.
            if (lo > hi)
            {
                current[k] = -std::numeric_limits<float>::infinity();
                pointers[k] = k;
                continue;
            }
            // A step of 12 bins at penalty 0.28 costs 3.36, so within one frame the far bin must
            // be about 29 times as strong to win over staying.
            double best = static_cast<double>(previous[lo]) - penalty * std::abs(k - lo);
            int bestJ = lo;
            for (int j = lo + 1; j <= hi; ++j)
            {
                const double candidate = static_cast<double>(previous[j]) - penalty * std::abs(k - j);
                // The strict comparison keeps the lowest bin on a tie, as does the search for the
                // final bin.
                if (candidate > best)
                {
                    best = candidate;
                    bestJ = j;
                }
            }
            current[k] = static_cast<float>(best + static_cast<double>(emission(p[k])));
            pointers[k] = bestJ;
        }
        std::swap(previous, current);
    }

    // After the last swap, previous holds the scores of the final frame.
    int bin = 0;
    for (int b = 1; b <= kLastBin; ++b)
        if (previous[b] > previous[bin])
            bin = b;
    for (size_t t = frames; t-- > 0;)
    {
        path[t] = bin;
        // Read after path[t] is stored: the pointer in row t names the bin for frame t - 1.
        if (t > 0)
            bin = back[t * kPitchBins + static_cast<size_t>(bin)];
    }
    return path;
}

void decodeLine(const std::vector<float>& posterior, Line& line, const LineDecode& decode, double threshold)
{
    const size_t frames = line.frames.size();
    if (posterior.size() / kPitchBins != frames || posterior.size() % kPitchBins != 0)
        throw std::runtime_error("decodeLine: the posterior and the line differ in frames");

    auto voiced = [&](size_t k) {
        if (line.frames[k].rms < decode.rmsFloor)
            return false;
        // A not-a-number activation fails the comparison below and so cannot become the top.
        float top = 0.0f;
        const float* p = posterior.data() + k * kPitchBins;
        for (size_t b = 0; b < kPitchBins; ++b)
            if (p[b] > top)
                top = p[b];
        return static_cast<double>(top) >= threshold;
    };

    std::vector<float> block;
    size_t k = 0;
    while (k < frames)
    {
        if (!voiced(k))
        {
            ++k;
            continue;
        }
        size_t end = k + 1;
        while (end < frames && voiced(end))
            ++end;

        const size_t n = end - k;
        block.assign(posterior.begin() + static_cast<std::ptrdiff_t>(k * kPitchBins),
                     posterior.begin() + static_cast<std::ptrdiff_t>(end * kPitchBins));
        const auto path = viterbiLine(block.data(), n, decode.jump, decode.penalty);

        for (size_t i = 0; i < n; ++i)
        {
            const int bin = path[i];
            const float* p = block.data() + i * kPitchBins;
            // The window shrinks at the ends of the scale: bin 2 uses bins 0 to 6. Equal weight on
            // bins 100 and 101 alone gives the centroid 100.5, or about 4007.38 cents.
            const int lo = std::max(bin - 4, 0);
            const int hi = std::min(bin + 4, kLastBin);
            double s = 0.0, c = 0.0;
            for (int b = lo; b <= hi; ++b)
            {
                s += static_cast<double>(p[b]);
                c += static_cast<double>(p[b]) * binCents(b);
            }
            LineFrame& frame = line.frames[k + i];
            const double f0 = s > 0.0 ? centsToHz(c / s) : 0.0;
            if (!(s > 0.0) || !std::isfinite(f0))
            {
                // Also a centroid that is not a number (an activation that
                // was not) must not reach the line as a pitch.
                frame.f0 = 0.0;
                frame.confidence = 0.0;
                continue;
            }
            frame.f0 = f0;
            frame.confidence = std::clamp(static_cast<double>(p[bin]), 0.0, 1.0);
        }
        k = end;
    }
}

} // namespace voice
