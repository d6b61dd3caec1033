#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/*
    The frame layout of a FLAC stream, checked before a sample is decoded.

    A project's embedded take is a FLAC stream that comes back from a DAW
    project, a file that can be damaged. JUCE's FLAC reader trusts the stream
    header's length (a 42-byte header can claim three hours) and ignores the
    decoder's errors: a damaged frame decodes as silence, and a frame whose
    header is damaged is skipped, so every later frame lands one frame early
    and the take's end no longer matches its notes.

    So the stream is walked here first. Every frame header must carry the
    sync code, pass its CRC-8 and agree with the stream header (channels,
    bits per sample, rate); a frame ends where the CRC-16 over its bytes
    comes out right at the next sync code (or at the end of the stream).
    A frame whose bytes fail their CRC-16 is damaged, and a stretch without a
    sound header is damaged up to the next sound header; the samples they
    held are known from the sound headers around them. What comes out is the
    list of sound frames with their sample positions and the stretches lost
    between them, so a reader decodes only sound frames, puts each where its
    header says, and knows exactly what was lost.

    Damage inside the metadata blocks (which carry no checksum) is caught only
    where it disagrees with the frames: a stream header whose channels, bits
    or rate no frame agrees with leaves no sound frame, and a claimed length
    that the frames do not bear out is replaced by theirs.

    Cost: one pass over the bytes with a table CRC (about a byte a
    nanosecond), small beside decoding them. Pure functions; [[ any_thread ]].
*/

/** The stream header (STREAMINFO) of a FLAC stream. */
struct FlacStreamInfo
{
    int minBlockSamples = 0;  ///< samples per frame, smallest (but the last)
    int maxBlockSamples = 0;  ///< samples per frame, largest
    int sampleRate = 0;       ///< Hz
    int channels = 0;         ///< 1..8
    int bitsPerSample = 0;    ///< 4..32
    int64_t totalSamples = 0; ///< per channel; 0 = not stated
};

/** One frame whose header and CRC-16 are sound. */
struct FlacFrame
{
    size_t offset = 0;       ///< first byte, in the stream
    size_t bytes = 0;        ///< its size, header to CRC-16
    int64_t firstSample = 0; ///< per channel
    int blockSamples = 0;    ///< per channel
};

/** A stream walked frame by frame. */
struct FlacLayout
{
    bool readable = false; ///< "fLaC", a stream header and metadata blocks that fit the bytes
    /** "fLaC" and a stream header, but the metadata blocks run past the
        bytes' end (a file cut before its first frame, or a block length
        damaged past it): no frame is there to read. */
    bool cutInMetadata = false;
    FlacStreamInfo info;           ///< as the stream header states it
    size_t streamInfoOffset = 0;   ///< where the stream header's 34 bytes start
    size_t firstFrameOffset = 0;   ///< where the metadata ends
    std::vector<FlacFrame> frames; ///< the sound frames, in stream order, positions rising
    int damagedStretches = 0;      ///< runs of bytes between sound frames that held no sound frame
    int64_t lostSamples = 0;       ///< per channel, between and after the sound frames up to totalSamples
    int64_t firstLostSample = -1;  ///< the first of them; -1 when nothing was lost
    /** Samples the take lasts: the stream header's length when the frames
        bear it out (the last sound frame ends there, or a damaged stretch
        after it is long enough in bytes to have held the rest), else the
        end of the last sound frame. */
    int64_t totalSamples = 0;

    /** Nothing was damaged: every frame is sound and in place, and the
        stream header's length is theirs. */
    bool intact() const
    {
        return readable && damagedStretches == 0 && lostSamples == 0 && !frames.empty() &&
               info.totalSamples == totalSamples;
    }
};

/** FLAC's frame header checksum (CRC-8, polynomial 0x07) over n bytes. */
uint8_t flacCrc8(const uint8_t* data, size_t n);

/** FLAC's frame checksum (CRC-16, polynomial 0x8005) over n bytes. */
uint16_t flacCrc16(const uint8_t* data, size_t n);

/** Walks the FLAC stream of `size` bytes at `data`. Never reads outside
    them; allocates only the frame list (a handful of bytes a frame). */
FlacLayout scanFlacFrames(const uint8_t* data, size_t size);

/** A stream of the stream header of `layout` (its length set to the
    frames', its MD5 cleared) followed by frames [first, last) of
    `layout.frames`, which must follow each other without a gap: a stream
    JUCE's reader decodes to exactly those frames' samples. */
std::vector<uint8_t> flacStreamOfFrames(const uint8_t* data, const FlacLayout& layout, size_t first, size_t last);
