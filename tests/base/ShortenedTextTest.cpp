/*
 * Checks both forms of shortenedText: one cuts a text to a number of characters, the other also to
 * a width reported by the caller's measure. Each table case pairs an input with the exact text
 * expected, ellipsis included. A very long text then checks what short ones can't show: where the
 * cut falls, and how much of the text gets measured.
 */
#include "base/ShortenedText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const juce::String ellipsis = juce::String::charToString(0x2026);

TEST(ShortenedText, KeepsTheStartAndTheEndWithinTheBudget)
{
    const auto e = ellipsis;
    const auto accents = juce::String::repeatedString(juce::String::charToString(0xe9), 12); // 24 bytes, 12 letters
    struct Case
    {
        const char* name;
        juce::String text;
        int maxChars;
        juce::String shown;
    };
    // The ellipsis counts against the budget: 10 leaves nine letters, 3 before it and 6 after. At
    // 16 the 15 left split into 5 and 10, just enough for "/Verse.wav".
    const Case cases[] = {
        { "shorter than the budget", "Verse.wav", 80, "Verse.wav" },
        { "as long as the budget", "abcdefghij", 10, "abcdefghij" },
        { "one past it: a third before, the rest after", "abcdefghijk", 10, "abc" + e + "fghijk" },
        { "a path keeps its file's name", "/home/me/takes/a/b/c/Verse.wav", 16, "/home" + e + "/Verse.wav" },
        { "letters, not bytes", accents, 7, accents.substring(0, 2) + e + accents.substring(0, 4) },
        { "a budget of one: the ellipsis", "abc", 1, e },
        { "no budget: nothing", "abc", 0, "" },
        { "a budget below none", "abc", -3, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto shown = shortenedText(c.text, c.maxChars);
        EXPECT_EQ(shown, c.shown);
        // A negative budget gives an empty text, so the bound stops at 0.
        EXPECT_LE(shown.length(), std::max(c.maxChars, 0));
    }

    // A text of 16 MiB, as long as a session's path may be.
    std::string huge = "/take " + std::string(16777216 - 14, 'a') + " end.wav";
    const auto shown = shortenedText(juce::String::fromUTF8(huge.data(), static_cast<int>(huge.size())), 160);
    EXPECT_EQ(shown.length(), 160);
    EXPECT_TRUE(shown.startsWith("/take aaa"));
    EXPECT_TRUE(shown.endsWith("aaa end.wav"));
    // 159 letters are left beside the ellipsis: 53 before it, at indices 0 to 52, and 106 after.
    EXPECT_EQ(shown.indexOf(ellipsis), 53);
}

TEST(ShortenedText, FitsAMeasureWithTheLongestCutThatFits)
{
    // Every letter 7 px wide, the ellipsis 10.
    int longestMeasured = 0;
    const auto measure = [&](const juce::String& t) {
        longestMeasured = std::max(longestMeasured, t.length());
        float w = 0.0f;
        for (auto p = t.getCharPointer(); !p.isEmpty(); ++p)
            w += *p == 0x2026 ? 10.0f : 7.0f;
        return w;
    };
    struct Case
    {
        const char* name;
        juce::String text;
        float budget;
        juce::String shown;
    };
    // The budget is inclusive: "Verse" is 5 x 7 = 35 and fits. "Verses" is 42; three letters and
    // the ellipsis make 31, and a fourth letter would make 38.
    const Case cases[] = {
        { "fits whole", "Verse", 35.0f, "Verse" },
        { "one letter too wide", "Verses", 35.0f, "V" + ellipsis + "es" },
        { "room for the ellipsis alone", "Verses", 10.0f, ellipsis },
        { "not even the ellipsis", "Verses", 9.0f, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortenedText(c.text, 80, c.budget, measure), c.shown);
    }

    // A long text is measured at most `maxChars` long.
    longestMeasured = 0;
    const auto shown = shortenedText(juce::String::repeatedString("a", 1000000), 80, 200.0f, measure);
    EXPECT_LE(longestMeasured, 80);
    EXPECT_LE(measure(shown), 200.0f);
    // 27 letters and the ellipsis make 199 px; with less than a letter's width to spare, no longer
    // cut would fit.
    EXPECT_GT(measure(shown), 200.0f - 7.0f);
}
} // namespace
