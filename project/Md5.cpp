#include "project/Md5.h"

#include <algorithm>
#include <cstring>

namespace
{
inline uint32_t rotateLeft(uint32_t x, int s)
{
    return (x << s) | (x >> (32 - s));
}

// Each step adds the message word and its constant to `a` first: `a` was
// made four steps back, so that sum is ready long before the step's
// function of b, c and d, and only the function, the last add and the
// rotation wait on `b`, the value made by the step just before.

template <int S>
inline uint32_t stepF(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t wordAndConstant)
{
    a += wordAndConstant;
    a += d ^ (b & (c ^ d));
    return b + rotateLeft(a, S);
}

// G(b, c, d) = (b & d) | (c & ~d): the two halves share no bit, so they are
// added one after the other, and the half without `b` goes in first.
template <int S>
inline uint32_t stepG(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t wordAndConstant)
{
    a += wordAndConstant;
    a += c & ~d;
    a += b & d;
    return b + rotateLeft(a, S);
}

template <int S>
inline uint32_t stepH(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t wordAndConstant)
{
    a += wordAndConstant;
    a += (c ^ d) ^ b;
    return b + rotateLeft(a, S);
}

template <int S>
inline uint32_t stepI(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t wordAndConstant)
{
    a += wordAndConstant;
    a += c ^ (b | ~d);
    return b + rotateLeft(a, S);
}

inline uint32_t littleEndianWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

/** Folds `blocks` 64-byte blocks at `p` into `state`. */
void compress(uint32_t* state, const uint8_t* p, size_t blocks)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, p += 64)
    {
        // Every word is read once, into a register or a stack slot the
        // compiler picks, rather than from the input at each of its four
        // uses.
        const uint32_t m0 = littleEndianWord(p), m1 = littleEndianWord(p + 4), m2 = littleEndianWord(p + 8),
                       m3 = littleEndianWord(p + 12), m4 = littleEndianWord(p + 16), m5 = littleEndianWord(p + 20),
                       m6 = littleEndianWord(p + 24), m7 = littleEndianWord(p + 28), m8 = littleEndianWord(p + 32),
                       m9 = littleEndianWord(p + 36), m10 = littleEndianWord(p + 40), m11 = littleEndianWord(p + 44),
                       m12 = littleEndianWord(p + 48), m13 = littleEndianWord(p + 52), m14 = littleEndianWord(p + 56),
                       m15 = littleEndianWord(p + 60);
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        // Round 1.
        a = stepF<7>(a, b, c, d, m0 + 0xd76aa478u);
        d = stepF<12>(d, a, b, c, m1 + 0xe8c7b756u);
        c = stepF<17>(c, d, a, b, m2 + 0x242070dbu);
        b = stepF<22>(b, c, d, a, m3 + 0xc1bdceeeu);
        a = stepF<7>(a, b, c, d, m4 + 0xf57c0fafu);
        d = stepF<12>(d, a, b, c, m5 + 0x4787c62au);
        c = stepF<17>(c, d, a, b, m6 + 0xa8304613u);
        b = stepF<22>(b, c, d, a, m7 + 0xfd469501u);
        a = stepF<7>(a, b, c, d, m8 + 0x698098d8u);
        d = stepF<12>(d, a, b, c, m9 + 0x8b44f7afu);
        c = stepF<17>(c, d, a, b, m10 + 0xffff5bb1u);
        b = stepF<22>(b, c, d, a, m11 + 0x895cd7beu);
        a = stepF<7>(a, b, c, d, m12 + 0x6b901122u);
        d = stepF<12>(d, a, b, c, m13 + 0xfd987193u);
        c = stepF<17>(c, d, a, b, m14 + 0xa679438eu);
        b = stepF<22>(b, c, d, a, m15 + 0x49b40821u);
        // Round 2.
        a = stepG<5>(a, b, c, d, m1 + 0xf61e2562u);
        d = stepG<9>(d, a, b, c, m6 + 0xc040b340u);
        c = stepG<14>(c, d, a, b, m11 + 0x265e5a51u);
        b = stepG<20>(b, c, d, a, m0 + 0xe9b6c7aau);
        a = stepG<5>(a, b, c, d, m5 + 0xd62f105du);
        d = stepG<9>(d, a, b, c, m10 + 0x02441453u);
        c = stepG<14>(c, d, a, b, m15 + 0xd8a1e681u);
        b = stepG<20>(b, c, d, a, m4 + 0xe7d3fbc8u);
        a = stepG<5>(a, b, c, d, m9 + 0x21e1cde6u);
        d = stepG<9>(d, a, b, c, m14 + 0xc33707d6u);
        c = stepG<14>(c, d, a, b, m3 + 0xf4d50d87u);
        b = stepG<20>(b, c, d, a, m8 + 0x455a14edu);
        a = stepG<5>(a, b, c, d, m13 + 0xa9e3e905u);
        d = stepG<9>(d, a, b, c, m2 + 0xfcefa3f8u);
        c = stepG<14>(c, d, a, b, m7 + 0x676f02d9u);
        b = stepG<20>(b, c, d, a, m12 + 0x8d2a4c8au);
        // Round 3.
        a = stepH<4>(a, b, c, d, m5 + 0xfffa3942u);
        d = stepH<11>(d, a, b, c, m8 + 0x8771f681u);
        c = stepH<16>(c, d, a, b, m11 + 0x6d9d6122u);
        b = stepH<23>(b, c, d, a, m14 + 0xfde5380cu);
        a = stepH<4>(a, b, c, d, m1 + 0xa4beea44u);
        d = stepH<11>(d, a, b, c, m4 + 0x4bdecfa9u);
        c = stepH<16>(c, d, a, b, m7 + 0xf6bb4b60u);
        b = stepH<23>(b, c, d, a, m10 + 0xbebfbc70u);
        a = stepH<4>(a, b, c, d, m13 + 0x289b7ec6u);
        d = stepH<11>(d, a, b, c, m0 + 0xeaa127fau);
        c = stepH<16>(c, d, a, b, m3 + 0xd4ef3085u);
        b = stepH<23>(b, c, d, a, m6 + 0x04881d05u);
        a = stepH<4>(a, b, c, d, m9 + 0xd9d4d039u);
        d = stepH<11>(d, a, b, c, m12 + 0xe6db99e5u);
        c = stepH<16>(c, d, a, b, m15 + 0x1fa27cf8u);
        b = stepH<23>(b, c, d, a, m2 + 0xc4ac5665u);
        // Round 4.
        a = stepI<6>(a, b, c, d, m0 + 0xf4292244u);
        d = stepI<10>(d, a, b, c, m7 + 0x432aff97u);
        c = stepI<15>(c, d, a, b, m14 + 0xab9423a7u);
        b = stepI<21>(b, c, d, a, m5 + 0xfc93a039u);
        a = stepI<6>(a, b, c, d, m12 + 0x655b59c3u);
        d = stepI<10>(d, a, b, c, m3 + 0x8f0ccc92u);
        c = stepI<15>(c, d, a, b, m10 + 0xffeff47du);
        b = stepI<21>(b, c, d, a, m1 + 0x85845dd1u);
        a = stepI<6>(a, b, c, d, m8 + 0x6fa87e4fu);
        d = stepI<10>(d, a, b, c, m15 + 0xfe2ce6e0u);
        c = stepI<15>(c, d, a, b, m6 + 0xa3014314u);
        b = stepI<21>(b, c, d, a, m13 + 0x4e0811a1u);
        a = stepI<6>(a, b, c, d, m4 + 0xf7537e82u);
        d = stepI<10>(d, a, b, c, m11 + 0xbd3af235u);
        c = stepI<15>(c, d, a, b, m2 + 0x2ad7d2bbu);
        b = stepI<21>(b, c, d, a, m9 + 0xeb86d391u);
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}
} // namespace

