/*
 * Reads WAV files into mono floats and writes mono WAV files, taking every number apart or putting
 * it together byte by byte in little-endian order. readWav first walks the chunk headers to find
 * the format and the place of the samples, checks them, and only then decodes the samples block by
 * block. writeWav builds the whole file in memory and writes it in one go. Both use the same
 * 16-bit scale, so values survive a round trip.
 */
#include "tests/support/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace svtest
{
namespace
{

uint32_t le32(const unsigned char* p)
{
    // The top byte is widened to unsigned first, because shifting a value of 128 or more by 24
    // would not fit in an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Returns false in every case, so that a caller can report and leave in one return statement.
bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put16(std::string& s, uint16_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

} // namespace

bool readWav(const std::string& path, WavData& out, std::string* error, double maxSeconds)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(error, "cannot open " + path);
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure; raised to 0, it falls under the 12-byte minimum below and the
    // file is refused.
    const auto fileBytes = static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0));
    in.seekg(0);
    unsigned char header[12] = {};
    if (fileBytes < 12 || !in.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return fail(error, "not a WAV file: " + path);

    // The chunks' headers and the format; the data chunk is only located
    // here, so a long file is never read whole for its first part.
    int format = 0, channels = 0, bits = 0;
    double rate = 0.0;
    size_t dataAt = 0, dataBytes = 0, declaredBytes = 0;
    bool hasData = false;
    size_t pos = 12;
    while (pos + 8 <= fileBytes)
    {
        // Room for the 8-byte chunk header and the first 26 bytes of a format body, which reach
        // just past the two sub-format bytes at offset 24.
        unsigned char chunk[8 + 26] = {};
        // An earlier short read may have left the stream in a failed state, in which seeking would
        // do nothing.
        in.clear();
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(chunk), 8))
            break;
        const size_t size = le32(chunk + 4);
        const size_t body = pos + 8;
        // The declared size may run past the end of the file, so reads are limited to the bytes
        // that are there. The loop condition ensures body is not beyond fileBytes, so the
        // subtraction cannot wrap.
        const size_t available = std::min(size, fileBytes - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16)
        {
            const size_t want = std::min<size_t>(available, 26);
            in.read(reinterpret_cast<char*>(chunk + 8), static_cast<std::streamsize>(want));
            format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = le32(chunk + 12);
            bits = le16(chunk + 22);
            if (format == 0xFFFE && available >= 26)
                format = le16(chunk + 8 + 24); // the sub-format's first two bytes
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            hasData = true;
            dataAt = body;
            dataBytes = available; // a truncated file keeps what it has
            declaredBytes = size;
        }
        // Chunks start at even offsets, so a body of 5 bytes is followed by one pad byte and takes
        // 6. The declared size is used here, so a truncated chunk moves pos past the end and stops
        // the loop.
        pos = body + size + (size & 1);
    }
    if (format == 0 || !hasData)
        return fail(error, "no format or data chunk in " + path);
    if (channels < 1 || rate <= 0.0)
        return fail(error, "bad channel count or rate in " + path);
    const bool isFloat = format == 3 && bits == 32;
    const bool isPcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    if (!isFloat && !isPcm)
        return fail(error, "unsupported sample format in " + path);

    // The checks above guarantee at least one channel and 16 bits or more, so the divisions by
    // frameBytes are never by zero. An incomplete last frame is dropped by the integer division.
    const size_t frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
    out.declaredFrames = declaredBytes / frameBytes;
    out.fileFrames = dataBytes / frameBytes;
    size_t frames = out.fileFrames;
    // Part of a frame is cut off: 0.5 seconds at 44100 allow 22050 frames.
    if (maxSeconds > 0.0)
        frames = std::min(frames, static_cast<size_t>(maxSeconds * rate));
    // out is first touched here, after the header checks, so a refused file leaves it unchanged.
    // If reading the samples fails later, it is left partly filled.
    out.samples.assign(frames, 0.0f);
    out.sampleRate = rate;
    out.channels = channels;
    out.bitsPerSample = bits;
    // A chunk of frames at a time, so a long take never holds its bytes and
    // its samples at once.
    in.clear();
    in.seekg(static_cast<std::streamoff>(dataAt));
    // About 1 MiB per read: 16-bit stereo has 4-byte frames, which gives 262144 frames.
    const size_t chunkFrames = std::max<size_t>(1, (size_t(1) << 20) / frameBytes);
    std::vector<unsigned char> bytes;
    for (size_t first = 0; first < frames; first += chunkFrames)
    {
        const size_t count = std::min(chunkFrames, frames - first);
        bytes.resize(count * frameBytes);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
            return fail(error, "cannot read the samples of " + path);
        for (size_t f = 0; f < count; ++f)
        {
            double sum = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                const unsigned char* p = bytes.data() + f * frameBytes + static_cast<size_t>(c) * (bits / 8);
                double v = 0.0;
                if (isFloat)
                {
                    float x;
                    std::memcpy(&x, p, 4);
                    v = x;
                }
                else if (bits == 16)
                    v = static_cast<int16_t>(le16(p)) / 32768.0;
                else if (bits == 24)
                    v = static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) /
                        2147483648.0;
                else
                    v = static_cast<int32_t>(le32(p)) / 2147483648.0;
                sum += v;
            }
            out.samples[first + f] = static_cast<float>(sum / channels);
        }
    }
    return true;
}

bool writeWav(const std::string& path, const std::vector<float>& samples, double sampleRate, WavFormat format)
{
    const uint16_t bits = format == WavFormat::pcm16 ? 16 : 32;
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * (bits / 8));
    std::string s;
    s.reserve(44 + dataBytes);
    s += "RIFF";
    // The RIFF size leaves out its own 8-byte header: 44 header bytes minus 8, plus the data.
    // Samples take 2 or 4 bytes, so the data size is even and needs no pad byte.
    put32(s, 36 + dataBytes);
    s += "WAVEfmt ";
    put32(s, 16);
    // Format tag 1 is integer PCM and 3 is float, the same tags readWav accepts.
    put16(s, format == WavFormat::pcm16 ? 1 : 3);
    put16(s, 1);
    const auto rate = static_cast<uint32_t>(std::lround(sampleRate));
    put32(s, rate);
    put32(s, rate * (bits / 8));
    put16(s, bits / 8);
    put16(s, bits);
    s += "data";
    put32(s, dataBytes);
    for (float x : samples)
    {
        // No file written holds a sample that is not a number (and a NaN
        // cast to a 16-bit integer is undefined).
        if (!std::isfinite(x))
            x = 0.0f;
        if (format == WavFormat::pcm16)
        {
            // The reader's scale (1 / 32768), so that a round trip keeps the value.
            const double v = std::clamp(std::round(static_cast<double>(x) * 32768.0), -32768.0, 32767.0);
            put16(s, static_cast<uint16_t>(static_cast<int16_t>(v)));
        }
        else
        {
            uint32_t u;
            std::memcpy(&u, &x, 4);
            put32(s, u);
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
    // A path that could not be opened shows up here, since writing to a failed stream does nothing
    // and keeps it failed.
    return static_cast<bool>(out);
}

} // namespace svtest
