#pragma once

#include "platform/ara/ARAAudioSourceReader.h"
#include "plugin/RegionRecord.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

/*
    Reading the audio sources of a bound instance's regions and laying the
    regions out as one take.

    Each source is read once through its ARAAudioSourceReader, in blocks of
    two seconds of its own rate from its start, at most its first three
    hours: every sample that is not a finite number becomes 0, the channels
    are averaged into mid and, with two or more channels, (left - right) / 2
    becomes side; both are brought to the take's rate with the
    playback-quality resampler. The result (AraSourceAudio) is kept by the
    processor and reused by the next read while the take's rate and the
    source's length still fit, so a changed region reads only the sources
    that changed.

    The take starts at the first region's start and ends at the last
    region's end, at most three hours later. Each region is laid sample for
    sample at the source's speed: where regions overlap their samples add
    up, and a region that the host stretches (its timeline length differs
    from its source span by more than 1 ms) is counted and laid unstretched,
    so it ends early or is cut at its end.

    Threads: readAndComposeSources runs on a reader thread of its own and
    touches nothing but its arguments; everything it finds goes out through
    the reports, which the caller runs on the message thread. The readers
    go back inside the report that ends the job, so that they are released
    where they were made. An AraSourceAudio is never changed once built.
*/

/** The audio of one source as read once. */
struct AraSourceAudio
{
    double rate = 0.0;         ///< Hz of mid and side: the take's rate the read was made for
    int64_t sourceSamples = 0; ///< the source's length in samples as its reader reported it (before any limit)
    std::vector<float> mid;    ///< mean of all channels of the source's first 3 hours, at `rate`
    std::vector<float> side;   ///< (channel 0 - channel 1) / 2 at `rate`; empty for a mono source
};

/** What the job gets for one source: a reader made on the message thread,
    or the audio read before. */
struct AraSourceInput
{
    std::shared_ptr<ARAAudioSourceReader> reader;
    std::shared_ptr<const AraSourceAudio> reused;
};

using AraSourceInputs = std::map<ARAAudioSource*, AraSourceInput>;
using AraSourceAudioMap = std::map<ARAAudioSource*, std::shared_ptr<const AraSourceAudio>>;

/** The regions laid out as one take. */
struct AraComposition
{
    std::vector<float> mid;                 ///< the take's mid signal
    std::optional<std::vector<float>> side; ///< its side signal, when any source had one
    double rate = 0.0;                      ///< Hz
    double start = 0.0;                     ///< s: the first region's playStart (t0)
    int stretched = 0;                      ///< regions played at another length than their source span
};

namespace arareading
{
/** Seconds of a source, and of the take, that are used at most. */
constexpr double maxSeconds = 10800.0;
/** Samples of a source read at most. */
constexpr int64_t maxSourceSamples = 2147483646;
/** A region whose timeline and source lengths differ by more is stretched. */
constexpr double stretchToleranceSeconds = 0.001;
} // namespace arareading

/** What the reader job reports. Each is called once at most, on the reader
    thread; the caller posts them on to the message thread. */
struct AraReadReports
{
    /** A source was read: samples read, its rate, channels and peak |x|. */
    std::function<void(int64_t samples, double rate, int channels, float peak)> sourceRead;
    /** A source could not be read: the job ends. */
    std::function<void(AraSourceInputs readers)> readFailed;
    /** The job ended by an exception. */
    std::function<void(AraSourceInputs readers)> readEnded;
    /** The take was composed: every source's audio (reused and new), the
        records it was laid from, the take. */
    std::function<void(AraSourceAudioMap audio, std::vector<RegionRecord> records, AraComposition take,
                       AraSourceInputs readers)>
        composed;
};

/** Reads one source for a take at `rate`: nothing when the reader reports
    no rate or no samples or a block read fails. Stops reading early (and
    goes on with what it has) once `alive` reads false. `read` is called with
    what was read, before the audio is averaged and resampled. */
std::shared_ptr<const AraSourceAudio> readSourceAudio(juce::AudioFormatReader& reader, double rate,
                                                      const std::atomic<bool>& alive,
                                                      const std::function<void(int64_t, double, int, float)>& read);

/** Lays `records` (sorted by playStart, not empty) out at `rate` from the
    sources' audio; a record whose source has no audio adds nothing. */
AraComposition composeRegions(const std::vector<RegionRecord>& records, const AraSourceAudioMap& audio, double rate);

/** The reader job: reads (or reuses) every source of `inputs` in the map's
    order, composes `records` at `rate` and ends with exactly one of the
    reports readFailed, readEnded or composed. */
void readAndComposeSources(AraSourceInputs inputs, std::vector<RegionRecord> records, double rate,
                           const std::atomic<bool>& alive, const AraReadReports& reports);
