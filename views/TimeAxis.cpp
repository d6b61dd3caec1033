#include "views/TimeAxis.h"

#include <algorithm>
#include <cstddef>

namespace
{
/** Maps `t` from side `from` of the anchor pairs to side `to` (0 current, 1
    transcribed). */
double mapTime(const TimeAnchors& anchors, double t, bool toTranscribed)
{
    if (anchors.size() < 2)
        return t;
    const auto from = [&](const std::pair<double, double>& a) { return toTranscribed ? a.first : a.second; };
    const auto to = [&](const std::pair<double, double>& a) { return toTranscribed ? a.second : a.first; };
    if (t <= from(anchors.front()))
        return to(anchors.front()) + (t - from(anchors.front()));
    if (t >= from(anchors.back()))
        return to(anchors.back()) + (t - from(anchors.back()));
    // The anchors ascend on both sides: the first one at or after `t` is
    // found by halving, as the strips map every point they draw (a long take
    // with moved notes has over a thousand anchors).
    const auto b = std::lower_bound(anchors.begin() + 1, anchors.end(), t,
                                    [&](const std::pair<double, double>& x, double value) { return from(x) < value; });
    if (b == anchors.end())
        return t;
    const auto& a = *(b - 1);
    const double span = from(*b) - from(a);
    if (span <= 0.0)
        return to(*b);
    return to(a) + (t - from(a)) * (to(*b) - to(a)) / span;
}
} // namespace

double toTranscribedTime(const TimeAnchors& anchors, double t)
{
    return mapTime(anchors, t, true);
}

double toCurrentTime(const TimeAnchors& anchors, double t)
{
    return mapTime(anchors, t, false);
}
