// The companion's clip list (N.json in the link folder), then what the link
// keeps of it: a usable list has a tempo within its limits and at most 10,000
// clips, and every clip kept lies within three hours of timeline with a
// non-negative marker. Whether a clip's file exists is answered from the
// path itself, so both answers are reached.

#include "fuzz/FuzzTargets.h"

#include "plugin/LinkClipList.h"

#include <cmath>

namespace svfuzz
{

std::string linkClipList(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t asked = 0;
    const auto list = parseLinkClipList(text, [&asked](const std::string& path) {
        ++asked;
        return path.size() % 2 == 1;
    });
    if (list.status != LinkClipList::Status::usable)
    {
        if (!list.clips.empty() || list.warped != 0 || list.missing != 0)
            return "clips or counts from a list that is not usable";
        return {};
    }
    if (!std::isfinite(list.tempo) || list.tempo < LinkClipLimits::minTempo || list.tempo > LinkClipLimits::maxTempo)
        return "a usable list with tempo " + std::to_string(list.tempo);
    if (list.clips.size() + static_cast<size_t>(list.missing) > LinkClipLimits::maxClips)
        return "more than 10,000 clips kept or missing";
    if (list.clips.size() > asked || static_cast<size_t>(list.warped) > asked)
        return "a clip kept, or counted as warped, without asking for its file";
    for (const auto& clip : list.clips)
    {
        if (!(clip.start >= 0.0 && clip.start < clip.end && clip.end <= LinkClipLimits::maxSeconds))
            return "a clip from " + std::to_string(clip.start) + " to " + std::to_string(clip.end) + " s";
        if (!(std::isfinite(clip.marker) && clip.marker >= 0.0))
            return "a clip with marker " + std::to_string(clip.marker);
        if (clip.path.size() % 2 != 1)
            return "a clip whose file does not exist";
    }
    return {};
}

} // namespace svfuzz
