/*
 * Holds the manifest functions to tables of literal input, with no server involved. nestsWithin
 * bounds the depth of raw text, so that it can be refused before a recursive parser sees it;
 * readRelease turns the parsed value into an UpdateRelease; refusalOf gives the reason not to
 * offer that release, or an empty string when it may be offered. compareVersions supplies the
 * order of versions. The rows about newer and older releases suppose a running version of 1.0.0,
 * so raising that version means going through them again.
 */
#include "updater/Manifest.h"

#include <gtest/gtest.h>

TEST(Manifest, CompareVersionsTable)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // Missing parts count as 0, and so does a part that does not begin with a digit. "v1.2"
    // against "0.2.1" therefore compares 0 with 0, 2 with 2, then 0 with 1, which gives -1. Digits
    // before other text still count: "3beta" is 3.
    const Case cases[] = {
        { "1.0.0", "1.0.0", 0 },     { "1.0", "1.0.0", 0 },    { "1.0.0.1", "1.0.0", 1 }, { "1.10", "1.9", 1 },
        { "1.9", "1.10", -1 },       { " 1.2.0 ", "1.2", 0 },  { "2", "1.99.99", 1 },     { "1.2.x", "1.2.0", 0 },
        { "1.2.3beta", "1.2.3", 0 }, { "", "0.0", 0 },         { "1.2.0", "", 1 },        { "-1.0", "0.0", 0 },
        { "v1.2", "0.2.1", -1 },     { "1.0.0", "1.0.1", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.a) + " vs " + c.b);
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected);
        // Swapped arguments must give the opposite sign, so each row tests both directions and
        // equal versions stay 0.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.expected);
    }
}

TEST(Manifest, ReadsTheReleaseAndKeepsOnlyNewerChangesWithItems)
{
    // Fields of the wrong type are converted rather than refused: the number 7 becomes "7" and the
    // size "123abc" becomes 123. Of the five changes, 1.0.0 falls out as not newer, 1.1.0 for its
    // empty list and 1.1.5 because its items are no list. That leaves 1.2.0 and 1.0.1, in the
    // manifest's order.
    const auto manifest = juce::JSON::parse(R"({
        "version": "1.2.0", "date": "2026-12-01", "notes": 7,
        "linux": { "url": "https://u.example/voriz/p.tar.gz", "sha256": "ABCDEF", "size": "123abc" },
        "changes": [
            { "version": "1.2.0", "date": "d2", "items": ["two", 3] },
            { "version": "1.0.0", "items": ["old"] },
            { "version": "1.1.0", "items": [] },
            { "version": "1.1.5", "items": "not a list" },
            { "version": "1.0.1", "items": ["one"] }
        ],
        "other": true })");
    const auto release = readRelease(manifest);
    EXPECT_EQ(release.version, "1.2.0");
    EXPECT_EQ(release.date, "2026-12-01");
    EXPECT_EQ(release.notes, "7");
    EXPECT_EQ(release.url, "https://u.example/voriz/p.tar.gz");
    EXPECT_EQ(release.sha256, "abcdef");
    EXPECT_EQ(release.size, 123);
    ASSERT_EQ(release.changes.size(), 2);
    EXPECT_EQ(release.changes[0].version, "1.2.0");
    EXPECT_EQ(release.changes[0].items, juce::StringArray({ "two", "3" }));
    EXPECT_EQ(release.changes[1].version, "1.0.1");
    EXPECT_TRUE(release.changes[1].date.isEmpty());

    // An object where the list of changes belongs counts as no changes, and absent fields stay
    // empty or 0.
    const auto bare = readRelease(juce::JSON::parse(R"({ "changes": {} })"));
    EXPECT_TRUE(bare.version.isEmpty());
    EXPECT_EQ(bare.size, 0);
    EXPECT_TRUE(bare.changes.isEmpty());
}

