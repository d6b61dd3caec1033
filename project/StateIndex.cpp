#include "project/StateIndex.h"

#include "project/SpreadWork.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace stateindex
{
namespace
{
constexpr char marker[4] = { 'T', 'V', 'I', 'X' };

/** The CRC-32 tables for eight bytes a step: table[0] is the classic
    byte-at-a-time table, table[k][n] the CRC of byte n followed by k zero
    bytes. Eight lookups a step instead of one chain of eight keep a state
    of a long take (90 MB) from spending most of a tenth of a second on its
    checksums, on every save and every restore. */
using Tables = std::array<std::array<uint32_t, 256>, 8>;

Tables makeTables()
{
    Tables table {};
    for (uint32_t n = 0; n < 256; ++n)
    {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (size_t k = 1; k < 8; ++k)
            table[k][n] = table[0][table[k - 1][n] & 0xFF] ^ (table[k - 1][n] >> 8);
    return table;
}

uint32_t readU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
} // namespace

const char* partName(int part)
{
    static constexpr const char* names[partCount] = {
        "the track's settings",   "the DAW's tempo changes", "the track's tempo and scale settings",
        "the transcription's presence", "the take's place and length", "the notes",
        "the pitch line and pictures", "the syllables", "the noise phones",
        "the note edits",         "the sung note times",     "the beat times",
        "the detailed pitch line", "the breaths",             "the take's audio",
        "the harmony voices",     "the intended keys",       "the phone line",
        "the link and file identifiers",
    };
    return part >= 0 && part < partCount ? names[part] : "";
}

namespace
{
uint32_t crc32OnOneThread(const uint8_t* data, size_t size)
{
    static const Tables table = makeTables();
    uint32_t c = 0xFFFFFFFFu;
    size_t i = 0;
    for (; i + 8 <= size; i += 8)
    {
        const uint32_t low = c ^ readU32(data + i);
        const uint32_t high = readU32(data + i + 4);
        c = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^ table[4][low >> 24] ^
            table[3][high & 0xFF] ^ table[2][(high >> 8) & 0xFF] ^ table[1][(high >> 16) & 0xFF] ^
            table[0][high >> 24];
    }
    for (; i < size; ++i)
        c = table[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

/** The product of two polynomials modulo the CRC's, in its reflected
    form (bit 31 the lowest power). */
uint32_t multiplyModulo(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1)
    {
        if ((a & bit) != 0)
            product ^= b;
        b = (b & 1) != 0 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

/** Inputs from this size on are checksummed in pieces on several cores
    (a long take's state holds one part of about 90 MB, checked on every
    save and every restore); each piece is at least pieceBytes long. */
constexpr size_t spreadFromBytes = size_t { 32 } << 20;
constexpr size_t pieceBytes = size_t { 8 } << 20;
} // namespace

uint32_t crc32Combine(uint32_t first, uint32_t second, size_t secondBytes)
{
    // first times x^(8 * secondBytes), squaring x^(2^k) up bit by bit of
    // the length, plus second.
    uint32_t power = 1u << 30; // x^1
    uint32_t shift = 1u << 31; // x^0
    for (uint64_t bits = static_cast<uint64_t>(secondBytes) * 8; bits != 0; bits >>= 1)
    {
        if ((bits & 1) != 0)
            shift = multiplyModulo(shift, power);
        power = multiplyModulo(power, power);
    }
    return multiplyModulo(first, shift) ^ second;
}

uint32_t crc32(const uint8_t* data, size_t size)
{
    const size_t pieces = std::min(spreadWorkThreads(), size / pieceBytes);
    if (size < spreadFromBytes || pieces < 2)
        return crc32OnOneThread(data, size);
    const size_t each = (size + pieces - 1) / pieces;
    std::vector<uint32_t> sums(pieces);
    spreadWork(pieces, [&](size_t k) {
        const size_t from = k * each;
        sums[k] = crc32OnOneThread(data + from, std::min(each, size - from));
    });
    uint32_t c = sums[0];
    for (size_t k = 1; k < pieces; ++k)
        c = crc32Combine(c, sums[k], std::min(each, size - k * each));
    return c;
}

void fillIndex(const uint8_t* state, size_t size, const std::vector<uint32_t>& starts, uint8_t* out)
{
    uint8_t* at = out;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : size;
        putU32(at, starts[i]);
        putU32(at + 4, crc32(state + starts[i], end - starts[i]));
        at += 8;
    }
    putU32(at, static_cast<uint32_t>(starts.size()));
    at += 4;
    putU32(at, crc32(out, static_cast<size_t>(at - out)));
    std::memcpy(at + 4, marker, 4);
}

Found findIndex(const uint8_t* data, size_t size)
{
    Found found;
    if (data == nullptr || size < 8 + indexBytes(0) || std::memcmp(data + size - 4, marker, 4) != 0)
        return found;
    const uint32_t parts = readU32(data + size - 12);
    if (parts != static_cast<uint32_t>(partsWithoutTranscription) && parts != static_cast<uint32_t>(partCount))
        return found;
    const size_t bytes = indexBytes(parts);
    if (size < 8 + bytes)
        return found;
    const uint8_t* index = data + size - bytes;
    if (crc32(index, bytes - 8) != readU32(data + size - 8))
        return found;

    const size_t end = size - bytes;
    size_t previous = 8; // the parts start after "TVST" and the version
    bool within = true;
    for (uint32_t i = 0; i < parts; ++i)
    {
        const uint32_t start = readU32(index + 8 * i);
        if (start < previous || (i == 0 && start != 8))
            return Found {};
        within = within && start <= end;
        found.starts.push_back(start);
        previous = start;
    }
    const auto holds = [&](uint32_t i, std::ptrdiff_t shift, std::ptrdiff_t endShift) {
        const auto from = static_cast<std::ptrdiff_t>(found.starts[i]) + shift;
        const auto to = i + 1 < parts ? static_cast<std::ptrdiff_t>(found.starts[i + 1]) + endShift
                                      : static_cast<std::ptrdiff_t>(end);
        return from >= 4 && from <= to && to <= static_cast<std::ptrdiff_t>(end) &&
               crc32(data + from, static_cast<size_t>(to - from)) == readU32(index + 8 * i + 4);
    };

    // Bytes put in or taken out of one part (a copy that dropped or doubled
    // a few bytes) move every part after it by as many: the last part's
    // checksum then holds a few bytes on. Those parts are read where they
    // are now, and only the part that changed length is damaged.
    std::ptrdiff_t shift = 0;
    if (parts == static_cast<uint32_t>(partCount) && !holds(parts - 1, 0, 0))
    {
        constexpr std::ptrdiff_t farthestShift = 4096;
        for (std::ptrdiff_t d = 1; d <= farthestShift && shift == 0; ++d)
            for (const std::ptrdiff_t candidate : { d, -d })
                if (shift == 0 && holds(parts - 1, candidate, candidate) && holds(parts - 2, candidate, candidate))
                    shift = candidate;
    }
    if (shift == 0 && !within)
        return Found {};
    // The first part that moved: every one from it on holds where it is now.
    uint32_t moved = parts;
    if (shift != 0)
        while (moved > 0 && holds(moved - 1, shift, shift))
            --moved;
    for (uint32_t i = 0; i < parts; ++i)
        found.sound.push_back(i >= moved || holds(i, 0, i + 1 >= moved ? shift : 0));
    for (uint32_t i = moved; i < parts; ++i)
        found.starts[i] = static_cast<uint32_t>(static_cast<std::ptrdiff_t>(found.starts[i]) + shift);
    for (uint32_t i = 1; i < parts; ++i)
        if (found.starts[i] < found.starts[i - 1])
            return Found {};
    found.present = true;
    found.stateEnd = end;
    return found;
}
} // namespace stateindex
