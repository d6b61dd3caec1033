#include "voicelib/retune/Fft.h"

#include "voicelib/notes/Units.h"

#include <array>
#include <cmath>
#include <mutex>
#include <utility>

namespace voice::retune
{
namespace
{

/** e^(-2 pi i k / n) for k < n / 2, one table per power of two, built on first
    use and kept for the process (read-only afterwards, so shared freely). */
const std::vector<std::complex<double>>& twiddles(size_t n)
{
    static std::array<std::once_flag, 64> built;
    static std::array<std::vector<std::complex<double>>, 64> tables;
    size_t log2n = 0;
    while ((size_t { 1 } << log2n) < n)
        ++log2n;
    std::call_once(built[log2n], [&] {
        auto& t = tables[log2n];
        t.resize(n / 2);
        for (size_t k = 0; k < n / 2; ++k)
        {
            const double angle = -2.0 * kPi * static_cast<double>(k) / static_cast<double>(n);
            t[k] = { std::cos(angle), std::sin(angle) };
        }
    });
    return tables[log2n];
}

} // namespace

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

    const auto& table = twiddles(n);
    const double sign = inverse ? -1.0 : 1.0; // the inverse uses the conjugate twiddles
    // Products written out: std::complex's operator* guards against
    // infinities through a library call, which costs more than the butterfly.
    auto* d = reinterpret_cast<double*>(data.data());
    // The first two stages together: their twiddles are 1 and -i (+i for the
    // inverse), so each group of four needs no multiplications.
    size_t first = 2;
    if (n >= 4)
    {
        for (size_t s = 0; s < n; s += 4)
        {
            double* p = d + 2 * s;
            const double ar = p[0] + p[2], ai = p[1] + p[3];
            const double br = p[0] - p[2], bi = p[1] - p[3];
            const double cr = p[4] + p[6], ci = p[5] + p[7];
            const double er = p[4] - p[6], ei = p[5] - p[7];
            // e times -i is (ei, -er); times +i it is (-ei, er)
            const double fr = inverse ? -ei : ei, fi = inverse ? er : -er;
            p[0] = ar + cr;
            p[1] = ai + ci;
            p[4] = ar - cr;
            p[5] = ai - ci;
            p[2] = br + fr;
            p[3] = bi + fi;
            p[6] = br - fr;
            p[7] = bi - fi;
        }
        first = 8;
    }
    for (size_t len = first; len <= n; len <<= 1)
    {
        const size_t half = len / 2;
        const size_t stride = n / len;
        for (size_t s = 0; s < n; s += len)
        {
            double* u = d + 2 * s;
            double* x = d + 2 * (s + half);
            for (size_t k = 0; k < half; ++k)
            {
                const double wr = table[k * stride].real(), wi = sign * table[k * stride].imag();
                const double xr = x[2 * k], xi = x[2 * k + 1];
                const double vr = xr * wr - xi * wi, vi = xr * wi + xi * wr;
                const double ur = u[2 * k], ui = u[2 * k + 1];
                u[2 * k] = ur + vr;
                u[2 * k + 1] = ui + vi;
                x[2 * k] = ur - vr;
                x[2 * k + 1] = ui - vi;
            }
        }
    }
}

} // namespace voice::retune
