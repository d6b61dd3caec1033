/*
 * Checks the binary reader against the writer's output and against hand-made bytes that are cut
 * short, malformed or carry false counts. The reader reports no errors: a bad item comes back as
 * zero, empty or null, and the position shows how much was consumed. That is why the tests compare
 * the position as well as the value, since a wrong one would shift whatever is read next.
 */
#include "project/ByteReader.h"
#include "project/ByteWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

TEST(ByteReader, WriterItemsReadBack)
{
    // Run twice, so that the measuring pass and the writing pass see exactly the same items in the
    // same order.
    const auto writeItems = [](ByteWriter& w) {
        w.writeByte(7);
        w.writeFlag(true);
        w.writeInt32(-2);
        w.writeInt64(-3);
        w.writeFloat32(1.5f);
        w.writeFloat64(-0.1);
        w.writeString(std::string("ab\0cd", 5)); // a NUL inside cuts the text there
        w.writeString(juce::String::fromUTF8("\xC3\xBC"));
        w.writeFloatList(std::vector<double> { 0.5, 2.0 });
    };
    // A writer without a block only counts, which gives the size the block must have before the
    // real pass.
    ByteWriter counter;
    writeItems(counter);
    juce::MemoryBlock block(counter.size());
    ByteWriter w(block);
    writeItems(w);
    EXPECT_EQ(w.size(), counter.size());
    // Each text takes its bytes and a closing NUL, so "ab" and the two-byte letter are 3 each. The
    // list is a 4-byte count and two 4-byte floats, 12 in all, though it was given as doubles.
    ASSERT_EQ(block.getSize(), 1u + 1 + 4 + 8 + 4 + 8 + 3 + 3 + 12);

    ByteReader r(block.getData(), block.getSize());
    EXPECT_EQ(r.readByte(), 7);
    EXPECT_TRUE(r.readFlag());
    EXPECT_EQ(r.readInt32(), -2);
    EXPECT_EQ(r.readInt64(), -3);
    EXPECT_EQ(r.readFloat32(), 1.5f);
    EXPECT_EQ(r.readFloat64(), -0.1);
    EXPECT_EQ(r.readString(), "ab");
    EXPECT_EQ(r.readString(), juce::String::fromUTF8("\xC3\xBC"));
    EXPECT_EQ(r.readFloatList(), (std::vector<float> { 0.5f, 2.0f }));
    EXPECT_FALSE(r.dataRemains());
    // Reading on past the end gives 0.
    EXPECT_EQ(r.readByte(), 0);
}

TEST(ByteReader, ValuesCutShortReadZeroAndConsumeWhatWasThere)
{
    // Three bytes are one too few for the smallest kind. They are not zero, so a value pieced
    // together from them would show.
    const uint8_t bytes[] = { 1, 2, 3 };
    for (int kind = 0; kind < 4; ++kind)
    {
        SCOPED_TRACE(kind);
        ByteReader r(bytes, sizeof bytes);
        double value = kind == 0   ? r.readInt32()
                       : kind == 1 ? r.readInt64()
                       : kind == 2 ? r.readFloat32()
                                   : r.readFloat64();
        EXPECT_EQ(value, 0.0);
        EXPECT_EQ(r.position(), 3u);
    }
}

TEST(ByteReader, Strings)
{
    // Texts holding a NUL need the explicit length, as a plain literal would end there. One bad
    // sequence empties the whole text, even the valid "a" before a cut lead byte, yet the position
    // still moves past the text and its NUL. The overlong letter is "A" (U+0041) spread over three
    // bytes, and the surrogate is U+D800.
    const struct
    {
        const char* what;
        std::string bytes;
        juce::String first;
        size_t after;
    } cases[] = {
        { "ends at the NUL", std::string("ab\0cd", 5), "ab", 3 },
        { "ends at the end of the data", "abc", "abc", 3 },
        { "empty text", std::string("\0x", 2), "", 1 },
        { "invalid UTF-8 reads empty but is consumed", std::string("\xC3\x28z\0y", 5), "", 4 },
        { "a lead byte cut by the end", "a\xE2\x82", "", 3 },
        { "four-byte form", "\xF0\x9F\x8E\xB5", juce::String::fromUTF8("\xF0\x9F\x8E\xB5"), 4 },
        { "overlong NUL", "\xC0\x80", "", 2 },
        { "overlong letter", "\xE0\x81\x81", "", 3 },
        { "surrogate", "\xED\xA0\x80", "", 3 },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", "", 4 },
        { "a lone continuation byte", "\x84", "", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ByteReader r(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(r.readString(), c.first);
        EXPECT_EQ(r.position(), c.after);
    }

    // A text longer than the limit stops there and leaves the rest.
    std::string longText(ByteReader::maxStringBytes + 3, 'a');
    ByteReader r(longText.data(), longText.size());
    EXPECT_EQ(static_cast<size_t>(r.readString().length()), ByteReader::maxStringBytes);
    EXPECT_EQ(r.remaining(), 3u);
}

TEST(ByteReader, FloatListCountsAreTestedBeforeAnythingIsRead)
{
    // A refused count still uses up its own 4 bytes, while the values behind it stay unread. A
    // whole list of 3 ends at 4 + 3 * 4 = 16.
    const struct
    {
        const char* what;
        uint32_t count;
        size_t valuesThere;
        size_t expected;
        size_t positionAfter;
    } cases[] = {
        { "whole list", 3, 3, 3, 16 },
        { "more than remains", 4, 3, 0, 4 },
        { "above the limit", 0x10000001u, 3, 0, 4 },
        { "negative as a signed count", 0xFFFFFFFFu, 3, 0, 4 },
        { "empty", 0, 3, 0, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(4 + 4 * c.valuesThere, 0);
        // The count is stored lowest byte first.
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(c.count >> (8 * i));
        ByteReader r(bytes.data(), bytes.size());
        EXPECT_EQ(r.readFloatList().size(), c.expected);
        EXPECT_EQ(r.position(), c.positionAfter);
    }
}

TEST(ByteReader, TakeRefusesMoreThanRemains)
{
    const uint8_t bytes[] = { 1, 2, 3, 4 };
    ByteReader r(bytes, sizeof bytes);
    // A refused take leaves the position alone, so the 4 bytes can still be had afterwards, as a
    // pointer into the caller's buffer and not a copy.
    EXPECT_EQ(r.take(5), nullptr);
    EXPECT_EQ(r.position(), 0u);
    EXPECT_EQ(r.take(4), bytes);
    EXPECT_FALSE(r.dataRemains());
    // Null data counts as empty whatever size is given with it.
    ByteReader none(nullptr, 10);
    EXPECT_EQ(none.size(), 0u);
}
