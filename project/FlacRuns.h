#pragma once

#include "project/FlacFrames.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

/*
    A long take's FLAC stream made and read in runs of frames, each run on a
    core of its own (project/SpreadWork.h), giving the bytes JUCE's FLAC
    writer makes and the samples JUCE's FLAC reader reads on one thread.

    Encoding: each run is a libFLAC encoder of its own, set up as JUCE's
    writer sets up its one (the same calls, in the same order). A frame's
    bytes depend on its samples alone but for one thing: a stereo encoder
    tries mid-side against left-right afresh every P frames (P: 0.4 s of
    frames) and keeps the last choice in between. So a run starts on such a
    frame and its encoder makes the frames the one encoder makes there. Each
    frame is then renumbered to its place in the whole stream (the number
    and both checksums rewritten; the number's length can change) as it is
    written into the run's own stretch of one block, and the stream header
    is the one encoder's: the first run's, with the whole take's length, its
    smallest and largest frame, and the MD5 of all the samples, which one
    core takes in stream order beside the runs (the runs' encoders take
    none). The MD5 is the one part that cannot be split, so it bounds how
    fast a long take encodes however many cores there are.

    Decoding: the frames of a sound stream (as scanFlacFrames found them)
    split into runs, each read by a JUCE FLAC reader of its own from a
    stream header that gives the run's length and the run's frames where
    they lie (nothing copied), straight into its place in the caller's
    channels. A run whose frames fail to decode is silence; the others are
    whole.

    [[ any_thread ]]; each call waits for its runs.
*/

/** Puts `n` samples of `channel` from sample `start` on into `dest` as
    24-bit values (-2^23 .. 2^23 - 1, not shifted). Called from several
    threads at once, each for its own span. */
using FlacSampleSource = std::function<void(int channel, size_t start, size_t n, int32_t* dest)>;

enum class FlacRunsOutcome
{
    made,      ///< `out` holds the stream
    refused,   ///< libFLAC takes no stream of this rate or channel count
    cancelled, ///< the cancel flag rose
    failed     ///< an encoder failed, or memory ran out
};

/** Encodes `length` samples of `channelCount` (1 or 2) channels at 24 bits
    and `sampleRate` Hz, at JUCE's FLAC quality option `qualityOption`
    (1..8, as JUCE's writer maps it to libFLAC's level), into `out` (replaced;
    untouched unless made). `cancel`, when given, is read between chunks of
    each run. Runs hold at least `shortestRun` samples (0: 15 s), so a
    shorter take is one run on the calling thread, started no thread. */
FlacRunsOutcome encodeFlacRuns(const FlacSampleSource& samples, int channelCount, size_t length,
                               unsigned int sampleRate, int qualityOption, juce::MemoryBlock& out,
                               const std::atomic<bool>* cancel = nullptr, size_t shortestRun = 0);

/** Decodes the frames [first, last) of `layout` (which follow each other
    without a gap) of the stream `data` into dest[c][0 .. room) for the
    layout's channels (1 to 8), each sample as JUCE's reader gives it
    times `scale` (not multiplied when 1); samples past `room` are not
    written. Runs hold at least 15 s of samples, so a short stream is read on
    the calling thread. A run that fails to decode is silence (zeros) in
    `dest` and the others are whole; false then. */
bool decodeFlacRuns(const uint8_t* data, const FlacLayout& layout, size_t first, size_t last, float* const* dest,
                    int64_t room, float scale);
