#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

/*
    Reads the little-endian byte formats this plug-in stores (the project
    state, and the records that embed it) straight from memory, never past the
    end: a value cut short by the end of the data reads as 0 (the bytes that
    were there are consumed), a flag is any non-zero byte, and every list count
    is tested against the bytes that remain before anything is allocated for
    it, so a damaged count cannot make the reader allocate more than the data
    it was given.

    Threads: a plain value over memory the caller keeps alive; one thread at a
    time.
*/
class ByteReader
{
public:
    /** Longest text readString() collects, in bytes. */
    static constexpr size_t maxStringBytes = 16777216;
    /** Most values a float list may hold. */
    static constexpr uint32_t maxListValues = 0x10000000;

    ByteReader(const void* data, size_t size) noexcept
        : begin(static_cast<const uint8_t*>(data)), total(data != nullptr ? size : 0)
    {}

    size_t position() const noexcept { return pos; }
    size_t size() const noexcept { return total; }
    size_t remaining() const noexcept { return total - pos; }
    bool dataRemains() const noexcept { return pos < total; }
    /** dataRemains(), and when it does not, the data fell short of what was
        still to be read: an item that is always written is missing. */
    bool more() noexcept
    {
        if (pos < total)
            return true;
        ++shortfallCount;
        return false;
    }

    /** Some read wanted more bytes than remained: a value, a text without
        its NUL, a list or a block whose count runs past the end, or an item
        asked for with more(). Data cut short always shows this way. */
    bool fellShort() const noexcept { return shortfallCount > 0; }
    /** How many reads fell short so far: a record read whole leaves it as
        it was. */
    size_t shortfalls() const noexcept { return shortfallCount; }
    /** At least n bytes remain; when they do not, that is a shortfall too. */
    bool has(size_t n) noexcept
    {
        if (n <= remaining())
            return true;
        shortOf(n);
        return false;
    }
    /** From now on a read that falls short also moves to the end, so that
        nothing after it reads the bytes of what was cut as other items. */
    void endAtShortfall() noexcept { stopAtShortfall = true; }

    /** Moves on by n bytes, at most to the end. */
    void skip(size_t n) noexcept { pos += std::min(n, remaining()); }
    void skipToEnd() noexcept { pos = total; }
    /** Moves to byte `at`, at most to the end. */
    void seek(size_t at) noexcept { pos = std::min(at, total); }

    /** The next byte; 0 at the end. */
    uint8_t readByte() noexcept;
    bool readFlag() noexcept { return readByte() != 0; }
    /** 4 bytes; 0 when fewer than 4 remain (those are consumed). */
    int32_t readInt32() noexcept { return static_cast<int32_t>(readUnsigned(4)); }
    /** 8 bytes; 0 when fewer than 8 remain (those are consumed). */
    int64_t readInt64() noexcept { return static_cast<int64_t>(readUnsigned(8)); }
    /** The bit pattern of readInt32() as a float. */
    float readFloat32() noexcept;
    /** The bit pattern of readInt64() as a double. */
    double readFloat64() noexcept;

    /** Bytes up to a NUL (consumed, not kept), the end of the data or
        maxStringBytes bytes (a longer text leaves the rest unread). Bytes that
        are not well-formed UTF-8 (overlong forms and surrogates included) give
        the empty string, so every text read writes back as the same bytes. */
    juce::String readString();

    /** A float list: an unsigned 32-bit count c, then c float32 values. When c
        exceeds maxListValues or 4c the bytes that remain, the list is empty
        and nothing after the count is consumed. */
    std::vector<float> readFloatList();
    /** The same list widened to doubles. */
    std::vector<double> readFloatListAsDoubles();

    /** Points at the next n bytes and moves past them; null (nothing consumed)
        when fewer than n remain. */
    const uint8_t* take(size_t n) noexcept;

private:
    uint64_t readUnsigned(int bytes) noexcept;
    /** The count of a float list, or -1 (count consumed) when it is refused. */
    int64_t listCount() noexcept;

    /** Notes a read that wanted `needed` bytes where fewer remain. */
    void shortOf(size_t needed) noexcept;

    const uint8_t* begin;
    size_t total;
    size_t pos = 0;
    size_t shortfallCount = 0;
    bool stopAtShortfall = false;
};
