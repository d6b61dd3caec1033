#pragma once

// Magnitude spectrum of a real frame in double precision, for the log-mel
// front end. An N-point real frame is packed into N/2 complex points (even
// samples real, odd imaginary), transformed by an iterative radix-2 FFT and
// split into the N/2 + 1 bins of the real transform. All tables (bit reversal,
// per-stage twiddles, split twiddles) are built by the constructor, so a frame
// costs no allocation and no trigonometry. An object keeps scratch space: one
// object per thread.

#include <cstddef>
#include <vector>

namespace voice
{

class RealFft
{
public:
    /** `size`: a power of two, at least 2. */
    explicit RealFft(size_t size);

    size_t size() const { return size_; }

    /** |X(k)| for k = 0 .. size / 2 of the DFT with kernel e^(-2 pi i k n / size).
        `frame` holds size values; `magnitudes` receives size / 2 + 1. */
    void magnitudes(const double* frame, double* magnitudes);

private:
    size_t size_;
    size_t half_;                  // complex points
    std::vector<size_t> reverse_;  // bit reversal of half_ points
    std::vector<double> stageCos_; // per stage of width 2m: m twiddles at offset m
    std::vector<double> stageSin_;
    std::vector<double> splitCos_; // e^(-2 pi i k / size), k = 0 .. half_
    std::vector<double> splitSin_;
    std::vector<double> re_;
    std::vector<double> im_;
};

} // namespace voice
