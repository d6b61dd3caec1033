#include "voicelib/retune/Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace voice::retune
{

void fft(std::vector<std::complex<double>>& data, bool inverse)
{
    const size_t n = data.size();
    if (n < 2)
        return;

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j &= ~bit;
        j |= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }

    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> wlen(std::cos(angle), std::sin(angle));
        const size_t half = len / 2;
        for (size_t s = 0; s < n; s += len)
        {
            // Products written out: std::complex's operator* guards against
            // infinities through a library call, which costs more than the butterfly.
            double wr = 1.0, wi = 0.0;
            for (size_t k = 0; k < half; ++k)
            {
                const std::complex<double> u = data[s + k];
                const std::complex<double> x = data[s + k + half];
                const std::complex<double> v(x.real() * wr - x.imag() * wi, x.real() * wi + x.imag() * wr);
                data[s + k] = u + v;
                data[s + k + half] = u - v;
                const double nr = wr * wlen.real() - wi * wlen.imag();
                wi = wr * wlen.imag() + wi * wlen.real();
                wr = nr;
            }
        }
    }
}

} // namespace voice::retune
