/*
 * Runs the JSON reader on a table of texts that must parse or be refused, then looks up members in
 * a parsed value, then tries a file that does not exist. The lookups share one parsed document
 * whose repeated and nested names make the search order visible.
 */
#include "voicelib/notes/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

TEST(Json, AcceptsOnlyWellFormedText)
{
    struct Case
    {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        { R"({"a": [1, -2.5e3, true, false, null, "x\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"]})", true },
        { " \n\t{}\r\n ", true },
        { "0", true },
        { "", false },
        { "{} {}", false },
        { R"({"a": 1,})", false },
        { "[1, 2,]", false },
        { R"({"a" 1})", false },
        { R"({a: 1})", false },
        { "{\"a\": \"tab\there\"}", false }, // raw control character in a string
        { R"({"a": "\x41"})", false },
        { R"({"a": "\ud83d"})", false }, // lone surrogate
        { "01", false },
        { "1.", false },
        { ".5", false },
        { "+1", false },
        { "1e", false },
        { "NaN", false },
        { "tru", false },
        { R"({"a": 1} // comment)", false },
        { std::string(64, '[') + std::string(64, ']'), true },
        { std::string(100000, '['), false }, // nesting is bounded, not a stack overflow
    };
    for (const auto& c : cases)
    {
        // Only the first 60 characters go into the trace, so a failure on the 100000-bracket case
        // does not print the whole text.
        SCOPED_TRACE(c.text.substr(0, 60));
        voice::JsonValue v;
        EXPECT_EQ(voice::parseJson(c.text, v), c.ok);
    }
}

TEST(Json, ValuesAndKeySearch)
{
    voice::JsonValue v;
    ASSERT_TRUE(voice::parseJson(
        R"({"outer": {"x": 1, "inner": {"k": "é😀", "x": 2}}, "list": [{"y": 3}], "x": 4, "big": 1e999})", v));
    // The first member of that name in document order, at any depth.
    ASSERT_NE(voice::findJsonNumber(v, "x"), nullptr);
    EXPECT_EQ(voice::findJsonNumber(v, "x")->number, 1.0);
    // Searching from the inner object leaves the outer x of 1 out of reach, so its own member, 2,
    // is found.
    EXPECT_EQ(voice::findJsonNumber(*voice::findJsonObject(v, "inner"), "x")->number, 2.0);
    EXPECT_EQ(voice::findJsonNumber(v, "y")->number, 3.0);
    EXPECT_EQ(voice::findJsonKey(v, "k")->text, "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(voice::findJsonObject(v, "x"), nullptr); // a number, not an object
    EXPECT_EQ(voice::findJsonNumber(v, "inner"), nullptr);
    EXPECT_EQ(voice::findJsonKey(v, "missing"), nullptr);
    // 1e999 is beyond the range of a double; the reader must accept it as infinity and not refuse
    // the text.
    EXPECT_TRUE(std::isinf(voice::findJsonNumber(v, "big")->number));
}

TEST(Json, ReadsFiles)
{
    voice::JsonValue v;
    EXPECT_FALSE(voice::readJsonFile(::testing::TempDir() + "no-such.json", v));
}

} // namespace
