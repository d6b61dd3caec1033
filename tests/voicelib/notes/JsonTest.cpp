#include "voicelib/notes/Json.h"

#include <gtest/gtest.h>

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
        SCOPED_TRACE(c.text.substr(0, 60));
        voice::JsonValue v;
        EXPECT_EQ(voice::parseJson(c.text, v), c.ok);
    }
}

TEST(Json, ValuesAndKeySearch)
{
    voice::JsonValue v;
    ASSERT_TRUE(
        voice::parseJson(R"({"outer": {"x": 1, "inner": {"k": "é😀", "x": 2}}, "list": [{"y": 3}], "x": 4})", v));
    // The first member of that name in document order, at any depth.
    ASSERT_NE(voice::findJsonNumber(v, "x"), nullptr);
    EXPECT_EQ(voice::findJsonNumber(v, "x")->number, 1.0);
    EXPECT_EQ(voice::findJsonNumber(*voice::findJsonObject(v, "inner"), "x")->number, 2.0);
    EXPECT_EQ(voice::findJsonNumber(v, "y")->number, 3.0);
    EXPECT_EQ(voice::findJsonKey(v, "k")->text, "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(voice::findJsonObject(v, "x"), nullptr); // a number, not an object
    EXPECT_EQ(voice::findJsonNumber(v, "inner"), nullptr);
    EXPECT_EQ(voice::findJsonKey(v, "missing"), nullptr);
}

// A number is read only when a double holds it: one beyond its range or below
// its smallest step, however it is written, makes the text unreadable rather
// than reading as an infinity or a zero that a range check would then judge.
TEST(Json, NumbersADoubleCannotHoldAreRefused)
{
    const std::string zeros(400, '0');
    const struct
    {
        std::string text;
        bool ok;
        double value;
    } cases[] = {
        { "1e999", false, 0 },
        { "-1e999", false, 0 },
        { "1" + zeros + "e-1", false, 0 }, // 1e399 written long, with a negative exponent
        { "0." + zeros + "1", false, 0 },  // 1e-401 written long
        { "0." + zeros + "1e-5", false, 0 },
        { "2e-324", false, 0 },                 // below half the smallest subnormal
        { "1.7976931348623159e308", false, 0 }, // rounds beyond the largest double
        { "1.7976931348623157e308", true, 1.7976931348623157e308 },
        { "5e-324", true, 5e-324 },              // the smallest subnormal
        { "0." + zeros + "1e310", true, 1e-91 }, // long, but in range
        { "1" + zeros + "e-390", true, 1e10 },
        { "0e99999999999", true, 0 }, // zero stays zero whatever its exponent
        { "-0.0e-99999", true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 30) + "... (" + std::to_string(c.text.size()) + " characters)");
        voice::JsonValue v;
        ASSERT_EQ(voice::parseJson("{\"n\": " + c.text + "}", v), c.ok);
        if (c.ok)
        {
            EXPECT_DOUBLE_EQ(voice::findJsonNumber(v, "n")->number, c.value);
        }
    }
}

TEST(Json, ReadsFiles)
{
    voice::JsonValue v;
    EXPECT_FALSE(voice::readJsonFile(::testing::TempDir() + "no-such.json", v));
}

} // namespace
