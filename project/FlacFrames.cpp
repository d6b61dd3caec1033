#include "project/FlacFrames.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
constexpr size_t streamInfoBytes = 34;
/** The smallest a frame can be: a 6-byte header, one byte of subframe
    header and one of samples per channel, the CRC-16. */
constexpr size_t smallestFrameBytes = 10;

constexpr std::array<uint8_t, 256> crc8Table = [] {
    std::array<uint8_t, 256> t {};
    for (int i = 0; i < 256; ++i)
    {
        uint8_t c = static_cast<uint8_t>(i);
        for (int b = 0; b < 8; ++b)
            c = static_cast<uint8_t>((c & 0x80) != 0 ? (c << 1) ^ 0x07 : c << 1);
        t[static_cast<size_t>(i)] = c;
    }
    return t;
}();

constexpr std::array<uint16_t, 256> crc16Table = [] {
    std::array<uint16_t, 256> t {};
    for (int i = 0; i < 256; ++i)
    {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            c = static_cast<uint16_t>((c & 0x8000) != 0 ? (c << 1) ^ 0x8005 : c << 1);
        t[static_cast<size_t>(i)] = c;
    }
    return t;
}();

inline uint16_t crc16Step(uint16_t crc, uint8_t byte)
{
    return static_cast<uint16_t>((crc << 8) ^ crc16Table[static_cast<size_t>((crc >> 8) ^ byte)]);
}

/** crc16Slices[k][b]: the CRC-16 of byte b followed by k zero bytes, so eight
    bytes are taken in one step of independent look-ups (the byte-wise loop
    waits on each look-up in turn, and the check runs over every byte of the
    take's stream). */
constexpr std::array<std::array<uint16_t, 256>, 8> crc16Slices = [] {
    std::array<std::array<uint16_t, 256>, 8> t {};
    t[0] = crc16Table;
    for (size_t k = 1; k < 8; ++k)
        for (size_t b = 0; b < 256; ++b)
            t[k][b] = static_cast<uint16_t>((t[k - 1][b] << 8) ^ crc16Table[t[k - 1][b] >> 8]);
    return t;
}();

uint16_t crc16Over(uint16_t crc, const uint8_t* p, size_t n)
{
    const auto& t = crc16Slices;
    for (; n >= 8; n -= 8, p += 8)
        crc = static_cast<uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                    t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    for (; n > 0; --n, ++p)
        crc = crc16Step(crc, *p);
    return crc;
}

/** Where a frame can start: the 14-bit sync code, then a 0 bit. */
inline bool syncAt(const uint8_t* data, size_t size, size_t at)
{
    return at + 1 < size && data[at] == 0xFF && (data[at + 1] & 0xFE) == 0xF8;
}

struct Header
{
    size_t bytes = 0;      ///< the header's own size, CRC-8 included
    int64_t number = 0;    ///< the frame number (fixed block size) or first sample (variable)
    bool variable = false; ///< the number is a sample number
    int blockSamples = 0;
};

