#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/*
    Writes the little-endian items of this plug-in's byte formats: integers in
    two's complement, floats as their IEEE bit patterns, flags as 0 or 1, texts
    as UTF-8 ending in NUL, lists as an int32 count and the items.

    Two passes make one allocation of the exact size: a counting writer (made
    without a block) runs the writing code and only adds up the bytes, then
    the block is sized and a second writer fills it. A large state (an
    embedded take of tens of megabytes) is then copied once into memory
    touched once. Writing past the block's end grows it (and means the two
    passes disagreed).

    Threads: a plain value; one thread at a time.
*/
class ByteWriter
{
public:
    /** Counts the bytes the writes would take, writing nothing. */
    ByteWriter() = default;
    /** Writes from the start of `out`, whose size should be the bytes to come. */
    explicit ByteWriter(juce::MemoryBlock& out) : block(&out) {}

    void writeByte(uint8_t value)
    {
        if (uint8_t* at = grow(1))
            *at = value;
    }
    void writeFlag(bool value) { writeByte(value ? 1 : 0); }
    void writeInt32(int32_t value) { writeUnsigned(static_cast<uint32_t>(value), 4); }
    void writeInt64(int64_t value) { writeUnsigned(static_cast<uint64_t>(value), 8); }
    void writeFloat32(float value);
    void writeFloat64(double value);
    /** The bytes of `utf8` and a NUL. */
    void writeString(std::string_view utf8);
    void writeString(const std::string& utf8) { writeString(std::string_view(utf8)); }
    void writeString(const juce::String& text);
    void writeBytes(const void* data, size_t size);

    /** A float list from any container of numbers, each converted to float. */
    template <typename Values>
    void writeFloatList(const Values& values)
    {
        writeInt32(static_cast<int32_t>(values.size()));
        uint8_t* at = grow(4 * values.size());
        if (at == nullptr)
            return;
        for (const auto& v : values)
        {
            putUnsigned(at, floatBits(static_cast<float>(v)), 4);
            at += 4;
        }
    }

    /** Bytes written (or counted) so far. */
    size_t size() const noexcept { return used; }

private:
    /** Where the next n bytes go; null while counting. */
    uint8_t* grow(size_t n);
    void writeUnsigned(uint64_t value, int bytes)
    {
        if (uint8_t* at = grow(static_cast<size_t>(bytes)))
            putUnsigned(at, value, bytes);
    }
    static void putUnsigned(uint8_t* at, uint64_t value, int bytes) noexcept
    {
        for (int i = 0; i < bytes; ++i)
            at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    static uint32_t floatBits(float value) noexcept;

    juce::MemoryBlock* block = nullptr;
    size_t used = 0;
};
