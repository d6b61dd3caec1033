#pragma once

// Matching a double onto a lead: a time map from this take to the lead take,
// found by aligning spectral-shape features of the two takes with a banded
// dynamic-programming search, and the note times that "Tighten timing" makes
// of it. (Not the processor's take-match detector, which is another thing.)
//
// Features: 13 floats per 10 ms frame, a cosine transform of 24 bands of the
// take's byte spectrogram, standardised per coefficient over the take.
//
// Time map: one value per 10 ms frame of this take, the lead's time on the
// project timeline (its take offset included) that matches the frame's start;
// empty when no alignment was found.
//
// Plain functions of immutable records: thread-free.

#include <cstddef>
#include <utility>
#include <vector>

struct AnalysisResult;

namespace leadmatch
{
constexpr double kFrame = 0.01; ///< s per frame
constexpr int kBand = 40;       ///< the alignment looks +-40 frames around the same project time
constexpr int kCells = 2 * kBand + 1;
constexpr double kMinNoteLength = 0.03; ///< a tightened note shorter than this keeps its times

/** The features of `result`'s take, one vector of 13 per frame; none for a
    spectrogram of less than one frame. */
std::vector<std::vector<float>> matchFeatures(const AnalysisResult& result);

/** The time map of `self`'s take against `lead`'s; empty when either has no
    features or the overlap is shorter than 10 frames. */
std::vector<double> matchTimeMap(const AnalysisResult& self, const AnalysisResult& lead);

/** The same from features already made (`selfOffset`, `leadOffset`: the takes'
    starts on the timeline, s). */
std::vector<double> matchTimeMap(const std::vector<std::vector<float>>& self, double selfOffset,
                                 const std::vector<std::vector<float>>& lead, double leadOffset);

/** The map read at `seconds` from this take's start: linear between frames,
    slope 1 beyond both ends. */
double mapTime(const std::vector<double>& map, double seconds);

/** The upper median of the values above 0 within +-8 of each index; 0 where
    none is above 0. */
std::vector<double> medianFilter(const std::vector<double>& values);

/** One note for "Tighten timing": its sung times and where it stands now. */
struct TimedNote
{
    double sungStart = 0.0, sungEnd = 0.0; ///< take seconds
    double start = 0.0, length = 0.0;      ///< take seconds, as the note stands
};

/** Moves each note `amount` (0..1) of the way from its sung times to the
    lead's (read through `map`, `selfOffset` the take's start on the
    timeline). A note that would become shorter than 30 ms keeps its times.
    When any note moved: sorted by start, each shortened to end where the next
    starts, and those left shorter than 30 ms dropped. Returns the notes with
    their new times and, for each, the index it came from; `changed` tells
    whether any note moved. An empty map rebuilds the notes unmoved. */
struct Tightened
{
    std::vector<TimedNote> notes;
    std::vector<size_t> from;
    bool changed = false;
};
Tightened tighten(const std::vector<TimedNote>& notes, const std::vector<double>& map, double selfOffset,
                  double amount);
} // namespace leadmatch
