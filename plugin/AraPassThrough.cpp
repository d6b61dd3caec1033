/*
 * Plays regions straight from their audio sources into the host's block. For a region that
 * overlaps the block at its original speed, the needed source span plus margins is read into a
 * scratch buffer, and every output sample is then interpolated from it with 32 weights from
 * passThroughTap. Regions add up in the block, which is cleared first; one that cannot be read is
 * skipped and the others still sound.
 */
#include "plugin/AraPassThrough.h"

#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kTaps = 32;          // o - 15 .. o + 16
constexpr int kMarginBefore = 17;  // source samples read before the span
constexpr int kMarginAfter = 18;   // and after it
constexpr double kHalfWidth = 16.0;
constexpr double kStretchTolerance = 0.001; // s: playback against modification duration
} // namespace

// A sinc with cutoff `c` (1 is the source's full band) under a Blackman window, at `d` source
// samples from the centre. At d = 0 and c = 1 the window is 0.42 + 0.5 + 0.08 = 1, so the weight
// is 1.
double passThroughTap(double c, double d) noexcept
{
    if (std::abs(d) >= kHalfWidth)
        return 0.0;
    const double a = c * voice::kPi * d;
    const double sinc = std::abs(a) < 1e-9 ? 1.0 : std::sin(a) / a;
    const double window =
        0.42 + 0.5 * std::cos(voice::kPi * d / kHalfWidth) + 0.08 * std::cos(2.0 * voice::kPi * d / kHalfWidth);
    return c * sinc * window;
}

void playRegionsFromSources(juce::AudioBuffer<float>& buffer, int inputChannels, int64_t timeInSamples, double rate,
                            const std::vector<ARAPlaybackRegion*>& regions,
                            const std::function<std::shared_ptr<ARAAudioSourceReader>(ARAAudioSource*)>& readerFor)
{
    const int n = buffer.getNumSamples();
    inputChannels = std::min(inputChannels, buffer.getNumChannels());
    if (inputChannels < 1 || n < 1 || !(rate > 0.0))
        return;
    const int outChannels = inputChannels > 1 ? 2 : 1;
    if (!buffer.hasBeenCleared())
        for (int ch = 0; ch < outChannels; ++ch)
            buffer.clear(ch, 0, n);

    const double t0 = static_cast<double>(timeInSamples) / rate;
    const double t1 = t0 + static_cast<double>(n) / rate;
    for (auto* region : regions)
    {
        if (region == nullptr || region->getAudioModification() == nullptr)
            continue;
        const double start = region->getStartInPlaybackTime();
        const double duration = region->getDurationInPlaybackTime();
        const double modStart = region->getStartInAudioModificationTime();
        auto* source = region->getAudioModification()->getAudioSource();
        // The overlap test is half-open, so a region that ends exactly where the block starts is
        // left out.
        if (!(t0 < start + duration && start < t1) ||
            std::abs(duration - region->getDurationInAudioModificationTime()) > kStretchTolerance ||
            source == nullptr || !source->isSampleAccessEnabled())
            continue;
        const auto reader = readerFor(source);
        if (reader == nullptr)
            continue;

        const double r = source->getSampleRate();
        if (!(r > 0.0))
            continue;
        const double a = modStart + (std::max(t0, start) - start);
        const double b = modStart + (std::min(t1, start + duration) - start);
        // The margins keep all taps inside the scratch: h is at least 17, so o - 15 is at least 2,
        // and o + 16 stays below span.
        const auto s0 = static_cast<int64_t>(std::floor(a * r)) - kMarginBefore;
        const auto s1 = static_cast<int64_t>(std::ceil(b * r)) + kMarginAfter;
        const int64_t span = s1 - s0;
        if (span <= 0 || span > std::numeric_limits<int>::max())
            continue;
        const int readerChannels = static_cast<int>(reader->numChannels);
        juce::AudioBuffer<float> scratch(std::max(1, readerChannels), static_cast<int>(span));
        scratch.clear();
        // A span can begin before the source does. With a = 0, s0 is -17: reading starts at source
        // sample 0, scratch index 17, and the cleared samples before it stay silent.
        const int64_t first = std::max<int64_t>(s0, 0);
        if (first < s1 && !reader->read(&scratch, static_cast<int>(first - s0), static_cast<int>(s1 - first), first,
                                        true, readerChannels > 1))
            continue;

        // Lowers the cutoff when the source is faster than the host, against aliasing: 96 kHz into
        // 48 kHz gives 0.5.
        const double c = std::min(rate / r, 1.0);
        const float* in0 = scratch.getReadPointer(0);
        // A mono source yields channel 0 again, so both outputs get it.
        const float* in1 = scratch.getReadPointer(std::min(scratch.getNumChannels(), 2) - 1);
        float* out0 = buffer.getWritePointer(0);
        float* out1 = outChannels > 1 ? buffer.getWritePointer(1) : nullptr;
        double weights[kTaps];
        for (int j = 0; j < n; ++j)
        {
            const double tj = t0 + static_cast<double>(j) / rate;
            if (tj < start || tj >= start + duration)
                continue;
            const double h = (modStart + (tj - start)) * r - static_cast<double>(s0);
            const auto o = static_cast<int64_t>(std::floor(h));
            if (!(o > 14 && o + 16 < span))
                continue;
            double sum = 0.0;
            for (int t = 0; t < kTaps; ++t)
            {
                weights[t] = passThroughTap(c, h - static_cast<double>(o - 15 + t));
                sum += weights[t];
            }
            // Without downsampling the weights are scaled to sum to 1, which keeps the level
            // constant between sample positions.
            const double norm = c >= 1.0 && sum > 0.0 ? 1.0 / sum : 1.0;
            double y0 = 0.0, y1 = 0.0;
            for (int t = 0; t < kTaps; ++t)
            {
                const auto at = static_cast<size_t>(o - 15 + t);
                y0 += weights[t] * in0[at];
                y1 += weights[t] * in1[at];
            }
            out0[j] += static_cast<float>(y0 * norm);
            if (out1 != nullptr)
                out1[j] += static_cast<float>(y1 * norm);
        }
    }
}