void Md5::add(const void* data, size_t bytes)
{
    if (bytes == 0)
        return;
    auto* p = static_cast<const uint8_t*>(data);
    totalBytes += bytes;
    if (pendingBytes > 0)
    {
        const size_t n = std::min(bytes, 64 - pendingBytes);
        std::memcpy(pending + pendingBytes, p, n);
        pendingBytes += n;
        p += n;
        bytes -= n;
        if (pendingBytes < 64)
            return;
        compress(state, pending, 1);
        pendingBytes = 0;
    }
    compress(state, p, bytes / 64);
    p += bytes / 64 * 64;
    bytes %= 64;
    std::memcpy(pending, p, bytes);
    pendingBytes = bytes;
}

std::array<uint8_t, 16> Md5::finish()
{
    // The padding: a one bit, zeros up to 56 bytes into a block, then the
    // length in bits, least significant byte first.
    const uint64_t bits = totalBytes * 8;
    uint8_t tail[128] = { 0x80 };
    const size_t padding = (pendingBytes < 56 ? 56 : 120) - pendingBytes;
    for (int i = 0; i < 8; ++i)
        tail[padding + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
    add(tail, padding + 8);

    std::array<uint8_t, 16> digest {};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            digest[static_cast<size_t>(4 * w + i)] = static_cast<uint8_t>(state[w] >> (8 * i));
    return digest;
}
