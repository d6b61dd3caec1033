#pragma once

// The bar grid of a track: where bar 1 starts, how long a beat lasts and how
// many beats a bar holds, from the track's tempo source. The roll draws it,
// the status line reads bars off it and the MIDI export lays its fixed tempo
// on it.
//
// Three sources: the DAW (its tempo log, else the last tempo the host
// reported), the singing (the tempo and beats the transcription read) and a
// fixed tempo. A track on the DAW source whose log yields bars uses those
// (`barsFromTempoLog`; the window caches them across ticks, since laying bars
// over a three-hour log is not free); every other case is
// `barGridWithoutLog`, computed afresh (they are cheap). `barPositionAt` and
// `gridLines` read any grid as values: the bar and beat under a time, and the
// bar and beat lines over a range of time.
//
// Threads: pure functions, [[ any_thread ]].

#include "model/AnalysisResult.h"

#include <cstdint>
#include <optional>
#include <vector>

struct TempoChange;

/** One bar line. */
struct Bar
{
    double start = 0.0;  ///< timeline seconds
    double length = 0.0; ///< seconds
    int32_t number = 1;  ///< bar 1 begins the music; earlier bars are 0, -1, ...
    int32_t beats = 4;
};

struct BarGrid
{
    bool valid = false;      ///< false: no grid
    double origin = 0.0;     ///< timeline seconds of the start of bar 1
    double beatLength = 0.5; ///< seconds
    int32_t beatsPerBar = 4;
    std::vector<Bar> bars; ///< explicit bar lines in time order; empty for a regular grid
};

/** The tempo the host last reported (the block engine keeps it). */
struct HostTempo
{
    bool known = false; ///< a reading was received
    double bpm = 120.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    double ppqZeroTime = 0.0; ///< timeline seconds of quarter note 0
};

/** What the grid is made from: the track's tempo values and transcription. */
struct TrackTempo
{
    int32_t tempoSource = 0; ///< 0 the DAW, 1 the singing, 2 a fixed tempo
    int32_t beatsPerBar = 0; ///< chosen by the user; 0 = as read
    double fixedTempo = 120.0;
    bool fileMode = false;
    HostTempo host;
    const AnalysisResult* result = nullptr; ///< the track's transcription, or null
};

/** The grid of a track whose DAW tempo log (if any) yields no bars: the host's
    regular grid on the DAW source outside file mode with a reading, else the
    singing's grid (with its bars) on the DAW and singing sources, the fixed
    tempo's on the fixed source; invalid without the notes and tempo they
    need. */
BarGrid barGridWithoutLog(const TrackTempo& track);

/** Bars laid on the singer's beat times (`AnalysisResult::beats`): none
    unless the tempo was read and there are at least four beats. Bars of
    `beatsPerBar` beats (0 = as read, below 2 counts as 1); the bar starting
    on the beat nearest the read downbeat is bar 1; beats beyond the list are
    extrapolated from its first and last intervals. Starts are timeline
    seconds (the take's offset added). */
std::vector<Bar> barsFromBeats(const AnalysisResult& result, int beatsPerBar);

/** Bars laid over the DAW's tempo log (`entries` in time order) from
    timeline 0 up to `endSec`. Bar numbers count whole bars from quarter note
    0 (bar 1 starts there); a meter change restarts the bars at the new
    entry's bar start, never before the previous stretch's start, and the bar
    before it ends there. A first entry after time 0 is extended back to 0
    at its own tempo and meter. Empty without entries. */
std::vector<Bar> barsFromTempoLog(const std::vector<TempoChange>& entries, double endSec);

/** The grid that laid `bars` make: valid, their own bar lines, beats per bar
    and beat length of the first bar, and bar 1's start counted back from
    it. Invalid when `bars` is empty. */
BarGrid gridOfBars(std::vector<Bar> bars);

/** Where a time lies on a grid. */
struct BarPosition
{
    int32_t bar = 1;   ///< the bar's number
    double beat = 0.0; ///< beats from the bar's start (0 .. beats per bar)
};

/** The bar and beat at `timeSec` (timeline seconds): on explicit bars the
    last bar starting at or before it, else counted from the origin. None on
    an invalid grid or before the first explicit bar. */
std::optional<BarPosition> barPositionAt(const BarGrid& grid, double timeSec);

/** One line of the grid: a bar's start (beat 1) or a beat inside it. */
struct GridLine
{
    double time = 0.0; ///< timeline seconds
    int32_t bar = 1;   ///< the bar's number
    int32_t beat = 1;  ///< 1 = the bar line, 2.. = the beats after it
};

/** Every bar and beat line in [fromSec, toSec], in time order, at most
    `maxLines` of them (a guard against a huge range on a fine grid). Empty
    on an invalid grid. */
std::vector<GridLine> gridLines(const BarGrid& grid, double fromSec, double toSec, size_t maxLines = 20000);
