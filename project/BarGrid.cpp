/*
 * Turns a track's tempo source into a bar grid and reads positions and lines back off it.
 * barGridWithoutLog picks the host's regular grid, the fixed one or the singing's, which also
 * carries explicit bars when barsFromBeats finds enough beats. A DAW tempo log goes through
 * barsFromTempoLog, whose bars gridOfBars wraps into a grid. barPositionAt and gridLines use the
 * explicit bars wherever the list holds any, else origin, beat length and beats per bar. Nothing
 * is kept between calls.
 */
#include "project/BarGrid.h"

#include "project/ProjectState.h"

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
    // The tempo counts quarter notes, so the beat unit scales it: 120 bpm with a unit of 8 gives
    // 60 / 120 * 4 / 8 = 0.25 s.
    g.beatLength = 60.0 / r->tempo.bpm * 4.0 / atLeastOne(r->tempo.beatUnit);
    g.beatsPerBar = track.beatsPerBar > 0 ? track.beatsPerBar : atLeastOne(r->tempo.beatsInBar);
    // Stays empty with fewer than four beats; the regular fields above then carry the grid.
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
    // Without a read tempo there is no downbeat, so bar 1 starts on the first note, which the test
    // above ensures exists.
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
    // Also reached on the DAW source in file mode or before the host has reported a tempo.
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
    // The first bar must cover beat 0 yet stay in step with beat n, so it may start before the
    // list. With n = 5 and a = 4, e is -3 and the number 1 - 8 / 4 = -1; the bars at beats 1 and 5
    // then get 0 and 1.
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

namespace
{
/** Bar length in quarter notes. */
double barQuarters(const TempoChange& e)
{
    return e.numerator * 4.0 / std::max(e.denominator, 1);
}

/** The quarter-note position at `timeSec`, read from the last entry not
    after it (else the first), at that entry's tempo. */
double quarterAt(const std::vector<TempoChange>& entries, double timeSec)
{
    const TempoChange* from = &entries.front();
    for (const auto& e : entries)
        if (e.time <= timeSec)
            from = &e;
    return from->ppq + (timeSec - from->time) * from->bpm / 60.0;
}

bool sameBarGrid(const TempoChange& a, const TempoChange& b)
{
    if (a.numerator != b.numerator || a.denominator != b.denominator)
        return false;
    const double length = barQuarters(b);
    // Bar lines a whole number of bars apart form the same grid. Rounding can leave the remainder
    // just above 0 or just below a full bar, so both ends are tested: 7.99995 quarters in 4/4
    // leaves 3.99995.
    const double rest = std::fmod(std::abs(b.barStart - a.barStart), length);
    return rest < 0.0001 || length - rest < 0.0001;
}
} // namespace

std::vector<Bar> barsFromTempoLog(const std::vector<TempoChange>& entries, double endSec)
{
    std::vector<Bar> bars;
    if (entries.empty())
        return bars;
    const size_t n = entries.size();

    // Where each entry's stretch starts and ends, in quarter notes.
    std::vector<double> starts(n);
    // Reaches back to time 0: a first entry at 2 s, quarter 4 and 120 bpm gives 4 - 2 * 2 = 0.
    starts[0] = std::min(quarterAt(entries, 0.0), entries[0].ppq);
    // A mere tempo change takes over at its own position, since the bar lines run on. A new meter
    // takes over at its bar start, which may lie before the entry itself, but not before the
    // previous stretch.
    for (size_t i = 1; i < n; ++i)
        starts[i] = sameBarGrid(entries[i - 1], entries[i])
                        ? entries[i].ppq
                        : std::max(starts[i - 1], std::min(entries[i].barStart, entries[i].ppq));

    double lastQuarter = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const auto& e = entries[i];
        const double length = barQuarters(e);
        // Written as negations so that NaN is skipped too. A skipped entry lays no bars, and the
        // next bar laid stretches the one before it across the gap.
        if (!(length > 0.0) || !(e.bpm > 0.0))
            continue;
        // The last stretch runs one bar past endSec, so that a following bar line exists to close
        // the final bar.
        const double end = i + 1 < n ? starts[i + 1] : quarterAt(entries, endSec) + length;
        // The first bar line at or after the stretch's start; the small tolerance keeps rounding
        // from skipping a line that falls exactly on it.
        for (double k = std::ceil((starts[i] - e.barStart) / length - 1e-9);; k += 1.0)
        {
            const double q = e.barStart + k * length;
            if (!(q < end - 1e-9))
                break;
            // Neighbouring stretches can both reach the line at their boundary; it is laid once.
            if (!bars.empty() && q < lastQuarter + 1e-6)
                continue;
            Bar bar;
            bar.start = e.time + (q - e.ppq) * 60.0 / e.bpm;
            bar.length = length * 60.0 / e.bpm;
            bar.beats = e.numerator;
            // Only the first bar is numbered from its position (quarter 8 in 4/4 gives bar 3).
            // Later ones count on, because after a meter change the position divided by the bar
            // length no longer counts bars.
            bar.number = bars.empty() ? static_cast<int32_t>(std::round(q / length)) + 1 : bars.back().number + 1;
            // The previous bar ends where this one starts, whatever its nominal length, so a tempo
            // or meter change inside it is taken in. This must come before the return below, which
            // drops the new bar but keeps the corrected length.
            if (!bars.empty())
                bars.back().length = bar.start - bars.back().start;
            if (bar.start > endSec)
                return bars;
            bars.push_back(bar);
            lastQuarter = q;
        }
    }
    return bars;
}

