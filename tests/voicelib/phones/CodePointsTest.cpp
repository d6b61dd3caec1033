/*
 * Checks the conversion between UTF-8 and code points, and the lower-casing done on code points.
 * Decoding is held to exact results for malformed bytes too, so bad text yields a defined string
 * instead of an error. Encoding is checked by a round trip on valid text.
 */
#include "voicelib/phones/CodePoints.h"

#include <gtest/gtest.h>

namespace
{

TEST(CodePoints, DecodesLenientlyAndEncodesBack)
{
    // The cut-off bytes E4 BD give (0x4 << 6) | 0x3D = 0x13D. For C3 followed by '(', the result
    // is (0x3 << 6) | 0x28 = 0xE8, so the bracket is used up as a continuation byte. Literals are
    // split after some escapes because a following a or b would be read as another hex digit.
    const struct
    {
        const char* name;
        std::string utf8;
        std::u32string points;
    } cases[] = {
        { "one to four bytes", "a\xc3\xa9\xe4\xbd\xa0\xf0\x9f\x8e\xb5", U"a\u00e9\u4f60\U0001f3b5" },
        { "stray continuation bytes are skipped",
          "\x80"
          "a\xbf",
          U"a" },
        { "bytes 0xF8 and above are skipped",
          "\xf8"
          "b\xff",
          U"b" },
        { "a sequence cut off by the end uses the bytes present", "x\xe4\xbd", U"x\u013d" },
        { "following bytes are not checked", "\xc3(", U"\u00e8" },
        { "empty", "", U"" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice::toCodePoints(c.utf8), c.points);
    }
    // Only well-formed text can come back unchanged, as skipped bytes leave no trace in the code
    // points.
    const std::string valid = "a\xc3\xa9\xe4\xbd\xa0\xf0\x9f\x8e\xb5";
    EXPECT_EQ(voice::toUtf8(voice::toCodePoints(valid)), valid);
}

TEST(CodePoints, LowersLatinGreekAndCyrillic)
{
    // The distance to the lower case varies by block: 0x20 for À, 1 for Ā, 0x50 for Ѐ, and Ÿ goes
    // down to 0xFF. Between 0x139 and 0x148 the capitals are odd, while around 0x100 and 0x150
    // they are even.
    const struct
    {
        char32_t upper;
        char32_t lower;
    } cases[] = {
        { U'A', U'a' },     { U'Z', U'z' },   { U'a', U'a' },   { U'[', U'[' },
        { 0xc0, 0xe0 },     { 0xde, 0xfe },   { 0xd7, 0xd7 },   { 0xdf, 0xdf },   // À..Þ but not × or ß
        { 0x178, 0xff },                                                          // Ÿ
        { 0x100, 0x101 },   { 0x101, 0x101 }, { 0x150, 0x151 }, { 0x176, 0x177 }, // Ā, ā, Ő, Ŷ
        { 0x139, 0x13a },   { 0x13a, 0x13a }, { 0x147, 0x148 }, { 0x17d, 0x17e }, // Ĺ, ĺ, Ň, Ž
        { 0x138, 0x138 },   { 0x149, 0x149 },                                     // ĸ, ŉ have no pair
        { 0x391, 0x3b1 },   { 0x3a9, 0x3c9 }, { 0x3a2, 0x3a2 },                   // Α, Ω, unassigned
        { 0x410, 0x430 },   { 0x42f, 0x44f }, { 0x400, 0x450 }, { 0x40f, 0x45f }, // А, Я, Ѐ, Џ
        { 0x4e00, 0x4e00 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(c.upper));
        EXPECT_EQ(voice::lowerCodePoints(std::u32string(1, c.upper)), std::u32string(1, c.lower));
    }
}

} // namespace
