/*
 * Turns the clip list's JSON text into clips placed in timeline seconds. parseLinkClipList first
 * settles through the status whether the list as a whole counts, then converts clip by clip, so
 * one bad clip is dropped without failing the rest. The helpers above it read members leniently,
 * and fileExists is asked just for unmuted clips with a non-empty path.
 */
#include "plugin/LinkClipList.h"

#include "voicelib/notes/Json.h"

#include <algorithm>
#include <cmath>

namespace
{

using voice::JsonValue;

/** The member `name` of an object; the last one when a name repeats (as a
    JavaScript reader takes it); null when absent or not an object. */
const JsonValue* member(const JsonValue& object, const char* name)
{
    if (!object.isObject())
        return nullptr;
    const JsonValue* found = nullptr;
    for (const auto& m : object.members)
        if (m.name == name)
            found = &m.value;
    return found;
}

/** A number member; a flag reads as 1 or 0. False when absent or of another type. */
bool numberOf(const JsonValue& object, const char* name, double& out)
{
    const auto* v = member(object, name);
    // On failure out keeps the caller's value, so defaults set beforehand survive an absent
    // member.
    if (v == nullptr)
        return false;
    if (v->type == JsonValue::Type::number)
        out = v->number;
    else if (v->type == JsonValue::Type::boolean)
        out = v->boolean ? 1.0 : 0.0;
    else
        return false;
    return true;
}

/** A flag member; a number reads as true when it is not zero. */
bool flagOf(const JsonValue& object, const char* name)
{
    const auto* v = member(object, name);
    if (v == nullptr)
        return false;
    if (v->type == JsonValue::Type::boolean)
        return v->boolean;
    if (v->type == JsonValue::Type::number)
        return v->number != 0.0;
    return false;
}

} // namespace

LinkClipList parseLinkClipList(const std::string& text, const std::function<bool(const std::string&)>& fileExists)
{
    LinkClipList list;
    JsonValue root;
    if (!voice::parseJson(text, root) || !root.isObject())
        return list;

    // Early returns from here on report unusable, which LinkClipPoll takes as final for this file
    // version, whereas it reads a notAnObject text again.
    list.status = LinkClipList::Status::unusable;
    const auto* tempoValue = member(root, "tempo");
    double tempo = 120.0;
    if (tempoValue != nullptr && !numberOf(root, "tempo", tempo))
        return list;
    list.tempo = tempo;
    const auto* clips = member(root, "clips");
    if (clips == nullptr || clips->type != JsonValue::Type::array || !std::isfinite(tempo) ||
        tempo < LinkClipLimits::minTempo || tempo > LinkClipLimits::maxTempo ||
        clips->items.size() > LinkClipLimits::maxClips)
        return list;
    list.status = LinkClipList::Status::usable;

    // At 120 bpm a beat lasts 0.5 s, so start 4 and end 8 become 2 s and 4 s; a marker of 1.5
    // becomes 0.75 s when warped and stays 1.5 s otherwise.
    const double secondsPerBeat = 60.0 / tempo;
    for (const auto& clip : clips->items)
    {
        if (flagOf(clip, "muted"))
            continue;
        const auto* pathValue = member(clip, "path");
        const std::string path = pathValue != nullptr && pathValue->type == JsonValue::Type::string ? pathValue->text
                                                                                                      : std::string();
        if (path.empty() || !fileExists(path))
        {
            ++list.missing;
            continue;
        }
        double start = 0.0, end = 0.0, marker = 0.0;
        // An absent number keeps 0, but one of the wrong type drops the clip.
        const bool numbers = (member(clip, "start") == nullptr || numberOf(clip, "start", start)) &&
                             (member(clip, "end") == nullptr || numberOf(clip, "end", end)) &&
                             (member(clip, "marker") == nullptr || numberOf(clip, "marker", marker));
        start *= secondsPerBeat;
        end *= secondsPerBeat;
        if (flagOf(clip, "warping"))
        {
            ++list.warped;
            marker *= secondsPerBeat;
        }
        // Tested before the clamps, since std::min would turn an infinite end into a plausible
        // 10,800 s.
        if (!numbers || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(marker) || marker < 0.0)
            continue;
        start = std::max(start, 0.0);
        end = std::min(end, LinkClipLimits::maxSeconds);
        // Also drops a clip without an end, and one that starts at or past 10,800 s.
        if (start < end)
            list.clips.push_back({ path, start, end, marker });
    }
    return list;
}
