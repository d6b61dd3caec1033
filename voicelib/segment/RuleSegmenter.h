#pragma once

// Rule-based note segmentation of a pitch line.
//
// Works on any hop (every frame count is derived from a time in seconds), but
// every caller passes the 10 ms analysis line. The rules, in order: frames with
// a trustworthy pitch (confident and loud enough) are joined into voiced runs
// across short gaps; each run's pitch is median-filtered, smoothed and cut
// greedily where it leaves its segment's running mean for long enough, each cut
// then moved to where it best separates the two medians; segments are cut again
// at dips of the level and at peaks of the onset strength; every piece becomes
// a note with its pitch, attack, settle time, drift and vibrato measured; short
// gliding inner notes are dropped at the end. Fixed rules rather than a model:
// the learned segmenters see these notes as two of their input channels, so
// they must not change with any model.

#include "voicelib/notes/VoiceTypes.h"

#include <vector>

namespace voice
{

/** The rule settings. The defaults are the values the segmenter features use
    (frame counts below are for a 10 ms hop). */
struct RuleParams
{
    double minConfidence = 0.6; ///< least line confidence of a frame that has a pitch
    double levelFloor = 0.0015; ///< least level threshold, linear RMS
    double noiseFactor = 4.0;   ///< factor on the 10th-percentile level
    double peakFactor = 0.12;   ///< factor on the 90th-percentile level
    double maxGap = 0.04;       ///< s, longest stretch without pitch inside a voiced run
    double minNote = 0.03;      ///< s, shortest note
    double shortNote = 0.09;    ///< s, inner notes up to this length go through the glide filter
    double glideCents = 110.0;  ///< the filter keeps a short note moving less than this
    double stableShare = 0.6;   ///< the filter keeps a short note with this share of frames near its median
    double medianSpan = 0.045;  ///< s, half width of the median filter
    double smoothSpan = 0.12;   ///< s, full span of the smoothing (its half is the boundary search reach)
    double tolerance = 0.75;    ///< semitones a frame may lie from its segment's running mean
    double minSegment = 0.045;  ///< s a pitch change must last to open a segment
    double dipRatio = 0.3;      ///< a level below this share of the envelope opens a dip
    double onsetMads = 12.0;    ///< onset threshold: median plus this many median absolute deviations
    double onsetSpacing = 0.06; ///< s, least distance of an onset cut from segment ends and other cuts
    double headTrim = 0.03;     ///< s left out at a note's start when its pitch is taken
    double tailTrim = 0.0;      ///< s left out at a note's end when its pitch is taken
};

/** Notes of `line` in time order. `onsets` (one value per line frame) enables
    cuts at onset peaks; any other length switches them off. */
std::vector<Note> segmentByRules(const Line& line, const RuleParams& params, const std::vector<float>& onsets);

/** The level a frame needs to count as pitched: max(floor, min(peakFactor x
    90th percentile, noiseFactor x 10th percentile)) of the positive frame
    levels; 0 when no level is positive. */
double levelThreshold(const Line& line, double floor, double noiseFactor, double peakFactor);

/** Mean over [i - half, i + half], the window shrinking at the ends; a copy
    for half < 1. */
std::vector<double> movingAverage(const std::vector<double>& x, long half);

/** The middle value (mean of the two middle values for an even count); NaN
    when empty. */
double median(std::vector<double> x);

} // namespace voice
