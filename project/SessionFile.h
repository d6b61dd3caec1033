#pragma once

// Session files (".sorvane"): several file tracks saved together, each with
// its audio file's path, its project state, its name and its place in the
// mix, so they open again as they were.
//
// Layout, little-endian:
//   "SVSN" (the bytes S, V, S, N), int32 version (2; 1 and below are read;
//   a newer version's file is read as nothing, and said so),
//   int32 count, then `count` records:
//   path (UTF-8, NUL-ended; a text of 16 MiB has no NUL, the next field
//   follows), int32 state size, the state's bytes,
//   and from version 2 on: name (UTF-8, NUL-ended), float32 level in dB,
//   one byte quiet (non-zero = quiet); then "SVCK" and a uint32 CRC-32 of
//   every byte before it (readers that read `count` records never reach
//   it; a file without it is read as well).
//
// Nothing a session holds is lost by opening and saving it again:
//   - a track whose file is missing or cannot be opened is held and written
//     back unchanged;
//   - only the first 64 records are opened (that many tracks at most are
//     opened at once), and every record after them is held too;
//   - a record whose state is larger than a track may take (256 MiB) is held
//     as it is, and reading goes on after it;
//   - the records are read to the end of the file whatever its count says
//     (a count that disagrees is said, and every record kept);
//   - a record whose size does not fit the bytes is read again from where
//     its state ends (the next record, or the file's end, then reads
//     whole), so the records after it are read too;
//   - a record cut short by the end of the file inside its state is read up
//     to the cut, as a project state cut short is read; one cut inside its
//     path or its size is held with every byte after its path and written
//     back last, as it was read;
//   - a version field or a magic that one changed byte spoiled is read as
//     the version the records fit, and said; a version field above ours is
//     read so only where the file shows damage (its checksum fails or is
//     missing) and the field is one byte off a version of ours;
//   - in a file that shows damage, a name whose NUL was changed (or one of
//     whose bytes was made a NUL) is read to where its record ends by its
//     state's size: the next record's full path (one from the root, as
//     every path is written), or the file's end; a path that is not a full
//     one is said as damage;
//   - a path whose bytes are not all UTF-8 keeps its bytes, written back as
//     they came; a name is read as far as it decodes; each is said, except
//     that a file whose check ending holds holds such a path (and a path
//     that is not a full one, and a held record cut before its notes) as
//     it was written back, with nothing said of it;
//   - the checksum's mark with one byte changed is read as the mark;
//   - the first bytes of the ending after the last record (a file cut
//     inside its ending) are the ending cut short, not a record;
//   - a level that is no number reads as 0 dB, and one outside the mix's
//     range (-30..+6 dB) is brought into it (a silent one, -100 dB or
//     below, stays).
// What was damaged or repaired is said in `problems` (a file's) and each
// record's `damage` (its own), for the window and the log.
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
    /** The record was cut short by the end of the file inside its path or
        its size: `state` holds every byte after its path, and it is written
        back exactly so, after every other record. */
    bool cut = false;
    /** What of this record was damaged ("its saved notes were cut short"),
        for naming the track; empty for a sound record. Not written. */
    juce::String damage;
    /** The path's bytes as the file held them, where they are not all UTF-8
        (`path` is then what decodes of them, a byte that does not as
        U+FFFD): written in the path's place, so the record goes back as it
        came. Empty for a path that is text. */
    juce::MemoryBlock pathBytes;
};

/** A session file's records, read without opening anything. */
struct SessionContents
{
    bool valid = false; ///< its records were read: the magic (or one byte off it) and a version they fit
    int32_t version = 0;               ///< the version the records were read as
    int32_t count = 0;                 ///< the count the file states
    std::vector<SessionTrack> records; ///< every record found, in file order
    /** The magic, or one byte off it (a session's file, whatever else). */
    bool session = false;
    /** A session's header cut short (fewer than 12 bytes). */
    bool cutHeader = false;
    /** A version above ours (not one a damaged field shows): a newer
        Sorvane Voriz's tracks, nothing read of them (`version` is its). */
    bool newer = false;
    /** The magic or the version field was damaged (the records read all
        the same, or not: see `valid`); the file as it was should be kept. */
    bool headerDamaged = false;
    /** Something of it was read as other than it was written (a damaged
        header, a path or a name that is not UTF-8, a name whose end was
        damaged): written back, the file may not be as it came, so the file
        as it came should be kept until the user has seen it said. */
    bool keepAsItCame = false;
    /** Its check ending ("SVCK" and a CRC-32) does not match its bytes, or
        its mark is one byte off: bytes were changed since it was written,
        and nothing can tell which. False for a file without an ending. */
    bool checkFailed = false;
    /** Cut short inside its check ending: the first bytes of it (1 to 7)
        follow the last record, set apart from the records. Nothing tells
        whether other bytes changed. */
    bool endingCut = false;
    /** Its check ending holds: the file is as a writer wrote it. What it
        holds as written (a path kept as bytes that are not UTF-8 or not a
        full one, a held record cut before its notes) is then no damage. */
    bool soundEnding = false;
    /** What of the file was damaged or repaired, one sentence each. */
    juce::StringArray problems;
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
/** The file ends with this mark and a CRC-32 (project/StateIndex.h) of every
    byte before the mark; a file without it (an earlier version's) is read
    all the same. */
inline constexpr char checkMark[4] = { 'S', 'V', 'C', 'K' };
/** The mix row's range: a level read from a file is brought into it. */
constexpr float minLevelDb = -30.0f;
constexpr float maxLevelDb = 6.0f;
/** At or below it a track is silent. */
constexpr float silentLevelDb = -100.0f;
/** `db` in the mix row's range (a silent level stays as it is); a level
    that is no number is 0 dB. */
float saneLevel(float db) noexcept;
} // namespace session

/** Bytes up to a NUL (consumed, not kept), the end of the stream, or
    ByteReader::maxStringBytes (16 MiB; the rest of a longer text stays in the
    stream), the limit the project state's texts are read with too. Bytes that are not valid
    UTF-8 give the empty string. */
juce::String readString(juce::InputStream& in);

/** Reads a session's records from the stream's position to its end (see
    the file's notes for what is held and repaired). */
SessionContents readSessionContents(juce::InputStream& in);
SessionContents readSessionContents(const void* data, size_t size);

/** A session read as far as it goes where readSessionContents reads
    nothing of it (its first bytes damaged past one byte, its header cut or
    a version field damaged beyond one byte, in a file whose check ending
    fails or is missing, as a damaged file set aside is): the records from
    the first full path after which records naming their files read whole to
    the end, repaired as a damaged session's are, each repair and what lay
    before them said in `problems`. A file whose check ending holds (a newer
    version's, as written), or where no such record is, is returned as
    readSessionContents returns it. */
SessionContents readDamagedSessionContents(const void* data, size_t size);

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
