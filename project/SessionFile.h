#pragma once

// Session files (".sorvane"): several file tracks saved together, each with
// its audio file's path, its project state, its name and its place in the
// mix, so they open again as they were.
//
// Layout, little-endian:
//   "SVSN" (the bytes S, V, S, N), int32 version (2; 1 and below are read),
//   int32 count, then `count` records:
//   path (UTF-8, NUL-ended), int32 state size, the state's bytes,
//   and from version 2 on: name (UTF-8, NUL-ended), float32 level in dB,
//   one byte quiet (non-zero = quiet).
//
// Nothing a session holds is lost by opening and saving it again:
//   - a track whose file is missing or cannot be opened is held and written
//     back unchanged;
//   - only the first 64 records are opened (that many tracks at most are
//     opened at once), and every record after them is held too;
//   - a record whose state is larger than a track may take (256 MiB) is held
//     as it is, and reading goes on after it;
//   - a record cut short by the end of the file (a file cut in copying, or a
//     size that does not fit the bytes) is held with every byte after its
//     path and written back last, as it was read, because nothing after it
//     can be told apart.
// A held record whose path is a track that is open is not written twice.
//
// Threads: [[ any_thread ]]; the plug-in reads and writes sessions on the
// message thread.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

/** One track as a session file holds it. */
struct SessionTrack
{
    juce::String path;       ///< full path of the track's audio file
    juce::MemoryBlock state; ///< its project state's bytes; for a cut record every byte after its path
    juce::String name;
    float levelDb = 0.0f;
    bool quiet = false;
    /** The record was cut short by the end of the file (or its size does
        not fit the bytes that follow): `state` holds every byte after its
        path, and it is written back exactly so, after every other record. */
    bool cut = false;
};

/** A session file's records, read without opening anything. */
struct SessionContents
{
    bool valid = false; ///< more than 11 bytes, the magic and a version of 2 or below
    int32_t version = 0;
    int32_t count = 0;                 ///< the count the file states
    std::vector<SessionTrack> records; ///< every record found, in file order
};

namespace session
{
/** The four bytes "SVSN" read as a little-endian int32. */
constexpr int32_t magic = 0x4E535653;
constexpr int32_t version = 2;
/** Records opened from one session at most; later ones are held. */
constexpr int maxOpened = 64;
/** The largest state a track is opened with (256 MiB); larger ones are held. */
constexpr uint32_t maxOpenedState = 268435456;
} // namespace session

/** Bytes up to a NUL (consumed, not kept), the end of the stream, or
    ByteReader::maxStringBytes (16 MiB; the rest of a longer text stays in the
    stream), the limit the project state's texts are read with too. Bytes that are not valid
    UTF-8 give the empty string. */
juce::String readString(juce::InputStream& in);

/** Reads a session's records from the stream's position (see the file's
    notes for what is held). A stream of unknown length is read whole first. */
SessionContents readSessionContents(juce::InputStream& in);

/** Writes a session: the open tracks in order, then the held ones that are
    not open (by path, byte for byte), a cut record last. */
void writeSessionContents(juce::OutputStream& out, const std::vector<SessionTrack>& open,
                          const std::vector<SessionTrack>& held);

/** Opens what `contents` holds: each of the first 64 records that is not cut
    and whose file is a regular file (not a pipe, device or folder) goes to
    `open` (first = true until one opened); every other record, and every one
    `open` refuses, is added to `held`.
    Returns the number opened. */
int openSessionTracks(const SessionContents& contents,
                      const std::function<bool(const SessionTrack& track, bool first)>& open,
                      std::vector<SessionTrack>& held);

/** The number of tracks `contents` would open: among the first 64 records,
    those not cut whose file is a regular file. */
int openableTracks(const SessionContents& contents);

/** Writes a session file through its temporary sibling "<name>.saving"
    (target's name without extension), replacing the target only with a
    complete file of more than 11 bytes. */
juce::Result writeSessionFile(const juce::File& target, const std::function<void(juce::OutputStream&)>& write);
