#pragma once

// The take the companion link lays out from a clip list: the clips' audio
// files decoded on a reader thread into one stretch of timeline (mid and
// side), then laid into the capture chunks on the message thread as though
// the DAW had played it.
//
// Reading (readLinkClips, the reader thread): every distinct file is decoded
// once, its channels averaged into mid and halved differences into side (the
// capture's own split), resampled to the project rate when its rate differs,
// and each clip's stretch of it, from its marker on, is added at the clip's
// place: overlapping clips add up. A file no reader accepts lays silence, but
// its clips still count as heard.
//
// Laying (layLinkTake, the message thread): the span the previous laying
// wrote is cleared first, so clips moved or removed in the DAW leave nothing
// behind; then the new samples are written (not added) into the chunks,
// missing chunks made on the way, and the heard map is replaced by the
// clips' spans. The chunks are shared with the audio thread, which reads
// them; the samples are plain stores into published chunks, as the capture's
// own writes are.
//
// The signature recognises a clip list that the project was saved with: the
// SHA-256 of the tempo and, per clip, its path, the file's size and
// modification time and the clip's times, so that a reopened project whose
// clips did not change keeps its transcription and edits, and a touched file
// is transcribed again.

#include "plugin/LinkClipList.h"
#include "project/CaptureChunks.h"
#include "project/HeardMap.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

/** The clips laid out on the timeline, as the reader thread hands them over.
    Immutable once made. */
struct LinkLaying
{
    std::shared_ptr<const std::vector<float>> mid;  ///< `count` samples from timeline sample `first`
    std::shared_ptr<const std::vector<float>> side; ///< the same length, or null when no file had two channels
    int64_t first = 0;                              ///< timeline sample of mid[0]
    std::vector<std::pair<int64_t, int64_t>> heard; ///< each clip's [start, end), timeline samples
    double rate = 0.0;                              ///< the project rate the laying was made at, Hz

    int64_t count() const noexcept { return mid != nullptr ? static_cast<int64_t>(mid->size()) : 0; }
};

/** What the last laying wrote: [laidFirst, laidEnd) timeline samples;
    laidFirst = -1 when nothing was laid. */
struct LinkLaidSpan
{
    int64_t laidFirst = -1;
    int64_t laidEnd = 0;
};

/** The status of a clip's file that goes into the signature. */
struct LinkFileStamp
{
    int64_t size = 0;       ///< bytes; 0 when unreadable
    int64_t modifiedMs = 0; ///< ms since 1970; 0 when unreadable
};

/** The size and modification time of a file (following links: a clip's
    file is the user's own choice). */
LinkFileStamp linkFileStamp(const std::string& path);

/** The text the signature hashes: the tempo to six decimals, then per clip
    "|" path "|" size "|" time "|" start "|" end "|" marker. */
juce::String clipListSignatureText(double tempo, const std::vector<LinkClip>& clips,
                               const std::function<LinkFileStamp(const std::string&)>& stamp = linkFileStamp);

/** The SHA-256 of that text's UTF-8 bytes, 64 lower-case hexadecimal digits. */
juce::String clipListSignature(double tempo, const std::vector<LinkClip>& clips,
                           const std::function<LinkFileStamp(const std::string&)>& stamp = linkFileStamp);

/** Decodes the clips' files and lays them out at `rate` (> 0). Throws
    (std::bad_alloc and whatever a decoder throws); the caller reports the
    end of the read. [[ any_thread ]]: touches no shared state. */
LinkLaying readLinkClips(const std::vector<LinkClip>& clips, double rate);

/** Lays `laying` into the capture: clears the previous span (`laid`), writes
    the new samples, sets the heard range and replaces the heard marks with
    the laying's spans. `makeChunk(slot)` makes a missing chunk (false when it
    could not: that slot's samples are skipped). [[ message_thread ]] */
void layLinkTake(const LinkLaying& laying, CaptureChunks& chunks, HeardMap& heard, LinkLaidSpan& laid,
                 const std::function<bool(int)>& makeChunk);
