// The strict JSON reader behind the set-up files. A text it accepts holds only
// finite numbers (one a double cannot hold makes the text unreadable), and the
// key search works on whatever it built.

#include "fuzz/FuzzTargets.h"

#include "voicelib/notes/Json.h"

#include <cmath>

namespace svfuzz
{
namespace
{

std::string nonFinite(const voice::JsonValue& v)
{
    if (v.isNumber() && !std::isfinite(v.number))
        return "a number read as " + std::to_string(v.number);
    for (const auto& item : v.items)
        if (auto p = nonFinite(item); !p.empty())
            return p;
    for (const auto& member : v.members)
        if (auto p = nonFinite(member.value); !p.empty())
            return p;
    return {};
}

} // namespace

std::string json(const uint8_t* data, size_t size)
{
    voice::JsonValue root;
    if (!voice::parseJson(std::string(reinterpret_cast<const char*>(data), size), root))
        return {};
    if (auto p = nonFinite(root); !p.empty())
        return p;
    for (const char* key : { "decode", "adaptive", "gate", "split", "" })
        voice::findJsonKey(root, key);
    return {};
}

} // namespace svfuzz