/** The frame header at `at` when it is sound and agrees with `info`. */
bool readHeader(const uint8_t* data, size_t size, size_t at, const FlacStreamInfo& info, Header& h)
{
    if (!syncAt(data, size, at) || at + 4 > size)
        return false;
    const uint8_t* p = data + at;
    h.variable = (p[1] & 0x01) != 0;
    const int blockCode = p[2] >> 4;
    const int rateCode = p[2] & 0x0F;
    const int channelCode = p[3] >> 4;
    const int bitsCode = (p[3] >> 1) & 0x07;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || bitsCode == 3 || (p[3] & 0x01) != 0)
        return false;

    const int channels = channelCode <= 7 ? channelCode + 1 : 2;
    static constexpr int bitsOfCode[] = { 0, 8, 12, 0, 16, 20, 24, 32 };
    if (channels != info.channels || (bitsCode != 0 && bitsOfCode[bitsCode] != info.bitsPerSample))
        return false;

    // The frame or sample number, UTF-8 style: a lead byte telling how many
    // continuation bytes (10xxxxxx) follow.
    size_t n = 4;
    if (at + n >= size)
        return false;
    const uint8_t lead = p[n++];
    int more = 0;
    int64_t number = 0;
    if ((lead & 0x80) == 0)
        number = lead;
    else
    {
        while (more < 7 && (lead & (0x40 >> more)) != 0)
            ++more;
        if (more == 0 || more > (h.variable ? 6 : 5))
            return false;
        number = lead & (0x3F >> more);
    }
    for (int i = 0; i < more; ++i)
    {
        if (at + n >= size || (p[n] & 0xC0) != 0x80)
            return false;
        number = (number << 6) | (p[n++] & 0x3F);
    }

    int block = 0;
    if (blockCode == 1)
        block = 192;
    else if (blockCode <= 5)
        block = 576 << (blockCode - 2);
    else if (blockCode == 6 || blockCode == 7)
    {
        const size_t extra = blockCode == 6 ? 1 : 2;
        if (at + n + extra > size)
            return false;
        block = (blockCode == 6 ? p[n] : (p[n] << 8 | p[n + 1])) + 1;
        n += extra;
    }
    else
        block = 256 << (blockCode - 8);

    int rate = info.sampleRate;
    static constexpr int rateOfCode[] = { 0,     88200, 176400, 192000, 8000,  16000,
                                          22050, 24000, 32000,  44100,  48000, 96000 };
    if (rateCode >= 1 && rateCode <= 11)
        rate = rateOfCode[rateCode];
    else if (rateCode >= 12)
    {
        const size_t extra = rateCode == 12 ? 1 : 2;
        if (at + n + extra > size)
            return false;
        const int value = rateCode == 12 ? p[n] : (p[n] << 8 | p[n + 1]);
        rate = rateCode == 12 ? value * 1000 : rateCode == 13 ? value : value * 10;
        n += extra;
    }
    if (rate != info.sampleRate || at + n >= size)
        return false;

    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = crc8Table[crc ^ p[i]];
    if (crc != p[n])
        return false;

    h.bytes = n + 1;
    h.number = number;
    h.blockSamples = block;
    return true;
}

int64_t firstSampleOf(const Header& h, int nominalBlock)
{
    return h.variable ? h.number : h.number * nominalBlock;
}

/** The next sound header at or after `from` whose first sample lies after
    `after`, or `size`. */
size_t nextSoundHeader(const uint8_t* data, size_t size, size_t from, const FlacStreamInfo& info, int nominalBlock,
                       int64_t after, Header& h)
{
    for (size_t at = from; at + 1 < size; ++at)
        if (syncAt(data, size, at) && readHeader(data, size, at, info, h) && firstSampleOf(h, nominalBlock) > after)
            return at;
    return size;
}

/** Samples a damaged stretch of `bytes` can have held at most. */
int64_t mostSamplesIn(size_t bytes, int nominalBlock)
{
    return bytes == 0 ? 0 : static_cast<int64_t>(std::max<size_t>(1, bytes / smallestFrameBytes)) * nominalBlock;
}

void putBits(uint8_t* p, int64_t value, int firstBit, int bits)
{
    for (int i = 0; i < bits; ++i)
    {
        const int bit = firstBit + i;
        const bool set = ((value >> (bits - 1 - i)) & 1) != 0;
        uint8_t& byte = p[bit / 8];
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        byte = static_cast<uint8_t>(set ? byte | mask : byte & ~mask);
    }
}
} // namespace

uint8_t flacCrc8(const uint8_t* data, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = crc8Table[crc ^ data[i]];
    return crc;
}

uint16_t flacCrc16(const uint8_t* data, size_t n)
{
    return crc16Over(0, data, n);
}

