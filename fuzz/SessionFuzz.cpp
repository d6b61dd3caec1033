// The session file reader. A session comes from outside (another machine, an
// older version, a file cut in copying), and nothing it holds may be lost by
// opening and saving it again: whatever the reader found, written back as held
// tracks, must read back the same.

#include "fuzz/FuzzTargets.h"

#include "project/SessionFile.h"

#include <cstring>

namespace svfuzz
{
namespace
{

std::string differs(const SessionTrack& a, const SessionTrack& b, size_t i)
{
    const auto where = " of record " + std::to_string(i);
    if (a.path != b.path)
        return "the path" + where;
    const auto& p = a.pathBytes;
    const auto& q = b.pathBytes;
    if (p.getSize() != q.getSize() || (p.getSize() > 0 && std::memcmp(p.getData(), q.getData(), p.getSize()) != 0))
        return "the path's bytes" + where;
    const auto& x = a.state;
    const auto& y = b.state;
    if (x.getSize() != y.getSize() || (x.getSize() > 0 && std::memcmp(x.getData(), y.getData(), x.getSize()) != 0))
        return "the state" + where;
    if (a.name != b.name)
        return "the name" + where;
    if (std::memcmp(&a.levelDb, &b.levelDb, sizeof(float)) != 0)
        return "the level" + where;
    if (a.quiet != b.quiet)
        return "the quiet flag" + where;
    if (a.cut != b.cut)
        return "being cut" + where;
    return {};
}

} // namespace

std::string sessionReader(const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in(data, size, false);
    const auto first = readSessionContents(in);
    if (!first.valid)
        return first.records.empty() ? std::string() : "records from a file that is not a session";
    for (size_t i = 0; i + 1 < first.records.size(); ++i)
        if (first.records[i].cut)
            return "a cut record before the last";
    openableTracks(first);

    juce::MemoryOutputStream out;
    writeSessionContents(out, {}, first.records);
    juce::MemoryInputStream back(out.getData(), out.getDataSize(), false);
    const auto again = readSessionContents(back);
    if (!again.valid || again.version != session::version)
        return "the written session does not read back";
    if (again.records.size() != first.records.size())
        return "written back with " + std::to_string(again.records.size()) + " records instead of " +
               std::to_string(first.records.size());
    for (size_t i = 0; i < first.records.size(); ++i)
        if (auto d = differs(first.records[i], again.records[i], i); !d.empty())
            return d + " changed when written back";
    return {};
}

} // namespace svfuzz
