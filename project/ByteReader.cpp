/*
 * Reads numbers, texts and lists in little-endian order from a block of bytes, moving pos forward
 * as it goes. A read that runs out of data gives zero, an empty value or null and raises
 * shortfallCount, so a caller can read a whole record and look at the count afterwards. Lists go
 * through listCount, which checks the size before anything is allocated.
 */
#include "project/ByteReader.h"

#include <bit>
#include <cstring>

void ByteReader::shortOf(size_t needed) noexcept
{
    if (needed <= remaining())
        return;
    ++shortfallCount;
    // Without this flag the position stays where it is, and later reads carry on from there.
    if (stopAtShortfall)
        skipToEnd();
}

uint8_t ByteReader::readByte() noexcept
{
    if (pos < total)
        return begin[pos++];
    ++shortfallCount;
    return 0;
}

uint64_t ByteReader::readUnsigned(int bytes) noexcept
{
    // A number cut off by the end is not read in part: the rest of the data is given up, whatever
    // stopAtShortfall says.
    if (remaining() < static_cast<size_t>(bytes))
    {
        ++shortfallCount;
        skipToEnd();
        return 0;
    }
    uint64_t value = 0;
    // The lowest byte comes first, so 34 12 reads as 0x1234. More than 8 bytes would shift past
    // the width of the value.
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(begin[pos + static_cast<size_t>(i)]) << (8 * i);
    pos += static_cast<size_t>(bytes);
    return value;
}

float ByteReader::readFloat32() noexcept
{
    return std::bit_cast<float>(static_cast<uint32_t>(readUnsigned(4)));
}

double ByteReader::readFloat64() noexcept
{
    return std::bit_cast<double>(readUnsigned(8));
}

namespace
{
/** Well-formed UTF-8 as the standard defines it: no overlong forms, no
    surrogates, nothing above U+10FFFF, no NUL. JUCE's own test lets overlong
    forms through, which it then decodes to other bytes than it was given, so
    a text would change each time a state is saved again. */
bool wellFormedUtf8(const uint8_t* text, size_t length) noexcept
{
    size_t i = 0;
    while (i < length)
    {
        const uint8_t lead = text[i];
        if (lead < 0x80)
        {
            if (lead == 0)
                return false;
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t lowest = 0;
        uint32_t code = 0;
        if ((lead & 0xE0) == 0xC0)
        {
            extra = 1;
            lowest = 0x80;
            code = lead & 0x1Fu;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            extra = 2;
            lowest = 0x800;
            code = lead & 0x0Fu;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            extra = 3;
            lowest = 0x10000;
            code = lead & 0x07u;
        }
        else
        {
            return false;
        }
        // The lead byte needs `extra` more bytes after it; a sequence cut off by the end of the
        // text is refused before any byte beyond it is read.
        if (length - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const uint8_t next = text[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // `lowest` catches overlong forms: C0 AF decodes to 0x2F, which fits in one byte and so
        // lies below 0x80.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}
} // namespace

juce::String ByteReader::readString()
{
    const size_t available = std::min(remaining(), maxStringBytes);
    const uint8_t* start = begin + pos;
    const void* nul = std::memchr(start, 0, available);
    const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : available;
    // Moves past the text and its NUL before the text is judged, so a malformed one gives an empty
    // string while the next field is still read from the right place.
    pos += length + (nul != nullptr ? 1 : 0);
    // pos has already moved, so adding length restores the earlier remainder. A text stopped only
    // by maxStringBytes is not counted.
    if (nul == nullptr && available == remaining() + length)
        ++shortfallCount; // the text ran into the end of the data

    if (length == 0)
        return {};
    if (!wellFormedUtf8(start, length))
        return {};
    return juce::String::fromUTF8(reinterpret_cast<const char*>(start), static_cast<int>(length));
}

int64_t ByteReader::listCount() noexcept
{
    // Read as unsigned, a negative count becomes a huge one, which leaves a single bound to test.
    const auto count = static_cast<uint32_t>(readInt32());
    if (count > maxListValues)
        return -1;
    // Multiplied in 64 bits, since 2^30 values times 4 would wrap to 0 in 32.
    if (static_cast<uint64_t>(count) * 4 > remaining())
    {
        shortOf(static_cast<size_t>(count) * 4);
        return -1;
    }
    return count;
}

std::vector<float> ByteReader::readFloatList()
{
    const int64_t count = listCount();
    // An empty list and a refused one both come back empty.
    if (count <= 0)
        return {};
    std::vector<float> values(static_cast<size_t>(count));
    const uint8_t* bytes = begin + pos;
    if constexpr (std::endian::native == std::endian::little)
    {
        std::memcpy(values.data(), bytes, values.size() * 4);
    }
    else
    {
        for (size_t i = 0; i < values.size(); ++i)
        {
            uint32_t bits = 0;
            for (int b = 0; b < 4; ++b)
                bits |= static_cast<uint32_t>(bytes[4 * i + static_cast<size_t>(b)]) << (8 * b);
            values[i] = std::bit_cast<float>(bits);
        }
    }
    pos += values.size() * 4;
    return values;
}

std::vector<double> ByteReader::readFloatListAsDoubles()
{
    const int64_t count = listCount();
    if (count <= 0)
        return {};
    std::vector<double> values(static_cast<size_t>(count));
    // listCount has made sure of four bytes per value, so these reads cannot fall short.
    for (double& v : values)
        v = static_cast<double>(readFloat32());
    return values;
}

const uint8_t* ByteReader::take(size_t n) noexcept
{
    if (n > remaining())
    {
        shortOf(n);
        return nullptr;
    }
    // Points into the reader's own data, not a copy, so it lasts only as long as that data.
    const uint8_t* at = begin + pos;
    pos += n;
    return at;
}
