#pragma once

// A small RGB canvas written as PNG (8-bit RGB, no interlace) over zlib, for
// the plots of voicetool. Only what a line plot needs: pixels, lines, boxes.

#include <cstdint>
#include <string>
#include <vector>

namespace voicetool
{

struct Rgb
{
    uint8_t r = 0, g = 0, b = 0;
};

class PngImage
{
public:
    PngImage(int width, int height, Rgb background);

    int width() const { return width_; }
    int height() const { return height_; }

    /** Sets one pixel; pixels outside the canvas are ignored. */
    void set(int x, int y, Rgb colour);
    /** A straight line between two points, both ends included. */
    void line(int x0, int y0, int x1, int y1, Rgb colour);
    /** A filled box with corners (x0, y0) and (x1, y1) included. */
    void box(int x0, int y0, int x1, int y1, Rgb colour);

    /** Writes the canvas; false when the file cannot be written. */
    bool write(const std::string& path) const;

private:
    int width_;
    int height_;
    std::vector<uint8_t> pixels_; // RGB rows, top row first
};

} // namespace voicetool
