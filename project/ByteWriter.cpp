#include "project/ByteWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>

uint8_t* ByteWriter::grow(size_t n)
{
    const size_t at = used;
    used += n;
    if (block == nullptr || n == 0)
        return nullptr;
    if (used > block->getSize())
    {
        jassertfalse; // the counting pass gave another size
        block->setSize(used);
    }
    return static_cast<uint8_t*>(block->getData()) + at;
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
    if (uint8_t* at = grow(size))
        std::memcpy(at, data, size);
}