FlacLayout scanFlacFrames(const uint8_t* data, size_t size)
{
    FlacLayout out;
    if (data == nullptr || size < 4 + 4 + streamInfoBytes || std::memcmp(data, "fLaC", 4) != 0)
        return out;

    // The metadata blocks: the stream header first, then any others.
    size_t at = 4;
    bool last = false;
    bool first = true;
    while (!last)
    {
        if (at + 4 > size)
        {
            out.cutInMetadata = true; // (the stream header, first, always fits: see above)
            return out;
        }
        last = (data[at] & 0x80) != 0;
        const int type = data[at] & 0x7F;
        const size_t length =
            static_cast<size_t>(data[at + 1]) << 16 | static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
        if (first && (type != 0 || length != streamInfoBytes))
            return out;
        if (length > size - at - 4)
        {
            out.cutInMetadata = true;
            return out;
        }
        if (first)
            out.streamInfoOffset = at + 4;
        first = false;
        at += 4 + length;
    }
    out.firstFrameOffset = at;

    const uint8_t* s = data + out.streamInfoOffset;
    FlacStreamInfo& info = out.info;
    info.minBlockSamples = s[0] << 8 | s[1];
    info.maxBlockSamples = s[2] << 8 | s[3];
    info.sampleRate = s[10] << 12 | s[11] << 4 | s[12] >> 4;
    info.channels = ((s[12] >> 1) & 0x07) + 1;
    info.bitsPerSample = ((s[12] & 0x01) << 4 | s[13] >> 4) + 1;
    info.totalSamples = static_cast<int64_t>(s[13] & 0x0F) << 32 | static_cast<int64_t>(s[14]) << 24 |
                        static_cast<int64_t>(s[15]) << 16 | static_cast<int64_t>(s[16]) << 8 | s[17];
    if (info.sampleRate <= 0 || info.maxBlockSamples < 16)
        return out;
    out.readable = true;

    // Frame numbers of a fixed-block-size stream count frames of one block
    // size: the first frame's when it is sound and numbered 0 (the stream
    // header carries no checksum), else the stream header's.
    int nominalBlock = info.maxBlockSamples;
    if (Header h0; readHeader(data, size, at, info, h0) && !h0.variable && h0.number == 0)
        nominalBlock = h0.blockSamples;
    int64_t expected = 0; // the first sample the next frame should hold
    size_t pos = at;
    size_t damagedFrom = size; // where the current damaged stretch began; size = none
    const auto loseUpTo = [&](int64_t sample, size_t bytesAt) {
        // The samples between `expected` and `sample` were in the bytes
        // [damagedFrom, bytesAt): never more than those bytes could hold.
        const size_t stretch = damagedFrom < bytesAt ? bytesAt - damagedFrom : 0;
        const int64_t lost = sample - expected;
        if (lost > mostSamplesIn(stretch, nominalBlock))
            return false;
        if (lost > 0)
        {
            if (out.firstLostSample < 0)
                out.firstLostSample = expected;
            out.lostSamples += lost;
        }
        return true;
    };

    while (pos < size)
    {
        Header h;
        if (!readHeader(data, size, pos, info, h) || firstSampleOf(h, nominalBlock) < expected)
        {
            // No sound frame starts here: damaged up to the next sound header.
            if (damagedFrom == size)
            {
                damagedFrom = pos;
                ++out.damagedStretches;
            }
            pos = nextSoundHeader(data, size, pos + 1, info, nominalBlock, expected - 1, h);
            continue;
        }
        const int64_t start = firstSampleOf(h, nominalBlock);

        // The frame ends where the CRC-16 over its bytes (its own CRC-16
        // included) comes out 0 at a sync code or at the end of the stream.
        // A frame can be no longer than its samples stored verbatim, so the
        // search stops there.
        const size_t longest =
            h.bytes + static_cast<size_t>(h.blockSamples) * static_cast<size_t>(info.channels) * 5 + 64;
        const size_t limit = std::min(size, pos + longest);
        // When the next frame's sync code is what was damaged, no sync code
        // follows the right end: a place where the CRC comes out 0 is taken
        // when what follows is the next frame's header with a sound sync
        // code put back (its CRC-8 covers the sync code too).
        const auto nextHeaderWithSync = [&](size_t at) {
            uint8_t head[16] = {};
            const size_t n = std::min(sizeof head, size - at);
            std::memcpy(head, data + at, n);
            head[0] = 0xFF;
            head[1] = static_cast<uint8_t>(0xF8 | (head[1] & 0x01));
            Header next;
            return n >= 2 && readHeader(head, n, 0, info, next) &&
                   firstSampleOf(next, nominalBlock) == start + h.blockSamples;
        };
        // First only where a sync code can begin (a 0xFF byte, rare in
        // coded audio), with the CRC taken eight bytes at a time between.
        uint16_t crc = 0;
        size_t end = 0;
        for (size_t i = pos, from = pos + h.bytes + 3; from <= limit;)
        {
            const auto* hit = static_cast<const uint8_t*>(std::memchr(data + from, 0xFF, limit - from));
            const size_t next = hit != nullptr ? static_cast<size_t>(hit - data) : limit;
            crc = crc16Over(crc, data + i, next - i);
            i = next;
            if (crc == 0 && (next == size || syncAt(data, size, next)))
                end = next;
            if (end != 0 || hit == nullptr)
                break;
            from = next + 1;
        }
        // Then, for a frame whose end was not found so, byte by byte.
        crc = 0;
        for (size_t i = pos; end == 0 && i < limit; ++i)
        {
            crc = crc16Step(crc, data[i]);
            const size_t next = i + 1;
            if (crc != 0 || next - pos <= h.bytes + 2)
                continue;
            if (next == size || syncAt(data, size, next))
            {
                end = next;
                break;
            }
            if (nextHeaderWithSync(next))
            {
                end = next;
                break;
            }
        }
        if (end == 0)
        {
            // Damaged body: the frame is lost, the next sound header goes on.
            if (damagedFrom == size)
            {
                damagedFrom = pos;
                ++out.damagedStretches;
            }
            Header next;
            pos = nextSoundHeader(data, size, pos + 1, info, nominalBlock, start, next);
            continue;
        }

        if (start > expected || damagedFrom != size)
        {
            // A stretch before this frame held no sound frame.
            if (damagedFrom == size)
            {
                damagedFrom = pos;
                ++out.damagedStretches;
            }
            if (!loseUpTo(start, pos))
                break; // it cannot have held that many samples: the positions are not to be trusted
        }
        damagedFrom = size;
        out.frames.push_back({ pos, end - pos, start, h.blockSamples });
        expected = start + h.blockSamples;
        pos = end;
    }

    // The end: the stream header's length when the frames bear it out.
    out.totalSamples = expected;
    if (info.totalSamples > expected)
    {
        if (damagedFrom == size)
        {
            damagedFrom = pos;
            if (pos < size)
                ++out.damagedStretches;
        }
        // Not believed when the bytes after the last sound frame cannot have
        // held the rest: the take then ends with its last sound frame.
        if (loseUpTo(info.totalSamples, size))
            out.totalSamples = info.totalSamples;
    }
    return out;
}

