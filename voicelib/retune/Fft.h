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

/** The forward transform of `used` values from `input` padded with zeros to
    data.size() (a power of two), written to `data`: the same values as
    copying, clearing the rest and calling fft(data, false) (a zero's sign
    aside). Cheaper where the padding is at least three quarters. */
void fftOfPadded(const std::complex<double>* input, size_t used, std::vector<std::complex<double>>& data);

} // namespace voice::retune
