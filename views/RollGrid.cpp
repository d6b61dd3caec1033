/*
 * Turns the roll's time scale into lines to draw: which bars fall over a span, how far apart plain
 * second marks stand, and which bar lines fade when crowded.
 */
#include "views/RollGrid.h"

#include <algorithm>
#include <cmath>

std::vector<RollGrid::Bar> barsInRange(const RollGrid& grid, double fromSec, double toSec)
{
    std::vector<RollGrid::Bar> out;
    if (grid.kind != 1)
        return out;
    if (grid.bars.empty())
    {
        const double barSec = grid.beatSec * grid.beatsPerBar;
        // Written as a negated comparison so that a NaN bar length gives an empty result too.
        if (!(barSec > 0.0) || !std::isfinite(fromSec) || !std::isfinite(toSec))
            return out;
        const double k0 = std::floor((fromSec - grid.originSec) / barSec) - 1.0;
        const double k1 = std::ceil((toSec - grid.originSec) / barSec) + 1.0;
        for (double k = k0; k <= k1 && out.size() < 100000; k += 1.0)
            out.push_back({ grid.originSec + k * barSec, barSec, static_cast<int>(k) + 1, grid.beatsPerBar });
        return out;
    }
    const auto after = std::upper_bound(grid.bars.begin(), grid.bars.end(), fromSec,
                                        [](double t, const RollGrid::Bar& b) { return t < b.startSec; });
    // Two back from the first bar starting after fromSec: the bar under fromSec and a spare before
    // it.
    auto it = after - std::min<std::ptrdiff_t>(2, after - grid.bars.begin());
    for (; it != grid.bars.end(); ++it)
    {
        out.push_back(*it);
        if (it->startSec > toSec)
            break;
    }
    return out;
}

double gridStepSec(double pxPerSec)
{
    for (const double step : { 0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0 })
        if (step * pxPerSec >= 70.0)
            return step;
    return 60.0;
}

int barThinningMask(double barPx)
{
    if (barPx >= 34.0)
        return 0;
    // Bars 10 px wide need j = 2 (40 px), so mask 3 leaves bars 1, 5 and 9 strong.
    for (int j = 1; j <= 7; ++j)
        if (std::ldexp(barPx, j) >= 34.0)
            return (1 << j) - 1;
    return 255;
}
