#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/*
    Appends the little-endian items of this plug-in's byte formats to a
    juce::MemoryBlock: integers in two's complement, floats as their IEEE bit
    patterns, flags as 0 or 1, texts as UTF-8 ending in NUL, lists as an int32
    count and the items. The block grows by doubling (reserve() sizes it ahead
    for large items), and finish() cuts it to the bytes written.

    Threads: a plain value; one thread at a time.
*/
class ByteWriter
{
public:
    /** Writes into `out`, replacing what it held. */
    explicit ByteWriter(juce::MemoryBlock& out) : block(out) { block.setSize(0); }

    /** Makes room for n more bytes at once. */
    void reserve(size_t n);

    void writeByte(uint8_t value) { *grow(1) = value; }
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
        for (const auto& v : values)
        {
            putUnsigned(at, floatBits(static_cast<float>(v)), 4);
            at += 4;
        }
    }

    /** Bytes written so far. */
    size_t size() const noexcept { return used; }

    /** Cuts the block to the bytes written. */
    void finish();

private:
    uint8_t* grow(size_t n);
    void writeUnsigned(uint64_t value, int bytes) { putUnsigned(grow(static_cast<size_t>(bytes)), value, bytes); }
    static void putUnsigned(uint8_t* at, uint64_t value, int bytes) noexcept
    {
        for (int i = 0; i < bytes; ++i)
            at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    static uint32_t floatBits(float value) noexcept;

    juce::MemoryBlock& block;
    size_t used = 0;
};
