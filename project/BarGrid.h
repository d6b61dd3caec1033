#pragma once

// The bar grid of a track: where bar 1 starts, how long a beat lasts and how
// many beats a bar holds, from the track's tempo source. The roll draws it,
// the status line reads bars off it and the MIDI export lays its fixed tempo
// on it.
//
// Three sources: the DAW (its tempo log, else the last tempo the host
// reported), the singing (the tempo and beats the transcription read) and a
// fixed tempo. This file makes every grid that does not come from laying bars
// over the DAW's tempo log: a track on the DAW source whose log yields bars
// uses those (the window lays them, caching them across ticks); every other
// case is here, computed afresh (they are cheap).
//
// Threads: pure functions, [[ any_thread ]].

#include "model/AnalysisResult.h"

#include <cstdint>
#include <vector>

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
