#pragma once

// An audio file read as a take: WAV, AIFF, FLAC or Ogg Vorbis (other types
// are not readable here), any channel count, kept as the mid signal (the mean
// of the channels) and, for two or more channels, the side signal
// ((channel 0 - channel 1) / 2). Only the first three hours are kept. Mid and
// side samples that are not usable (not finite, or far beyond full scale:
// voice::usableSample) become 0, and the file's samples that were not are
// counted for the owner to report. A file that ends before its header says
// is kept as long as it is (never padded to the header's claim, which may be
// hours for a file of a few bytes), and where it ends is given for the owner
// to report: for WAV and AIFF, where its bytes end; for FLAC, where its last
// whole frame ends (its frames are walked and checked before any is decoded).
// A FLAC frame that is damaged (it fails its checksums) is silence where it
// was, every sound frame is put where its header says, and what was lost is
// given for the owner to report.
//
// The fingerprint tells a file's take from another's without keeping the
// samples: a 64-bit FNV-style hash over the length, the rate and every 61st
// mid sample (as read, before any resampling), so the same file gives the same
// fingerprint on every machine and at every project rate.
//
// Threads: [[ any_thread ]]; reads the whole file, so not on the audio thread.

#include <juce_core/juce_core.h>

namespace juce
{
class AudioFormatReader;
}

#include <cstdint>
#include <vector>

struct TakeFile
{
    std::vector<float> mid;  ///< at `rate`
    std::vector<float> side; ///< empty for a mono file
    double fileRate = 0.0;   ///< the file's own sample rate, Hz
    double rate = 0.0;       ///< the rate of mid and side: the project rate when it was resampled to it
    bool cut = false;        ///< the file was longer than three hours
    /** Samples (at fileRate) the file holds when it ends before its header
        says (a WAV, AIFF or FLAC file cut short): `mid` and `side` hold
        those only. -1 for a whole file. */
    int64_t presentSamples = -1;
    int64_t headerSamples = 0; ///< the length (at fileRate) the file's header gives
    int64_t nonFinite = 0;     ///< samples of the file (any channel, kept part) that were not numbers and became 0
    /** Samples (at fileRate, kept part) of damaged FLAC frames between
        sound ones: silence in `mid` and `side`. */
    int64_t lostSamples = 0;
    int64_t firstLostSample = -1; ///< where the first of them begins; -1 when none were lost
    uint64_t fingerprint = 0;
};

/** Reads `file`; resamples to `projectRate` when that is above 0 and differs
    from the file's rate. False, changing nothing in `out`, when no reader
    opens the file, it has no samples (or holds none of those its header
    gives) or its rate is not in (0, 1,000,000) Hz. */
bool readTakeFile(const juce::File& file, double projectRate, TakeFile& out);

/** What of the file is not its take, for the user: "its first 3 hours only",
    or "shorter than its header says: it holds 30.0 s of 60.0 s", followed
    by "damaged: 0.09 s of it silent from 12.30 s" when frames were lost
    ("; " between); empty for a whole, sound file. */
juce::String takeFileRemark(const TakeFile& take);

/** `fileName` with `remark` in brackets before its extension: "take (its
    first 3 hours only).wav", so that a name shown without its extension
    still shows the remark. `fileName` alone for an empty remark. */
juce::String nameWithRemark(const juce::String& fileName, const juce::String& remark);

/** The most sample frames `reader` can give of a file of `fileBytes` bytes:
    for plainly stored samples (WAV, AIFF), what the file has bytes for,
    however many its header claims; else the reader's length. */
int64_t framesAtMost(const juce::AudioFormatReader& reader, int64_t fileBytes);

/** The fingerprint of n mid samples read at `fileRate`. */
uint64_t takeFingerprint(const std::vector<float>& mid, double fileRate);
