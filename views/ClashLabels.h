#pragma once

// Notes that clash with the lead track: a note sung over a lead note a minor
// second, a tritone or a major seventh away (in any octave) for long enough
// to be heard, named so the roll can mark it and its readout can say why.
//
// Threads: pure, [[ message_thread ]] (JUCE strings).

#include "model/AnalysisResult.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** One note of another track, drawn faint behind the shown track's notes. */
struct OtherTrackNote
{
    double start = 0.0;          ///< project seconds
    double end = 0.0;            ///< project seconds
    double pitch = 0.0;          ///< MIDI, with that track's edit applied
    juce::String name;           ///< the track's name; empty = unnamed
    const void* track = nullptr; ///< the track (identity only)
    bool lead = false;           ///< the note's track is the lead track

    bool operator==(const OtherTrackNote&) const = default;
};

/** One label per note of `take`, empty where the note does not clash: with
    q = shownPitch(i), the first lead note of `others` overlapping the note
    (project time) by 0.25 s or more and by at least half the shorter of the
    two whose rounded pitch lies a minor second, tritone or major seventh
    from round(q) gives "<interval> against <track name>" ("another track"
    when it has no name). */
std::vector<juce::String> clashLabels(const AnalysisResult& take, const std::function<double(int)>& shownPitch,
                                      const std::vector<OtherTrackNote>& others);