std::vector<uint8_t> flacStreamOfFrames(const uint8_t* data, const FlacLayout& layout, size_t first, size_t last)
{
    std::vector<uint8_t> stream;
    if (first >= last || last > layout.frames.size())
        return stream;
    const FlacFrame& a = layout.frames[first];
    const FlacFrame& z = layout.frames[last - 1];
    const size_t frameBytes = z.offset + z.bytes - a.offset;
    stream.reserve(8 + streamInfoBytes + frameBytes);
    const uint8_t head[] = { 'f', 'L', 'a', 'C', 0x80, 0, 0, static_cast<uint8_t>(streamInfoBytes) };
    stream.insert(stream.end(), head, head + sizeof head);
    const size_t info = stream.size();
    stream.insert(stream.end(), data + layout.streamInfoOffset, data + layout.streamInfoOffset + streamInfoBytes);
    // The length (36 bits from bit 108) becomes the frames'; the MD5 (the
    // last 16 bytes) is cleared, as for a stream whose sum is not known.
    putBits(stream.data() + info, z.firstSample + z.blockSamples - a.firstSample, 108, 36);
    std::fill(stream.begin() + static_cast<long>(info + 18), stream.begin() + static_cast<long>(info + 34), 0);
    stream.insert(stream.end(), data + a.offset, data + a.offset + frameBytes);
    return stream;
}