BarGrid gridOfBars(std::vector<Bar> bars)
{
    BarGrid g;
    if (bars.empty())
        return g;
    const auto& first = bars.front();
    g.valid = true;
    g.beatsPerBar = first.beats;
    g.beatLength = first.length / std::max(first.beats, 1);
    // Counts back at the first bar's length: bar 3 starting at 4 s with 2 s bars puts bar 1 at 0
    // s.
    g.origin = first.start - (first.number - 1) * first.length;
    g.bars = std::move(bars);
    return g;
}

std::optional<BarPosition> barPositionAt(const BarGrid& grid, double t)
{
    if (!grid.valid)
        return std::nullopt;
    if (!grid.bars.empty())
    {
        const Bar* at = nullptr;
        for (const auto& b : grid.bars)
        {
            if (b.start > t)
                break;
            at = &b;
        }
        if (at == nullptr)
            return std::nullopt;
        return BarPosition { at->number, (t - at->start) / (at->length / std::max(at->beats, 1)) };
    }
    if (!(grid.beatLength > 0.0))
        return std::nullopt;
    const int beats = std::max(grid.beatsPerBar, 1);
    const double q = (t - grid.origin) / grid.beatLength;
    // Rounding down rather than towards zero keeps times before the origin right: one beat before
    // it in 4/4, q is -1 and i is -1, giving bar 0, beat 3.
    const double i = std::floor(q / beats);
    return BarPosition { static_cast<int32_t>(i) + 1, q - beats * i };
}

std::vector<GridLine> gridLines(const BarGrid& grid, double from, double to, size_t maxLines)
{
    std::vector<GridLine> lines;
    if (!grid.valid || !(to >= from))
        return lines;
    const auto add = [&](double time, int32_t bar, int32_t beat) {
        if (time >= from && time <= to && lines.size() < maxLines)
            lines.push_back({ time, bar, beat });
    };
    if (!grid.bars.empty())
    {
        for (const auto& b : grid.bars)
        {
            if (b.start > to || lines.size() >= maxLines)
                break;
            const int beats = std::max(b.beats, 1);
            for (int j = 0; j < beats; ++j)
                add(b.start + j * b.length / beats, b.number, j + 1);
        }
        return lines;
    }
    // An infinite beat length could make every time below NaN, which neither passes `to` nor adds
    // a line, so the loop would not end.
    if (!(grid.beatLength > 0.0) || !std::isfinite(grid.beatLength))
        return lines;
    const int beats = std::max(grid.beatsPerBar, 1);
    // The tolerance may start one line too early; add drops whatever lies before `from`.
    for (double q = std::ceil((from - grid.origin) / grid.beatLength - 1e-9); lines.size() < maxLines; q += 1.0)
    {
        const double time = grid.origin + q * grid.beatLength;
        if (time > to)
            break;
        const double bar = std::floor(q / beats);
        add(time, static_cast<int32_t>(bar) + 1, static_cast<int32_t>(q - bar * beats) + 1);
    }
    return lines;
}
