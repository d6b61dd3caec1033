#include "updater/Manifest.h"

namespace
{
juce::int64 leadingInteger(const juce::String& text)
{
    // getLargeIntValue reads a leading sign and digits and stops at the first
    // other character, so "12abc" is 12 and "abc" is 0.
    return text.trim().getLargeIntValue();
}

juce::String textOf(const juce::var& value)
{
    return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
}

juce::int64 sizeOf(const juce::var& value)
{
    if (value.isString())
        return leadingInteger(value.toString());
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return static_cast<juce::int64>(value);
    return 0;
}

UpdateChange readChange(const juce::var& entry)
{
    UpdateChange change;
    change.version = textOf(entry["version"]);
    change.date = textOf(entry["date"]);
    if (const auto* items = entry["items"].getArray())
        for (const auto& item : *items)
            change.items.add(textOf(item));
    return change;
}

bool isHexDigits(const juce::String& text, int count)
{
    return text.length() == count && text.containsOnly("0123456789abcdef");
}
} // namespace

int compareVersions(const juce::String& a, const juce::String& b)
{
    juce::StringArray partsA, partsB;
    partsA.addTokens(a.trim(), ".", "");
    partsB.addTokens(b.trim(), ".", "");
    const int count = std::max(partsA.size(), partsB.size());
    for (int i = 0; i < count; ++i)
    {
        // A part that does not begin with a digit counts as 0 (a sign too:
        // versions have no negative parts).
        auto valueAt = [](const juce::StringArray& parts, int index) -> juce::int64 {
            if (index >= parts.size())
                return 0;
            const auto& part = parts[index];
            return juce::CharacterFunctions::isDigit(part[0]) ? part.getLargeIntValue() : 0;
        };
        const auto va = valueAt(partsA, i);
        const auto vb = valueAt(partsB, i);
        if (va != vb)
            return va < vb ? -1 : 1;
    }
    return 0;
}

UpdateRelease readRelease(const juce::var& manifest)
{
    UpdateRelease release;
    release.version = textOf(manifest["version"]);
    release.date = textOf(manifest["date"]);
    release.notes = textOf(manifest["notes"]);
    const auto& package = manifest[packageKey];
    release.url = textOf(package["url"]);
    release.sha256 = textOf(package["sha256"]).toLowerCase();
    release.size = sizeOf(package["size"]);
    if (const auto* changes = manifest["changes"].getArray())
        for (const auto& entry : *changes)
        {
            auto change = readChange(entry);
            if (compareVersions(change.version, runningVersion) == 1 && !change.items.isEmpty())
                release.changes.add(std::move(change));
        }
    return release;
}

bool isUsableBase(const juce::String& base)
{
    if (!base.startsWith("https://") || !base.endsWith("/"))
        return false;
    const auto host = base.fromFirstOccurrenceOf("https://", false, false).upToFirstOccurrenceOf("/", false, false);
    // No user part: "https://good@evil/" names the host "evil".
    return host.isNotEmpty() && !host.containsAnyOf("@\\?#");
}

bool isUnderBase(const juce::String& url, const juce::String& base)
{
    if (!isUsableBase(base) || !url.startsWith(base))
        return false;
    const auto rest = url.substring(base.length());
    if (rest.isEmpty() || !rest.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/+"))
        return false;
    juce::StringArray segments;
    segments.addTokens(rest, "/", "");
    for (const auto& segment : segments)
        if (segment.isEmpty() || segment == "." || segment == "..")
            return false;
    return true;
}

juce::String refusalOf(const UpdateRelease& release, const juce::String& base, const juce::String& skipped)
{
    if (!isUnderBase(release.url, base))
        return "the package address is not under the update server: " + release.url;
    if (release.version.isEmpty())
        return "the manifest names no version";
    if (!isHexDigits(release.sha256, 64))
        return "the package digest is not 64 hexadecimal digits";
    if (compareVersions(release.version, runningVersion) != 1)
        return "version " + release.version + " is not newer than " + runningVersion;
    if (compareVersions(release.version, skipped) != 1)
        return "version " + release.version + " was skipped (" + skipped + ")";
    return {};
}

bool nestsWithin(const char* text, size_t size, int maxDepth) noexcept
{
    // Read as JUCE's parser reads: a string opens with either quote and ends
    // only at the same quote, a backslash takes the character after it.
    // Wherever the two part ways (a quote where no value may stand, a
    // bracket where a name is due), the parser stops with an error, so up
    // to that point this depth is never below the parser's.
    int depth = 0;
    char quote = 0; // the quote of the string being read; 0 outside strings
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (quote != 0)
        {
            if (c == '\\')
                ++i; // the escaped character, whatever it is
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}
