/*
 * Re-times audio in two steps: planWarp works out which source samples each output stretch is
 * built from, and applyWarp rebuilds those stretches by windowed overlap-add. displacedSpans picks
 * the frame ranges that need work, sourceAt turns a grain's centre time into a source time, and a
 * similarity search then nudges the grain. A WarpPlan holds sample positions but no audio, so it
 * fits only signals with the sample rate and length it was measured at.
 */
#include "voicelib/retune/TimingWarp.h"

#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>

namespace voice::retune
{

namespace
{

// Nearest integer, halves away from zero (std::llround does exactly that).
int64_t nearest(double x)
{
    return std::llround(x);
}

// Reads silence outside the signal, since a grain's source can start before sample 0 or run past
// the end.
float at(const float* x, size_t count, int64_t i)
{
    return (i >= 0 && i < static_cast<int64_t>(count)) ? x[i] : 0.0f;
}

// The source time that output time u (s) takes, linear between frames and
// straight on (slope 1) before the first and after the last frame.
double sourceAt(const std::vector<double>& times, double u)
{
    // times must not be empty. With times {0, 0.02, 0.03} and 10 ms frames, u = 0.005 gives p =
    // 0.5 and source time 0.01, while u = 0.03 lies past the last frame and gives 0.03 + 0.01 =
    // 0.04.
    const size_t n = times.size();
    const double p = u / kFrameSeconds;
    if (p <= 0.0)
        return times[0] + u;
    const double k = std::floor(p);
    if (k + 1.0 < static_cast<double>(n))
    {
        const size_t i = static_cast<size_t>(k);
        return times[i] + (p - k) * (times[i + 1] - times[i]);
    }
    return times[n - 1] + (u - static_cast<double>(n - 1) * kFrameSeconds);
}

// Frame ranges [first, end) of displaced frames, each widened by two frames
// and merged where the widened ranges meet.
std::vector<std::pair<size_t, size_t>> displacedSpans(const std::vector<double>& times, double sampleRate)
{
    const size_t n = times.size();
    std::vector<std::pair<size_t, size_t>> spans;
    size_t i = 0;
    while (i < n)
    {
        const auto displaced = [&](size_t k) {
            return sampleRate * std::abs(times[k] - static_cast<double>(k) * kFrameSeconds) >= 0.5;
        };
        if (!displaced(i))
        {
            ++i;
            continue;
        }
        const size_t b = i;
        while (i < n && displaced(i))
            ++i;
        // Displaced frames 10 to 12 give [8, 15). If frame 16 is displaced too, its range would
        // start at 14, so both become [8, 19); unmerged, the two spans would overlap and write the
        // same output samples twice.
        const size_t first = b >= 2 ? b - 2 : 0;
        const size_t end = std::min(i + 2, n);
        if (!spans.empty() && spans.back().second >= first)
            spans.back().second = std::max(spans.back().second, end);
        else
            spans.emplace_back(first, end);
    }
    return spans;
}
} // namespace

WarpPlan planWarp(const float* samples, size_t count, const std::vector<double>& sourceTimes,
                  const std::vector<double>& pitchHz, double sampleRate)
{
    WarpPlan plan;
    const size_t n = sourceTimes.size();
    if (samples == nullptr || count == 0 || n < 2 || !(sampleRate > 0.0))
        return plan;

    // The lowest pitch has the longest period, which sizes the grains; 0 means no voiced frame,
    // and then one frame length stands in for the period.
    double f0min = 0.0;
    for (double f : pitchHz)
        if (f > 0.0 && std::isfinite(f) && (f0min == 0.0 || f < f0min))
            f0min = f;
    const double period = f0min > 0.0 ? sampleRate / f0min : sampleRate * kFrameSeconds;
    // At 44100 Hz a lowest pitch of 100 Hz gives a period of 441 and a grain of 882 samples. At
    // 200 Hz two periods are only 441 samples, so the 20 ms floor raises the grain to 882.
    int64_t f = static_cast<int64_t>(2.0 * period);
    f = std::max(f, static_cast<int64_t>(sampleRate * 0.02));
    f = std::min(f, static_cast<int64_t>(sampleRate * 0.06));
    plan.grain = static_cast<int>(f - f % 2);
    plan.hop = static_cast<int>(f / 2);
    const int64_t radius = std::max<int64_t>(static_cast<int64_t>(period / 2.0), 8);
    const int64_t hop = plan.hop;

    for (const auto& [first, last] : displacedSpans(sourceTimes, sampleRate))
    {
        WarpSpan span;
        span.start = nearest(sampleRate * static_cast<double>(first) * kFrameSeconds);
        span.end =
            std::min(nearest(sampleRate * static_cast<double>(last) * kFrameSeconds), static_cast<int64_t>(count));
        // A span no longer than one grain is dropped, so its samples stay as they were.
        if (span.end <= span.start + plan.grain)
            continue;

        // Starting half a grain early puts the first grain's centre, the peak of its window, on
        // span.start, so the span has full weight from its first sample.
        int64_t m = span.start - hop;
        while (true)
        {
            const int64_t v = m + hop;
            const double u = static_cast<double>(v) / sampleRate;
            // The time map is read at the grain's centre v; taking off hop then gives the grain's
            // start.
            int64_t source = nearest(sampleRate * sourceAt(sourceTimes, u)) - hop;
            if (!span.grains.empty())
            {
                // Pick the offset whose grain best continues the previous one;
                // every second sample halves the cost and still follows the
                // waveform of a voice (its energy lies far below half the rate).
                const int64_t t = span.grains.back().second + hop;
                double best = 0.0;
                int64_t bestOffset = 0;
                bool any = false;
                for (int64_t d = -radius; d <= radius; ++d)
                {
                    double similarity = 0.0;
                    for (int64_t j = 0; j < hop; j += 2)
                        similarity += static_cast<double>(at(samples, count, t + j)) *
                                      static_cast<double>(at(samples, count, source + d + j));
                    // any lets the first offset in even when its similarity is negative; after
                    // that a score must be strictly higher, so ties keep the lowest offset.
                    if (!any || similarity > best)
                    {
                        best = similarity;
                        bestOffset = d;
                        any = true;
                    }
                }
                source += bestOffset;
            }
            span.grains.emplace_back(m, source);
            // The test comes after the grain is stored, so the last one is centred at or past the
            // end and the final samples still get both overlapping grains.
            if (v >= span.end)
                break;
            m = v;
        }
        plan.spans.push_back(std::move(span));
    }
    return plan;
}

std::vector<float> applyWarp(const float* signal, size_t count, const WarpPlan& plan, double sampleRate)
{
    if (signal == nullptr)
        return std::vector<float>(count, 0.0f);
    std::vector<float> out(signal, signal + count);
    if (plan.grain <= 0)
        return out;

    const int64_t grain = plan.grain;
    std::vector<double> window(static_cast<size_t>(grain));
    for (int64_t i = 0; i < grain; ++i)
        window[static_cast<size_t>(i)] =
            0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(grain));

