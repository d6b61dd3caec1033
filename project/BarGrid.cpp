#include "project/BarGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
/** A count read from the singing or the host: below 2 counts as 1. */
int32_t atLeastOne(int32_t n)
{
    return std::max<int32_t>(n, 1);
}

bool tempoRead(const AnalysisResult& r)
{
    return r.tempo.found && r.tempo.bpm > 0.0 && std::isfinite(r.tempo.bpm);
}

BarGrid singingGrid(const TrackTempo& track)
{
    const auto* r = track.result;
    if (r == nullptr || !tempoRead(*r) || r->notes.empty())
        return {};
    BarGrid g;
    g.valid = true;
    g.origin = r->tempo.downbeat + r->offset;
    g.beatLength = 60.0 / r->tempo.bpm * 4.0 / atLeastOne(r->tempo.beatUnit);
    g.beatsPerBar = track.beatsPerBar > 0 ? track.beatsPerBar : atLeastOne(r->tempo.beatsInBar);
    g.bars = barsFromBeats(*r, track.beatsPerBar);
    return g;
}

BarGrid fixedGrid(const TrackTempo& track)
{
    const auto* r = track.result;
    if (r == nullptr || r->notes.empty())
        return {};
    const bool read = tempoRead(*r);
    BarGrid g;
    g.valid = true;
    g.beatLength = 60.0 / std::max(track.fixedTempo, 20.0);
    g.beatsPerBar = track.beatsPerBar >= 1 ? track.beatsPerBar : read ? atLeastOne(r->tempo.beatsInBar) : 4;
    g.origin = r->offset + (read ? r->tempo.downbeat : r->notes.front().start);
    return g;
}
} // namespace

BarGrid barGridWithoutLog(const TrackTempo& track)
{
    if (track.tempoSource == 2)
        return fixedGrid(track);
    if (track.tempoSource == 0 && !track.fileMode && track.host.known)
    {
        BarGrid g;
        g.valid = true;
        g.origin = track.host.ppqZeroTime;
        const double bpm = track.host.bpm > 0.0 ? track.host.bpm : 120.0;
        g.beatLength = 60.0 / bpm * 4.0 / atLeastOne(track.host.denominator);
        g.beatsPerBar = atLeastOne(track.host.numerator);
        return g;
    }
    return singingGrid(track);
}

std::vector<Bar> barsFromBeats(const AnalysisResult& r, int beatsPerBar)
{
    const auto& beats = r.beats;
    const auto count = static_cast<int64_t>(beats.size());
    if (!r.tempo.found || count < 4)
        return {};

    // The beat nearest the downbeat (the first of equal distances) starts bar 1.
    int64_t n = 0;
    for (int64_t i = 1; i < count; ++i)
        if (std::abs(beats[static_cast<size_t>(i)] - r.tempo.downbeat) <
            std::abs(beats[static_cast<size_t>(n)] - r.tempo.downbeat))
            n = i;

    const int64_t a = beatsPerBar > 0 ? beatsPerBar : atLeastOne(r.tempo.beatsInBar);
    int64_t e = n % a == 0 ? 0 : n % a - a;
    auto number = static_cast<int32_t>(1 - (n + a - 1) / a);

    const auto beat = [&](int64_t j) {
        if (j < 0)
            return beats[0] + static_cast<double>(j) * (beats[1] - beats[0]);
        if (j >= count)
            return beats.back() + static_cast<double>(j - count + 1) * (beats.back() - beats[beats.size() - 2]);
        return beats[static_cast<size_t>(j)];
    };

    std::vector<Bar> bars;
    for (; e < count; e += a)
        bars.push_back({ beat(e) + r.offset, beat(e + a) - beat(e), number++, static_cast<int32_t>(a) });
    return bars;
}
