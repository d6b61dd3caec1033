#pragma once

// The clip list the companion device writes for one instance (N.json in the
// link folder): the song tempo and the clips of the instance's track, which
// the link lays out on the timeline as the take.
//
//   { "tempo": 120,
//     "clips": [ { "path": "/a/take.wav", "start": 4, "end": 8,
//                  "marker": 1.5, "warping": false, "muted": false }, ... ] }
//
// Positions are in beats; "marker" is where in the file the clip's audio
// starts, in beats for a warped clip and in seconds otherwise. A warped clip
// is laid at the file's own speed from its marker: the take is what was
// sung, not what the DAW's stretching made of it.
//
// The text is read with the voice library's strict JSON reader: the file is
// outside input, and a reader without a nesting limit would recurse off the
// stack on a deeply nested text. A member of the wrong type counts as
// missing, except that a number stands for a flag (non-zero is true) and a
// flag for a number (1 or 0), as the DAW's own values come either way.
//
// Pure functions of the text: no files are read here (whether a clip's file
// exists is asked of the caller), no JUCE. Reentrant.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/** One usable clip, in seconds of the timeline. */
struct LinkClip
{
    std::string path;    ///< the audio file (UTF-8)
    double start = 0.0;  ///< s, >= 0
    double end = 0.0;    ///< s, <= 10,800 and > start
    double marker = 0.0; ///< s: where in the file the clip's audio starts, >= 0
};

/** A clip list read from one version of the file. */
struct LinkClipList
{
    enum class Status
    {
        notAnObject, ///< empty, cut short, not JSON, or not an object: try the next poll again
        unusable,    ///< an object, but the tempo or the clip array is unusable: nothing to lay
        usable       ///< tempo and clips as below (clips may be empty)
    };

    Status status = Status::notAnObject;
    double tempo = 120.0;        ///< bpm
    std::vector<LinkClip> clips; ///< in the list's order
    int warped = 0;              ///< clips with an existing file that were warped
    int missing = 0;             ///< clips whose file does not exist
};

/** The limits of the clip list. */
struct LinkClipLimits
{
    static constexpr int64_t maxFileBytes = 4 * 1024 * 1024; ///< a larger file is never read
    static constexpr size_t maxClips = 10000;                ///< a longer clip array is ignored
    static constexpr double minTempo = 10.0;                 ///< bpm
    static constexpr double maxTempo = 1000.0;               ///< bpm
    static constexpr double maxSeconds = 10800.0;            ///< three hours of timeline
};

/** Reads the clip list text. `fileExists(path)` answers whether a clip's
    audio file exists; a clip whose file does not is counted in `missing` and
    left out. Muted clips are skipped without being counted. */
LinkClipList parseLinkClipList(const std::string& text, const std::function<bool(const std::string&)>& fileExists);
