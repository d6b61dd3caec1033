/*
 * Draws into a buffer in memory, three bytes per pixel, and encodes it as a PNG file in one go.
 * Lines and boxes put their pixels down through set, which drops those outside the canvas. write
 * leaves the canvas as it is and opens the file only after compression has succeeded, so a failure
 * before that leaves an existing file alone.
 */
#include "tools/voicetool/PngImage.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace voicetool
{
namespace
{
// PNG stores its integers high byte first; shifting gives that on any machine, so 640 becomes 00
// 00 02 80.
void putBigEndian(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// A chunk: length, type, data, CRC of type and data.
void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    // An index, not a pointer, because the inserts below may move the buffer.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data() + typeAt, static_cast<uInt>(4 + data.size()));
    putBigEndian(out, static_cast<uint32_t>(crc));
}
} // namespace

// Sizes below 1 become 1, since PNG allows no empty image. pixels_ is sized from the clamped
// members, so it must stay declared after them.
PngImage::PngImage(int width, int height, Rgb background)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3)
{
    for (size_t i = 0; i < pixels_.size(); i += 3)
    {
        pixels_[i] = background.r;
        pixels_[i + 1] = background.g;
        pixels_[i + 2] = background.b;
    }
}

void PngImage::set(int x, int y, Rgb c)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3;
    pixels_[i] = c.r;
    pixels_[i + 1] = c.g;
    pixels_[i + 2] = c.b;
}

void PngImage::line(int x0, int y0, int x1, int y1, Rgb c)
{
    // Bresenham's line with dy held negative, so one error term serves every direction. From (0,
    // 0) to (3, 1), err starts at 3 - 1 = 2 and the pixels are (0, 0), (1, 0), (2, 1), (3, 1).
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;)
    {
        set(x0, y0, c);
        // Tested after the pixel is set, so the end point is drawn and a line of one point gives
        // one pixel.
        if (x0 == x1 && y0 == y1)
            break;
        // Both tests use this one value, taken before err changes, so a single turn can step in x
        // and y together.
        const int e2 = 2 * err;
        if (e2 >= dy)
        {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx)
        {
            err += dx;
            y0 += sy;
        }
    }
}

void PngImage::box(int x0, int y0, int x1, int y1, Rgb c)
{
    // The corners may come in any order. Clamping keeps the loops on the canvas, and a box wholly
    // outside runs no turn: rows 120 to 150 at height 100 would go from 120 to 99.
    for (int y = std::max(std::min(y0, y1), 0); y <= std::min(std::max(y0, y1), height_ - 1); ++y)
        for (int x = std::max(std::min(x0, x1), 0); x <= std::min(std::max(x0, x1), width_ - 1); ++x)
            set(x, y, c);
}

bool PngImage::write(const std::string& path) const
{
    // Each row starts with filter type 0 (none).
    const size_t rowBytes = static_cast<size_t>(width_) * 3;
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * static_cast<size_t>(height_));
    for (int y = 0; y < height_; ++y)
    {
        raw.push_back(0);
        const auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * rowBytes);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
    }
    // First the worst-case size, then overwritten by compress2 with the real one, which the resize
    // below needs.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<uint8_t> header;
    putBigEndian(header, static_cast<uint32_t>(width_));
    putBigEndian(header, static_cast<uint32_t>(height_));
    header.insert(header.end(), { 8, 2, 0, 0, 0 }); // 8-bit, RGB, deflate, no filter choice, no interlace

    std::vector<uint8_t> file = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", packed);
    putChunk(file, "IEND", {});

    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!out)
        return false;
    // Flushed here because the deleter drops fclose's result, and a late error such as a full disk
    // would go unnoticed.
    return std::fwrite(file.data(), 1, file.size(), out.get()) == file.size() && std::fflush(out.get()) == 0;
}

} // namespace voicetool