    int64_t fadeLength = static_cast<int64_t>(sampleRate * kFrameSeconds);
    if (fadeLength < 2)
        fadeLength = 1;
    const double r = static_cast<double>(fadeLength);

    for (const WarpSpan& span : plan.spans)
    {
        const int64_t length = span.end - span.start;
        if (length <= 0)
            continue;
        // The extra grain of room takes the tail of the last grain, which starts before span.end
        // but runs past it.
        const size_t size = static_cast<size_t>(length + grain);
        std::vector<double> sum(size, 0.0);
        std::vector<double> weight(size, 0.0);
        for (const auto& [o, s] : span.grains)
            for (int64_t i = 0; i < grain; ++i)
            {
                const int64_t k = o - span.start + i;
                if (k < 0 || k >= static_cast<int64_t>(size))
                    continue;
                const double w = window[static_cast<size_t>(i)];
                sum[static_cast<size_t>(k)] += static_cast<double>(at(signal, count, s + i)) * w;
                weight[static_cast<size_t>(k)] += w;
            }
        for (int64_t j = 0; j < length; ++j)
        {
            const size_t k = static_cast<size_t>(j);
            const int64_t index = span.start + j;
            if (index < 0 || index >= static_cast<int64_t>(count))
                continue;
            const double input = signal[index];
            // Dividing by the summed window keeps the level even; where almost no weight fell, the
            // input stands in, which avoids a division by nearly zero.
            const double warped = weight[k] > 1e-6 ? sum[k] / weight[k] : input;
            // fade is 0 on the span's first and last sample and rises over fadeLength samples: at
            // 44100 Hz, j = 0 gives 0, j = 220 about 0.5 and j = 441 gives 1.
            const double fade = std::min({ static_cast<double>(j) / r, static_cast<double>(length - 1 - j) / r, 1.0 });
            out[static_cast<size_t>(index)] = static_cast<float>(input + fade * (warped - input));
        }
    }
    return out;
}

std::vector<float> warpTake(const float* samples, size_t count, const std::vector<double>& sourceTimes,
                            const std::vector<double>& pitchHz, double sampleRate)
{
    const WarpPlan plan = planWarp(samples, count, sourceTimes, pitchHz, sampleRate);
    if (count == 0)
        return {};
    return applyWarp(samples, count, plan, sampleRate);
}

std::vector<std::vector<float>> warpSignals(const float* samples, const std::vector<const float*>& signals,
                                            size_t count, const std::vector<double>& sourceTimes,
                                            const std::vector<double>& pitchHz, double sampleRate)
{
    const WarpPlan plan = planWarp(samples, count, sourceTimes, pitchHz, sampleRate);
    std::vector<std::vector<float>> out;
    out.reserve(signals.size());
    // A null signal still takes a slot, filled with silence, so out[i] belongs to signals[i].
    for (const float* signal : signals)
        out.push_back(count == 0 || signal == nullptr ? std::vector<float>(count, 0.0f)
                                                      : applyWarp(signal, count, plan, sampleRate));
    return out;
}

} // namespace voice::retune
