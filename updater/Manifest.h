#pragma once

// The release manifest and the rules the updater applies to it, as plain
// functions of values: reading a parsed manifest into a release, comparing
// versions, whether a release may be offered,.
//
// The manifest comes from the network, so nothing in it is trusted: every
// field is read as JSON values convert (a missing key is empty text, 0 or an
// empty list), and a release is offered only when its package lies under the
// configured update server and its digest and version are well formed.
//
// Threads: [[ any_thread ]] throughout (no state).

#include <juce_core/juce_core.h>

/** One version's list of changes in the manifest's "changes". */
struct UpdateChange
{
    juce::String version;
    juce::String date;
    juce::StringArray items; // one line of text each
};

/** A release as the manifest describes it. */
struct UpdateRelease
{
    juce::String version;
    juce::String date;
    juce::String notes;
    juce::String url;     // the package
    juce::String sha256;  // lower-cased
    juce::int64 size = 0; // bytes; 0: not given
    juce::Array<UpdateChange> changes;
};

/** The version of this build; every comparison is made against it. */
inline constexpr const char* runningVersion = "1.0.0";

/** The manifest's place under the update server's base address. */
inline constexpr const char* manifestPath = "voriz/latest.json";

/** The object of the manifest that describes this platform's package. */
inline constexpr const char* packageKey = "linux";

/** -1, 0 or 1 as a is below, equal to or above b: dot-separated numbers
    compared position by position, a missing or non-numeric part counting as
    0 (1.0 equals 1.0.0, 1.10 is above 1.9). */
int compareVersions(const juce::String& a, const juce::String& b);

/** The deepest nesting of arrays and objects a manifest may have before it
    is parsed: a real one nests four levels, and the JSON parser recurses once
    per level, so a manifest of tens of thousands of brackets (well under its
    byte limit) would overflow the updater thread's stack. */
inline constexpr int maxManifestNesting = 32;

/** Whether the JSON text's arrays and objects nest no deeper than
    `maxDepth` (brackets inside strings do not count; a string opens with
    either quote, as JUCE's parser reads it). Reads the bytes once, without
    parsing them. */
bool nestsWithin(const char* text, size_t size, int maxDepth) noexcept;

/** The release a parsed manifest object describes. Change entries not above
    the running version, and entries without items, are dropped. */
UpdateRelease readRelease(const juce::var& manifest);

/** Whether `base` can serve as the update server's base address: an https
    address with a host, ending in "/". */
bool isUsableBase(const juce::String& base);

/** Whether `url` lies under `base`: it begins with it byte for byte and the
    rest is a plain path (letters, digits, "-._~/+", no empty or dot
    segment), so that neither a dot segment nor an escape leads the request
    out of the server's folder. */
bool isUnderBase(const juce::String& url, const juce::String& base);

/** Why `release` is not offered, or empty when it is: its package must lie
    under `base`, its version must be set and above the running version and
    above `skipped` (the skipped version; empty skips nothing), and its digest
    must have 64 hexadecimal digits. */
juce::String refusalOf(const UpdateRelease& release, const juce::String& base, const juce::String& skipped);
