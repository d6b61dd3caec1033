#pragma once

#include "model/AnalysisResult.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/*
    The take cache: the audio of transcribed takes kept on disk, so that a
    transcription restored from a project gets its audio back without the
    take being played again.

    One file per take in the folder "takes" of the support folder, named after
    a 64-bit FNV-1a hash of the transcription (its take offset and length, then
    the f0 and rms of every pitch-line frame as 32-bit floats) in lower-case
    hex without leading zeros: "<hash>.wav", a 32-bit float WAV at the take's
    rate with one channel, or two when the take's second channel is as long as
    the first. The line frames stand for the audio: a new transcription of
    other audio has other frames, so the name finds the take whatever the
    project it comes from. A transcription without line frames is never
    cached.

    Writing goes through a temporary sibling "<hash>-<random>.tmp", moved onto
    the name only when complete, so a reader never sees half a file and
    several instances or processes writing the same take leave one file: the
    first to finish moves its copy into place, the others find the name taken
    and delete theirs. Each write then prunes the folder: temporary files older
    than a day go, and the newest cache files are kept up to 3 GiB, every older
    one deleted (a restore refreshes a file's time, so takes in use stay).

    The functions here are the parts the processor runs: cacheTake and
    cacheRestoreRequest decide on the message thread, cacheWriteJob and
    cacheRestoreJob run on short-lived worker threads (wrapped in `guarded`)
    and touch nothing but files and the immutable buffers they were given. The
    jobs report what happened in their results; the processor logs it.

    Threads: [[ any_thread ]] throughout (the jobs do file I/O, so never the
    audio thread).
*/

/** How much the cache keeps. Tests pass small figures. */
struct TakeCacheLimits
{
    int64_t maxBytes = 3221225472;       ///< "*.wav" files kept, newest first, up to this total (3 GiB)
    juce::int64 tempMaxAgeMs = 86400000; ///< "*.tmp" files older than this are deleted (24 hours)
};

/** "takes" in the support folder (not created). */
juce::File takeCacheFolder();

/** The 64-bit FNV-1a hash of a transcription that names its cache file:
    offset basis 0x14650fb0739d0383, prime 0x100000001b3, over the take offset
    and length (IEEE doubles, little-endian), then each line frame's f0 and
    rms as little-endian 32-bit floats. */
uint64_t takeCacheHash(const AnalysisResult& result);

/** The cache file of a transcription in `folder`: the hash in lower-case hex
    without leading zeros + ".wav"; an empty juce::File when the transcription
    has no line frames. */
juce::File cachedTakeFile(const AnalysisResult& result, const juce::File& folder);

/** The same in takeCacheFolder(). */
juce::File cachedTakeFile(const AnalysisResult& result);

//==============================================================================
// Writing

/** What the write job holds. */
struct CacheWriteRequest
{
    juce::File file;                                  ///< the cache file to make
    std::shared_ptr<const std::vector<float>> first;  ///< the take's first channel
    std::shared_ptr<const std::vector<float>> second; ///< its second channel; null or empty for none
    double sampleRate = 0.0;                          ///< Hz
};

/** What cacheTake looks at: the processor's mode and its lead take. */
struct CacheTakeInputs
{
    bool fileMode = false;
    bool takeComposed = false;
    std::shared_ptr<const AnalysisResult> result;     ///< the current result
    std::shared_ptr<const std::vector<float>> audio;  ///< the take audio
    std::shared_ptr<const std::vector<float>> second; ///< the take's second buffer, may be null
    double sampleRate = 0.0;                          ///< the take rate, Hz
};

/** The write to start for the current take, or nothing: not in file mode nor
    for a composed take, only with a result, take audio that is not empty and
    a rate above 0, and only while no cache file exists for the result in
    `folder`. [[ message_thread ]] */
std::optional<CacheWriteRequest> cacheTake(const CacheTakeInputs& in, const juce::File& folder = takeCacheFolder());

/** What a write did. */
enum class CacheWriteOutcome
{
    written,       ///< the cache file was made
    alreadyCached, ///< another writer made the file first; it was left as it was
    silent,        ///< no audio, or every sample 0: nothing is written
    noFolder,      ///< the cache folder could not be made
    cannotOpen,    ///< the temporary file could not be opened
    noWriter,      ///< no WAV writer could be made for the take
    writeFailed,   ///< writing or moving the file failed
};

/** Writes the take to request.file through a temporary sibling, then prunes
    the folder (after every attempt that got as far as a writer) with
    `limits`. No temporary file of this write is left behind. Throws only
    what allocation throws. [[ any_thread ]], a worker's. */
CacheWriteOutcome cacheWriteJob(const CacheWriteRequest& request, const TakeCacheLimits& limits = {});

/** Prunes `folder`: every "*.tmp" file older than nowMs - tempMaxAgeMs (a
    time that cannot be read counts as 0) is deleted; the "*.wav" files,
    newest first, are added up by size (0 when it cannot be read) and every
    file at which the running total exceeds maxBytes is deleted, so once the
    limit is crossed every older file goes, however small. */
void pruneTakeCache(const juce::File& folder, const TakeCacheLimits& limits, juce::int64 nowMs);

/** A line for the log about a write that did not make a file, or empty when
    there is nothing to report (written, already cached, silent). */
juce::String cacheWriteLogLine(CacheWriteOutcome outcome, const juce::File& file);

//==============================================================================
// Reading back

/** What the restore job holds. */
struct CacheRestoreRequest
{
    juce::File file;                              ///< the cache file
    double projectRate = 0.0;                     ///< Hz; the samples come back at this rate
    std::shared_ptr<const AnalysisResult> result; ///< the transcription the audio is for
    double takeOffset = 0.0;                      ///< its take offset, s
    double takeLength = 0.0;                      ///< its take length, s
};

/** The restore to start for `result`, or nothing: when it has a cache file in
    `folder` that exists. The file's modification time is set to now (so
    pruning, which keeps the newest files, counts it as new).
    [[ message_thread ]] */
std::optional<CacheRestoreRequest> cacheRestoreRequest(const std::shared_ptr<const AnalysisResult>& result,
                                                       double projectRate,
                                                       const juce::File& folder = takeCacheFolder());

/** What a read gave. */
enum class CacheReadOutcome
{
    read,           ///< channel0 (and channel1 for a two-channel file) hold the take at the project rate
    unreadable,     ///< no reader could be made, its rate is not in (0, 1,000,000) Hz, or reading failed
    empty,          ///< the file holds no samples
    lengthMismatch, ///< it lasts more than 0.1 s longer or shorter than the take
    cutShort,       ///< its sample data ends before the length its header gives
};

/** The restore job's result: what the message posted back carries. */
struct RestoredTake
{
    CacheReadOutcome outcome = CacheReadOutcome::unreadable;
    std::shared_ptr<const AnalysisResult> result; ///< the request's transcription
    double takeOffset = 0.0;                      ///< s
    double sampleRate = 0.0;                      ///< Hz: the request's project rate
    double fileSeconds = 0.0;                     ///< how long the file lasts (0 when unreadable)
    std::vector<float> channel0;
    std::vector<float> channel1; ///< empty for a one-channel file
};

/** Reads the cache file: any format JUCE's basic formats read, at least one
    sample, lasting within 0.1 s of the take, holding all the samples its
    header gives (a file cut short is refused, never read as a take ending in
    silence); channel 0, and channel 1 when the file has more, resampled to
    the project rate when the file's rate differs (voice::resampleHq).
    Samples that are not finite numbers become 0, as read and as resampled.
    [[ any_thread ]], a worker's. */
RestoredTake cacheRestoreJob(const CacheRestoreRequest& request);

/** What became of restored audio handed to the capture (adoptRestoredTake). */
enum class RestoredTakeUse
{
    adopted,       ///< installed as the take
    resultChanged, ///< the transcription is no longer the current one
    alreadyThere,  ///< the take's audio had come back by another way
    noCapture,     ///< there is no capture to lay it into (no chunk length)
    otherRate,     ///< the project rate changed while it was read
};

/** The log line for restored audio from `source` ("disk", "the project"):
    "the take's audio back from <source>" when it was adopted, else what kept
    it out. */
juce::String restoreUseLogLine(const juce::String& source, RestoredTakeUse use);

/** The log line for a restore from the cache: "the take's audio back from
    disk" when it was adopted, else what kept it out. */
juce::String cacheRestoreLogLine(const RestoredTake& restored, RestoredTakeUse use);
