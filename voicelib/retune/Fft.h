#pragma once

// The one complex FFT of the render engine: iterative radix 2, decimation in
// time, in place, double precision. Twiddles come from one table per size,
// computed directly (not by recurrence) on the first transform of that size
// and read-only afterwards; callers own their buffers, which makes it safe to
// call from many render workers at once.

#include <complex>
#include <vector>

namespace voice::retune
{

/** Transforms `data` in place; its size must be a power of two (not checked).
    Forward uses the kernel exp(-2 pi i n k / N), inverse exp(+2 pi i n k / N).
    Neither direction scales: forward then inverse multiplies by N. Sizes
    below 2 leave the buffer unchanged. */
void fft(std::vector<std::complex<double>>& data, bool inverse);

} // namespace voice::retune
