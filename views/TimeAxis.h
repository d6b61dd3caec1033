#pragma once

// The roll's time axis as the strips under it and the words panel follow it:
// a plain value the window copies from the roll on every timer tick, so no
// view needs another. x = 56 + (t - startSec) x pxPerSec for timeline seconds
// t (take time plus the take's offset); the first 56 px hold the names.
//
// Moved notes: the lanes' curves and the spectrum are indexed by the time
// the take was transcribed at, the roll shows the current time. The anchors
// (current, transcribed) of the shown result map one to the other, linearly
// between neighbouring anchors and with slope 1 outside; fewer than two
// anchors map a time to itself.
//
// Threads: [[ message_thread ]] (plain values).

#include <utility>
#include <vector>

struct TimeAxis
{
    static constexpr float namesWidth = 56.0f; ///< the name column left of the time area

    double startSec = 0.0;  ///< timeline seconds at x = 56
    double pxPerSec = 80.0; ///< pixels per second, > 0
    double playhead = 0.0;  ///< timeline seconds
    bool playing = false;   ///< the roll shows playback running

    float xOf(double timelineSec) const { return namesWidth + static_cast<float>((timelineSec - startSec) * pxPerSec); }
    double timeAt(float x) const { return startSec + (x - namesWidth) / pxPerSec; }

    bool operator==(const TimeAxis&) const = default;
};

using TimeAnchors = std::vector<std::pair<double, double>>; ///< (current, transcribed), in order

/** The transcribed time of current time `t`. */
double toTranscribedTime(const TimeAnchors& anchors, double t);

/** The current time of transcribed time `t`. */
double toCurrentTime(const TimeAnchors& anchors, double t);
