#pragma once

#include "platform/ara/ARAModelObjects.h"

#include <string>
#include <vector>

/*
    One playback region as a bound processor follows it: where it plays on
    the timeline, which stretch of its source it plays, and the persistent
    ID of its audio modification (what the document's archive keeps the
    track's work under). Kept in memory only; the lists a processor keeps
    and hands on are sorted by playStart.
*/
struct RegionRecord
{
    ARAAudioSource* source = nullptr; ///< the audio source of the region's modification
    double playStart = 0.0;           ///< s of playback (timeline) time
    double playEnd = 0.0;             ///< playStart + the region's playback duration
    double sourceStart = 0.0;         ///< s of modification (= source) time
    double sourceEnd = 0.0;           ///< sourceStart + the region's modification duration
    std::string modificationId;       ///< possibly empty
};

/** Two record lists are the same when they have the same length and,
    record by record, the same source and the same four times, compared
    exactly. The IDs do not count: a host may rename a modification without
    touching its audio. */
inline bool sameRegions(const std::vector<RegionRecord>& a, const std::vector<RegionRecord>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].source != b[i].source || a[i].playStart != b[i].playStart || a[i].playEnd != b[i].playEnd ||
            a[i].sourceStart != b[i].sourceStart || a[i].sourceEnd != b[i].sourceEnd)
            return false;
    return true;
}
