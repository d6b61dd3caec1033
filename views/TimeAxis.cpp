#include "views/TimeAxis.h"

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
    for (std::size_t i = 1; i < anchors.size(); ++i)
    {
        const auto& a = anchors[i - 1];
        const auto& b = anchors[i];
        if (t <= from(b))
        {
            const double span = from(b) - from(a);
            if (span <= 0.0)
                return to(b);
            return to(a) + (t - from(a)) * (to(b) - to(a)) / span;
        }
    }
    return t;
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
