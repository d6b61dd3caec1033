#pragma once

#include "project/BarGrid.h"
#include "project/MidiExport.h"

#include <cstdint>
#include <functional>
#include <vector>

/*
    The window's bar grid of its shown track, asked for on every tick and
    every paint of the status line.

    On the DAW source the bars are laid over the DAW's tempo log, which is
    costly (the log is read whole, the bars laid over up to three hours), so
    the bars are kept: laid again only when the log was written since (its
    generation or its write count moved: another track's log, or a saved
    one loaded, may count as many writes as the one the bars were laid
    over), or when what must be covered (the playhead or the take's end,
    plus two minutes) passes their end; they then reach ten minutes further,
    so a playing transport lays them again about every ten minutes. Every other
    grid comes from the track's reading without its log (`barGridWithoutLog`),
    cheap enough to take afresh.

    Threads: [[ message_thread ]] (the window's).
*/
class BarGridCache
{
public:
    /** The grid for `reading` (the track's tempo reading without its log),
        `logGeneration` and `logWrites` (the log's generation and write
        count, read in that order; 0 writes when it is empty) and
        `neededEndSec` (timeline seconds the bars must reach); `readLog`
        reads the log's entries and is called only to lay the bars again. */
    BarGrid grid(const MidiTempoInputs& reading, std::uint64_t logGeneration, int logWrites, double neededEndSec,
                 const std::function<std::vector<TempoChange>()>& readLog);

    /** How often the bars were laid (tests see that a quiet tick lays none). */
    int rebuilds() const { return rebuildCount; }

private:
    BarGrid cached;
    std::uint64_t cachedGeneration = 0;
    int cachedWrites = 0;
    double cachedEndSec = 0.0;
    int rebuildCount = 0;
};