TEST(Manifest, OffersOnlyWellFormedNewerReleasesUnderTheServer)
{
    const juce::String base = "https://updates.example/sv/";
    // Two characters 32 times make the 64 hexadecimal digits of a SHA-256, so the rows with 63 and
    // 65 miss by one.
    const juce::String digest = juce::String::repeatedString("0a", 32);
    struct Case
    {
        const char* name;
        juce::String url;
        juce::String version;
        juce::String sha256;
        juce::String skipped;
        bool offered;
    };
    // The address must begin with the base exactly, case included, and go on after it. The base's
    // closing slash is what ends the host: "updates.example.evil" agrees up to "example" and
    // differs at the next character. Skipping 1.2.0 also silences 1.1.9, but not 1.2.1.
    const Case cases[] = {
        { "plain", base + "voriz/p-1.2.0.tar.gz", "1.2.0", digest, "", true },
        { "http", "http://updates.example/sv/voriz/p.tar.gz", "1.2.0", digest, "", false },
        { "base in other case", "https://Updates.example/sv/voriz/p.tar.gz", "1.2.0", digest, "", false },
        { "other host", "https://updates.example.evil/sv/p.tar.gz", "1.2.0", digest, "", false },
        { "dot segment", base + "voriz/../../p.tar.gz", "1.2.0", digest, "", false },
        { "escaped dot segment", base + "%2e%2e/p.tar.gz", "1.2.0", digest, "", false },
        { "query", base + "p.tar.gz?x=1", "1.2.0", digest, "", false },
        { "base alone", base, "1.2.0", digest, "", false },
        { "empty version", base + "p.tar.gz", "", digest, "", false },
        { "63 digits", base + "p.tar.gz", "1.2.0", digest.dropLastCharacters(1), "", false },
        { "65 digits", base + "p.tar.gz", "1.2.0", digest + "0", "", false },
        { "not hexadecimal", base + "p.tar.gz", "1.2.0", digest.replaceSection(0, 1, "g"), "", false },
        { "running version", base + "p.tar.gz", "1.0.0", digest, "", false },
        { "older", base + "p.tar.gz", "0.9", digest, "", false },
        { "skipped itself", base + "p.tar.gz", "1.2.0", digest, "1.2.0", false },
        { "below the skipped", base + "p.tar.gz", "1.1.9", digest, "1.2.0", false },
        { "above the skipped", base + "p.tar.gz", "1.2.1", digest, "1.2.0", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        UpdateRelease release;
        release.url = c.url;
        release.version = c.version;
        release.sha256 = c.sha256;
        EXPECT_EQ(refusalOf(release, base, c.skipped).isEmpty(), c.offered) << refusalOf(release, base, c.skipped);
    }

    UpdateRelease release;
    release.url = "https://updates.example/sv/p.tar.gz";
    release.version = "2.0";
    release.sha256 = digest;
    // The release itself is in order here, so the refusal has to come from the base. An empty
    // base, or one without its closing slash, would pass a plain test of how the address begins.
    for (const char* unusable : { "", "http://updates.example/sv/", "https://updates.example/sv", "https:///",
                                  "https://me@updates.example/sv/" })
        EXPECT_FALSE(refusalOf(release, unusable, "").isEmpty()) << unusable;
}

TEST(Manifest, NestingIsCountedOutsideStringsOfEitherQuote)
{
    const auto nested = [](int depth) {
        return juce::String::repeatedString("[", depth) + juce::String::repeatedString("]", depth);
    };
    struct Case
    {
        const char* name;
        juce::String text;
        bool within; // at most 3 levels
    };
    // Depth is the number of brackets open at once, not their total: "[[]][]" reaches 2. In the
    // row with the escaped backslash the string ends at its second quote, so the three brackets
    // after it add to the outer one and make 4.
    const Case cases[] = {
        { "flat object", R"({"version":"1.2.0","linux":{"url":"x"}})", true },
        { "three levels", nested(3), true },
        { "four levels", nested(4), false },
        { "objects and arrays mixed", R"({"a":[{"b":[]}]})", false },
        { "closed levels do not add up", "[[]][[]][[[]]]", true },
        { "brackets in a string", R"(["[[[[{{{{"])", true },
        { "an escaped quote keeps the string open", R"(["\"[[[["])", true },
        { "an escaped backslash ends before the quote", R"(["\\",[[[]]]])", false },
        { "stray closers do not go below zero", "]]]][[[", true },
        { "cut inside a string", R"(["[[[[)", true },
        { "sixty thousand levels", nested(60000), false },
        // The parser reads strings in single quotes as well, to the same quote.
        { "brackets in a single-quoted string", R"(['[[[[{{{{'])", true },
        { "a double quote in a single-quoted string opens nothing", "['\"'," + nested(4), false },
        { "a single quote in a double-quoted string opens nothing", R"(["'",[[[[]]]]])", false },
        { "an escaped single quote keeps the string open", R"(['\'[[[['])", true },
        { "sixty thousand levels after a single-quoted quote", "['\"'," + juce::String::repeatedString("[", 60000),
          false },
    };
    for (const auto& c : cases)
    {
        // Keeps the bytes alive during the call, which takes a pointer and a length.
        const auto utf8 = c.text.toStdString();
        EXPECT_EQ(nestsWithin(utf8.data(), utf8.size(), 3), c.within) << c.name;
    }
}
