#pragma once

// The render engine's time grid and the take's pitch on it.
//
// Everything the renderer computes lives on output frames of 10 ms counted
// from the take's start (frame j = time j * 0.01 s). A note the user moved in
// time plays at its new place but its sound comes from where it was sung, so
// every output frame maps to a source time (anchors from the notes' current
// and sung spans, linear in between) and carries that source time's pitch.
// These are the plain-value forms; the render engine's Retuner applies them
// to a transcription (Retuner::timeAnchors, sourceTimes, framePitch).
//
// Pure functions of their arguments, safe from any thread. Inputs that do not
// fit give the neutral result: no anchors, identity mapping, 0 Hz (unvoiced).

#include "voicelib/notes/VoiceTypes.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace voice::retune
{

/** (current time, source time) in seconds from the take's start. */
using Anchor = std::pair<double, double>;

/** Runs [first, end) of frame indexes, ascending, disjoint, non-empty. */
using Runs = std::vector<std::pair<int64_t, int64_t>>;

/** The time anchors of a take whose notes were moved: for each note its
    (current start, sung start) and (current end, sung end), plus the take's
    end kept in place, sorted by current time and strictly increasing (by more
    than 1e-9 s) in both times. Empty when no note moved by more than 1e-6 s
    or the sung spans are not one per note. */
std::vector<Anchor> timeAnchors(const std::vector<Note>& notes, const std::vector<double>& sungStarts,
                                const std::vector<double>& sungEnds, double takeLength);

/** The source time (s) of each of `frames` output frames through `anchors`,
    or empty when there are fewer than two anchors (no timing edits: source
    time of frame j = j * kFrameSeconds). Linear in frames. */
std::vector<double> sourceTimes(const std::vector<Anchor>& anchors, size_t frames);

/** The take's pitch (Hz, 0 = unvoiced) per output frame: the analysis f0
    (`f0`, its first frame at `f0Start` s, `f0Hop` s apart; a hop of 0 or less
    reads as one frame) brought onto the 10 ms grid, gaps of up to 3 frames
    bridged, and each frame given the pitch of its source time
    (`sourceTimes`; empty, or any length but `frames`, = the frame's own time). */
std::vector<double> framePitch(const std::vector<float>& f0, double f0Start, double f0Hop,
                               const std::vector<double>& sourceTimes, size_t frames);

/** Pitch with unreliable frames (confidence below `threshold`, or NaN) made
    unvoiced, inner gaps of up to `maxGap` frames bridged geometrically (linear
    in log f0), and voiced blips of 1 to 3 frames removed. Leading and trailing
    gaps stay unvoiced. */
std::vector<double> fillGaps(const float* pitch, const float* confidence, size_t count, int maxGap, double threshold);

/** The runs of nonzero bytes. */
Runs maskRuns(const std::vector<unsigned char>& mask);

/** Gaussian smoothing with `sigma` in frames (2 * int(4 sigma + 0.5) + 1 taps,
    normalised); the edges repeat the first and last value. A sigma that is not
    a positive number returns the values unchanged. */
std::vector<double> gaussianSmooth(const double* values, size_t count, double sigma);

} // namespace voice::retune
