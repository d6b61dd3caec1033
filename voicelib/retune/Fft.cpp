#include "voicelib/retune/Fft.h"

#include "voicelib/notes/Units.h"

#include <algorithm>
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

/** The radix-2 stages from groups of `first` points up to n, in place. */
void stages(double* d, size_t n, size_t first, const std::vector<std::complex<double>>& table, double sign)
{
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
    stages(d, n, first, table, sign);
}

void fftOfPadded(const std::complex<double>* input, size_t used, std::vector<std::complex<double>>& data)
{
    const size_t n = data.size();
    if (n < 4 || used > n / 4)
    {
        std::copy(input, input + std::min(used, n), data.begin());
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(std::min(used, n)), data.end(),
                  std::complex<double>(0.0, 0.0));
        fft(data, false);
        return;
    }
    // In bit-reversed order an input index below n / 4 lands on a multiple
    // of four, the three after it on padding; the first two stages then
    // turn each group of four into four copies of its one value. So the
    // input is written straight to its places, four times each, and the
    // transform goes on from the third stage: no reordering pass and no
    // clearing of the padding.
    size_t log2Quarter = 0;
    while ((size_t { 4 } << log2Quarter) < n)
        ++log2Quarter;
    auto* d = reinterpret_cast<double*>(data.data());
    for (size_t s = 0, r = 0; s < n / 4; ++s)
    {
        const std::complex<double> v = r < used ? input[r] : std::complex<double>(0.0, 0.0);
        double* p = d + 8 * s;
        p[0] = p[2] = p[4] = p[6] = v.real();
        p[1] = p[3] = p[5] = p[7] = v.imag();
        // r: s + 1 with its log2Quarter bits reversed, by a reversed carry.
        size_t bit = (n / 4) >> 1;
        for (; bit != 0 && (r & bit) != 0; bit >>= 1)
            r &= ~bit;
        r |= bit;
    }
    stages(d, n, 8, twiddles(n), 1.0);
}

} // namespace voice::retune
