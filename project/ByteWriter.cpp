#include "project/ByteWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>

void ByteWriter::reserve(size_t n)
{
    if (used + n > block.getSize())
        block.setSize(used + n);
}

uint8_t* ByteWriter::grow(size_t n)
{
    if (used + n > block.getSize())
        block.setSize(std::max(used + n, 2 * block.getSize() + 256));
    uint8_t* at = static_cast<uint8_t*>(block.getData()) + used;
    used += n;
    return at;
}

uint32_t ByteWriter::floatBits(float value) noexcept
{
    return std::bit_cast<uint32_t>(value);
}

void ByteWriter::writeFloat32(float value)
{
    writeUnsigned(floatBits(value), 4);
}

void ByteWriter::writeFloat64(double value)
{
    writeUnsigned(std::bit_cast<uint64_t>(value), 8);
}

void ByteWriter::writeString(std::string_view utf8)
{
    // A text holds no NUL: one inside would end it early for a reader, so the
    // text is cut there rather than written past it.
    const size_t length = std::min(utf8.size(), utf8.find('\0'));
    writeBytes(utf8.data(), length);
    writeByte(0);
}

void ByteWriter::writeString(const juce::String& text)
{
    writeString(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

void ByteWriter::writeBytes(const void* data, size_t size)
{
    if (size > 0)
        std::memcpy(grow(size), data, size);
}

void ByteWriter::finish()
{
    block.setSize(used);
}
