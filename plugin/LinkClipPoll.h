#pragma once

// Watching an instance's clip list (N.json in the link folder) for new
// versions, one file-status call per timer tick.
//
// A version is known by its modification time and is dealt with once: after
// it parsed as a JSON object (whether or not its clips are usable), after it
// was found larger than 4 MiB (never read), or after five polls in a row at
// which it did not parse. The companion rewrites the file whole, so a poll
// can catch it empty or half written; such a version is read again on the
// next ticks before it is given up. Setting linkFileTime to 0 makes the
// current version count as new (a new pairing number, or a laying whose rate
// no longer matches the project).
//
// Threads: [[ message_thread ]].

#include "plugin/LinkClipList.h"
#include "plugin/LinkFolder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class LinkClipPoll
{
public:
    static constexpr int maxParseFailures = 5;

    /** One poll of the clip list `name` in the folder. Returns the clip list
        of a new version that parsed with a usable tempo and clip array while
        the project rate is > 0; nothing otherwise. `fileExists` answers for
        the clips' audio files. */
    std::optional<LinkClipList> poll(LinkFolder& folder, const std::string& name, double projectRate,
                                     const std::function<bool(const std::string&)>& fileExists);

    /** The clip list file's name for pairing number n: "N.json". */
    static std::string fileName(int n) { return std::to_string(n) + ".json"; }

    int64_t linkFileTime = 0; ///< ms since 1970: the version last dealt with; 0 = none
    int linkParseFailures = 0; ///< consecutive polls at which the version did not parse
};
