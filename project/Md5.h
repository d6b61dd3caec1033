#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/*
    The MD5 digest (RFC 1321) of bytes handed over in pieces of any length.

    Our own rather than juce::MD5 because a long take's FLAC stream header
    carries the MD5 of every sample, and that one sum cannot be split over
    cores: it bounds how fast a long take saves. juce::MD5 takes a stream
    512 bytes at a time into a buffer of its own and copies every block
    again before folding it in, its steps in the textbook order; this one
    folds whole blocks in straight from the caller's buffer, with steps
    arranged to wait less on each other (Md5.cpp), so a caller that packs
    large chunks pays for little beyond the compression itself.

    Not for anything secret: MD5 is broken as a cryptographic hash; here it
    is the checksum the FLAC format asks for. [[ any_thread ]]; one object
    per thread.
*/
class Md5
{
public:
    /** Hashes `bytes` bytes at `data` after those given before. */
    void add(const void* data, size_t bytes);

    /** The digest of every byte given; the object is spent (start a new one
        for another sum). */
    std::array<uint8_t, 16> finish();

private:
    uint32_t state[4] = { 0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u };
    uint64_t totalBytes = 0;
    uint8_t pending[64] = {};
    size_t pendingBytes = 0;
};
