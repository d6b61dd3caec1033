#pragma once

// The roll's time grid: the bars (from the track's bar grid) drawn over a
// span of project seconds, the plain-seconds step used when there are no
// bars, and how far bar lines are thinned when bars get narrow.
//
// Threads: pure functions, [[ any_thread ]].

#include <vector>

struct RollGrid
{
    struct Bar
    {
        double startSec = 0.0;  ///< project seconds
        double lengthSec = 0.0; ///< s
        int number = 1;         ///< counted from 1
        int beats = 4;

        bool operator==(const Bar&) const = default;
    };

    int kind = 0;           ///< 1 = bars shown, anything else = none
    double originSec = 0.0; ///< project seconds of a bar line
    double beatSec = 0.5;   ///< s
    int beatsPerBar = 4;
    std::vector<Bar> bars; ///< sorted by start; empty = regular bars from the header

    bool operator==(const RollGrid&) const = default;
};

/** The bars drawn over [fromSec, toSec] (a bar either side to spare); empty
    unless the grid's kind is 1. At most 100,000 regular bars. */
std::vector<RollGrid::Bar> barsInRange(const RollGrid& grid, double fromSec, double toSec);

/** Without bars: the first of 0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60 s
    at least 70 px wide (60 s when none is). */
double gridStepSec(double pxPerSec);

/** The bar lines' thinning mask for the shortest bar `barPx` wide: 0 when
    34 px or more, else 2^j - 1 for the smallest j in 1..7 with 2^j x barPx
    >= 34 (255 when even 128 bars are too narrow). A bar whose
    (number - 1) AND mask is non-zero is drawn faint. */
int barThinningMask(double barPx);
