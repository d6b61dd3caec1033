#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/*
    The index a project state of the current version ends with: where each
    part of the state starts and a CRC-32 of its bytes. Reading follows the
    parts in order as it always did; with a sound index every part is read
    from its own start, so a damaged count or value costs only the part it
    is in (a changed byte in the edit count no longer moves the harmony
    voices and the take out of place), and the part it damaged is known by
    its checksum.

    The index comes after everything the format held before it, so a reader
    of the same version that does not know it stops before it and reads the
    same bytes as ever. It is found from the end of the state:

        for each part:  uint32 start (from the state's first byte), uint32 CRC-32 of its bytes
        uint32          the number of parts K
        uint32          CRC-32 of the K entries and K
        "TVIX"

    A part runs from its start to the next part's start (the last one to the
    index). The parts of a state without a transcription are the first
    `partsWithoutTranscription`; with one, all of them. An index whose own
    checksum fails, whose part count is another, or whose starts do not rise
    within the state is not used, and the state is read in order alone.
    Bytes put in or taken out of one part (up to 4 KiB) move every part
    after it: where the last two parts' checksums hold as many bytes on,
    the parts that moved are found where they are now, and only the part
    that changed length fails its checksum.

    Threads: pure functions.
*/

namespace stateindex
{
/** The parts, in the order the state holds them. */
enum Part : int
{
    values,         ///< capture, the mix, the view and MIDI flags
    tempoChanges,   ///< the DAW's tempo changes
    settings,       ///< the tempo source, the fixed tempo, beats a bar, two view flags, the scale, the pairing
    transcriptionFlag,
    takeTimes,      ///< the take's offset and length, the transcription time, its name, tempo and key
    notes,
    pictures,       ///< pitch runs, the pitch line, the overviews, spectrum and harmonics
    syllables,
    noisePhones,
    edits,
    sungTimes,
    beats,
    lineFrames,     ///< segmenter probabilities, the line frames and the decoding values
    breaths,
    embeddedTake,
    voices,
    intended,
    phoneLine,
    identifiers,    ///< the link signature, the reshaped flag, the file fingerprint
    partCount
};

constexpr int partsWithoutTranscription = takeTimes;

/** What the user is told a damaged part held ("the note edits"). */
const char* partName(int part);

/** CRC-32 (the one of zlib and PNG) of `size` bytes. An input of tens of
    megabytes is checksummed in pieces over the cores (project/SpreadWork.h),
    so never on the audio thread. */
uint32_t crc32(const uint8_t* data, size_t size);

/** The CRC-32 of two inputs one after the other, from the CRC-32 of each
    and the second's length. */
uint32_t crc32Combine(uint32_t first, uint32_t second, size_t secondBytes);

/** Bytes the index of `parts` parts takes. */
constexpr size_t indexBytes(size_t parts)
{
    return 8 * parts + 12;
}

/** Writes the index of the parts starting at `starts` into `out`, which
    holds indexBytes(starts.size()) bytes right after the `size` bytes of the
    state at `state`. */
void fillIndex(const uint8_t* state, size_t size, const std::vector<uint32_t>& starts, uint8_t* out);

struct Found
{
    bool present = false;         ///< a sound index was found
    size_t stateEnd = 0;          ///< where the index starts: the parts end here
    std::vector<uint32_t> starts; ///< of each part written
    std::vector<bool> sound;      ///< each part's checksum holds
};

/** The index at the end of `size` bytes, when it is sound. */
Found findIndex(const uint8_t* data, size_t size);
} // namespace stateindex
