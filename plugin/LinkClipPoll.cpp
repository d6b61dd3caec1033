/*
 * Decides on each poll whether the file holds a version not yet dealt with, and reads and parses
 * it just then. Storing the file's time in linkFileTime closes a version; leaving it unset makes
 * the next poll read again.
 */
#include "plugin/LinkClipPoll.h"

std::optional<LinkClipList> LinkClipPoll::poll(LinkFolder& folder, const std::string& name, double projectRate,
                                               const std::function<bool(const std::string&)>& fileExists)
{
    const auto entry = folder.status(name);
    if (entry.kind != LinkFolder::Kind::file)
        return std::nullopt;
    const int64_t t = entry.modifiedMs;
    if (t == linkFileTime)
        return std::nullopt;
    if (entry.size > LinkClipLimits::maxFileBytes)
    {
        linkFileTime = t;
        return std::nullopt;
    }

    // A file that vanished or changed kind since its status reads as an
    // empty text: a failed parse like any other.
    const auto text = folder.read(name, LinkClipLimits::maxFileBytes);
    auto list = parseLinkClipList(text.value_or(std::string()), fileExists);
    if (list.status == LinkClipList::Status::notAnObject)
    {
        // The counter stands at 4 on the fifth failed poll, which gives the version up.
        if (linkParseFailures == maxParseFailures - 1)
        {
            linkFileTime = t;
            linkParseFailures = 0;
        }
        else
            ++linkParseFailures;
        return std::nullopt;
    }
    linkParseFailures = 0;
    linkFileTime = t;
    // The time is already stored, so a list dropped here for a zero or NaN rate is not offered
    // again until linkFileTime is reset or the file's time changes.
    if (list.status != LinkClipList::Status::usable || !(projectRate > 0.0))
        return std::nullopt;
    return list;
}
