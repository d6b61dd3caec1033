/*
 * Maps output frames back to the time they were sung and gives them that moment's pitch.
 * timeAnchors turns note edits into pairs of current and sung time, sourceTimes interpolates these
 * per frame, and framePitch brings the analysed pitch onto the same grid and looks it up at those
 * source times. fillGaps and maskRuns clean the pitch on the way, while gaussianSmooth stands
 * apart as a general smoother. An empty result from one step is valid input for the next and means
 * that time is unchanged.
 */
#include "voicelib/retune/FrameMapping.h"

#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>

namespace voice::retune
{

namespace
{

// Nearest whole index (halves away from zero) when it lies in [0, size),
// else -1. NaN and huge values fall outside.
int64_t indexIn(double position, size_t size)
{
    const double k = std::round(position);
    // The negated test catches NaN, and both limits are checked before the cast because converting
    // an out-of-range double is undefined. A position of -0.3 rounds to -0.0 and still gives index
    // 0.
    if (!(k >= 0.0) || k >= static_cast<double>(size))
        return -1;
    return static_cast<int64_t>(k);
}
} // namespace

std::vector<Anchor> timeAnchors(const std::vector<Note>& notes, const std::vector<double>& sungStarts,
                                const std::vector<double>& sungEnds, double takeLength)
{
    const size_t count = notes.size();
    if (count == 0 || sungStarts.size() != count || sungEnds.size() != count)
        return {};

    std::vector<Anchor> anchors;
    anchors.reserve(2 * count + 1);
    bool moved = false;
    for (size_t i = 0; i < count; ++i)
    {
        const double start = notes[i].start;
        const double end = notes[i].start + notes[i].length;
        anchors.emplace_back(start, sungStarts[i]);
        anchors.emplace_back(end, sungEnds[i]);
        if (std::abs(start - sungStarts[i]) > 1e-6 || std::abs(end - sungEnds[i]) > 1e-6)
            moved = true;
    }
    // Decided before the take's end is added and before any anchor is dropped, so an unedited take
    // yields no mapping at all.
    if (!moved)
        return {};
    anchors.emplace_back(takeLength, takeLength);

    // A damaged time (NaN, infinite) would break the ordering below; such an
    // anchor cannot be placed, so it is left out.
    std::erase_if(anchors, [](const Anchor& a) { return !std::isfinite(a.first) || !std::isfinite(a.second); });
    // Stable, so where one note ends exactly where the next begins, the earlier note's end stays
    // in front and is the one kept below.
    std::stable_sort(anchors.begin(), anchors.end(),
                     [](const Anchor& a, const Anchor& b) { return a.first < b.first; });

    std::vector<Anchor> kept;
    kept.reserve(anchors.size());
    // Compares with the last kept anchor, not the last seen one. After (1.5, 1.5) an anchor (1.5,
    // 1.6) is dropped, since it does not advance in current time. This guarantees sourceTimes a
    // nonzero divisor and a source time that never runs backwards.
    for (const Anchor& a : anchors)
        if (kept.empty() || (a.first - kept.back().first > 1e-9 && a.second - kept.back().second > 1e-9))
            kept.push_back(a);
    return kept;
}

std::vector<double> sourceTimes(const std::vector<Anchor>& anchors, size_t frames)
{
    if (anchors.size() < 2 || frames == 0)
        return {};

    std::vector<double> out(frames);
    size_t i = 0;
    for (size_t j = 0; j < frames; ++j)
    {
        const double t = static_cast<double>(j) * kFrameSeconds;
        // t grows with j, so the segment index only moves forward and one pass serves all frames.
        // Stopping at i + 2 keeps anchors[i + 1] in range.
        while (i + 2 < anchors.size() && anchors[i + 1].first <= t)
            ++i;
        const Anchor& a = anchors[i];
        const Anchor& b = anchors[i + 1];
        // Outside the anchors time runs at normal speed with the end anchor's offset. Between
        // (1.0, 2.0) and (2.0, 2.5), t = 1.5 gives 2.0 + 0.5 * 0.5 / 1.0 = 2.25.
        if (t <= a.first)
            out[j] = t - a.first + a.second;
        else if (i + 2 == anchors.size() && t >= b.first)
            out[j] = t - b.first + b.second;
        else
            out[j] = a.second + (t - a.first) * (b.second - a.second) / (b.first - a.first);
    }
    return out;
}

std::vector<double> framePitch(const std::vector<float>& f0, double f0Start, double f0Hop,
                               const std::vector<double>& sourceTimes, size_t frames)
{
    const double hop = f0Hop > 0.0 ? f0Hop : kFrameSeconds;
    std::vector<float> pitch(frames, 0.0f);
    std::vector<float> confidence(frames, 0.0f);
    for (size_t i = 0; i < frames; ++i)
    {
        const int64_t index = indexIn((static_cast<double>(i) * kFrameSeconds - f0Start) / hop, f0.size());
        if (index < 0)
            continue;
        pitch[i] = f0[static_cast<size_t>(index)];
        confidence[i] = pitch[i] > 0.0f ? 1.0f : 0.0f;
    }
    // Gaps are bridged before the time mapping, so their length counts in sung time and a
    // stretched note does not turn a short gap into a long one.
    std::vector<double> filled = fillGaps(pitch.data(), confidence.data(), frames, 3, 0.5);

    if (sourceTimes.size() != frames)
        return filled;
    // Frames whose source time falls outside the take keep 0 and are unvoiced.
    std::vector<double> out(frames, 0.0);
    for (size_t j = 0; j < frames; ++j)
    {
        const int64_t k = indexIn(sourceTimes[j] / kFrameSeconds, frames);
        if (k >= 0)
            out[j] = filled[static_cast<size_t>(k)];
    }
    return out;
}

std::vector<double> fillGaps(const float* pitch, const float* confidence, size_t count, int maxGap, double threshold)
{
    std::vector<double> v(count, 0.0);
    // Both comparisons are false for NaN, so a NaN in either input leaves the frame at 0.
    for (size_t i = 0; i < count; ++i)
        if (confidence[i] >= threshold && pitch[i] > 0.0f)
            v[i] = pitch[i];

    size_t i = 0;
    while (i < count)
    {
        if (v[i] > 0.0)
        {
            ++i;
            continue;
        }
        const size_t c0 = i;
        size_t next = c0 + 1;
        while (next < count && !(v[next] > 0.0))
            ++next;
        if (next >= count)
            break; // a trailing gap is never filled
        const size_t k = next - c0;
        // c0 > 0 excludes a leading gap, which has no left neighbour to start from.
        if (c0 > 0 && maxGap > 0 && k <= static_cast<size_t>(maxGap))
        {
            const double lo = std::log(v[c0 - 1]);
            const double hi = std::log(v[next]);
            // Dividing by k + 1 spaces the k frames evenly between the two voiced neighbours: a
            // one-frame gap between 200 and 400 Hz becomes about 283 Hz.
            for (size_t m = 1; m <= k; ++m)
                v[c0 - 1 + m] = std::exp(lo + (hi - lo) * static_cast<double>(m) / static_cast<double>(k + 1));
        }
        i = next;
    }

    // Runs are measured after bridging, so two voiced frames, a one-frame gap and two more voiced
    // frames form a run of 5 and survive.
    std::vector<unsigned char> voiced(count);
    for (size_t j = 0; j < count; ++j)
        voiced[j] = v[j] > 0.0 ? 1 : 0;
    for (const auto& [first, end] : maskRuns(voiced))
        if (end - first <= 3)
            std::fill(v.begin() + first, v.begin() + end, 0.0);
    return v;
}

// The end index is exclusive, and a run that reaches the end of the mask is closed there: 0 1 1 0
// 1 gives [1, 3) and [4, 5).
Runs maskRuns(const std::vector<unsigned char>& mask)
{
    Runs runs;
    const int64_t n = static_cast<int64_t>(mask.size());
    int64_t i = 0;
    while (i < n)
    {
        if (!mask[static_cast<size_t>(i)])
        {
            ++i;
            continue;
        }
        const int64_t first = i;
        while (i < n && mask[static_cast<size_t>(i)])
            ++i;
        runs.emplace_back(first, i);
    }
    return runs;
}

std::vector<double> gaussianSmooth(const double* values, size_t count, double sigma)
{
    if (count == 0)
        return {};
    if (!(sigma > 0.0) || !std::isfinite(sigma))
        return std::vector<double>(values, values + count);

    // Cuts the kernel at about four sigma: sigma = 1.5 gives half = 6 and 13 taps.
    const int64_t half = static_cast<int64_t>(4.0 * sigma + 0.5);
    std::vector<double> kernel(static_cast<size_t>(2 * half + 1));
    double sum = 0.0;
    for (int64_t m = -half; m <= half; ++m)
    {
        const double w = std::exp(-0.5 * static_cast<double>(m * m) / (sigma * sigma));
        kernel[static_cast<size_t>(m + half)] = w;
        sum += w;
    }
    // Unit sum leaves a constant input unchanged despite the cut tails.
    for (double& w : kernel)
        w /= sum;

    const int64_t last = static_cast<int64_t>(count) - 1;
    std::vector<double> out(count, 0.0);
    for (int64_t j = 0; j <= last; ++j)
    {
        double acc = 0.0;
        for (int64_t m = -half; m <= half; ++m)
            acc += kernel[static_cast<size_t>(m + half)] * values[std::clamp<int64_t>(j + m, 0, last)];
        out[static_cast<size_t>(j)] = acc;
    }
    return out;
}

} // namespace voice::retune
