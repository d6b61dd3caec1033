#include "project/Md5.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
std::string hex(const std::array<uint8_t, 16>& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (const uint8_t b : digest)
    {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string md5Of(const std::string& text)
{
    Md5 sum;
    sum.add(text.data(), text.size());
    return hex(sum.finish());
}

// The test suite of RFC 1321 (its appendix A.5).
TEST(Md5, GivesTheReferenceDigests)
{
    struct Case
    {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(md5Of(c.text), c.digest);
    }
}

// Lengths at the edges of a 64-byte block (where the padding needs a second
// block from 56 on) and of the chunks a caller hands over, given whole and
// in uneven pieces that start and end inside blocks.
TEST(Md5, AgreesWithJuceAtBlockAndPieceEdges)
{
    constexpr size_t chunk = 3 * 2 * (1 << 14); // a stereo chunk of packed 24-bit samples
    std::mt19937 random(61);
    std::vector<uint8_t> bytes(2 * chunk + 1);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    const size_t lengths[] = { 0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, chunk - 1, chunk, chunk + 1, 2 * chunk + 1 };
    for (const size_t length : lengths)
    {
        SCOPED_TRACE(length);
        const juce::MD5 reference(bytes.data(), length);
        std::array<uint8_t, 16> expected {};
        std::memcpy(expected.data(), reference.getRawChecksumData().getData(), 16);

        Md5 whole;
        whole.add(bytes.data(), length);
        EXPECT_EQ(hex(whole.finish()), hex(expected));

        Md5 pieces;
        for (size_t at = 0, piece = 1; at < length; piece = piece * 7 % 97 + 1)
        {
            const size_t n = std::min(piece, length - at);
            pieces.add(bytes.data() + at, n);
            at += n;
        }
        EXPECT_EQ(hex(pieces.finish()), hex(expected));
    }
}
} // namespace
