#include "editor/header/BarGridCache.h"

namespace
{
/** Bars are laid this far past what is needed now, so a playing transport
    lays them again only every ten minutes. */
constexpr double reachSec = 600.0;
} // namespace

BarGrid BarGridCache::grid(const MidiTempoInputs& reading, std::uint64_t logGeneration, int logWrites,
                           double neededEndSec, const std::function<std::vector<TempoChange>()>& readLog)
{
    if (reading.tempoSource == 0 && !reading.fileMode && logWrites > 0)
    {
        if (logGeneration != cachedGeneration || logWrites != cachedWrites || neededEndSec > cachedEndSec)
        {
            cachedGeneration = logGeneration;
            cachedWrites = logWrites;
            cachedEndSec = neededEndSec + reachSec;
            cached = gridOfBars(barsFromTempoLog(readLog ? readLog() : std::vector<TempoChange> {}, cachedEndSec));
            ++rebuildCount;
        }
        if (!cached.bars.empty())
            return cached;
    }
    return reading.grid;
}
