#include "voicelib/frontend/RealFft.h"

#include "voicelib/notes/Units.h"

#include <cmath>

namespace voice
{
namespace
{

// Two doubles side by side (SSE2, present on every x86-64; other targets
// lower it to scalar code). Unaligned loads are allowed.
typedef double Pair __attribute__((vector_size(16), aligned(8)));

inline Pair load(const double* p)
{
    return *reinterpret_cast<const Pair*>(p);
}
inline void store(double* p, Pair v)
{
    *reinterpret_cast<Pair*>(p) = v;
}

// One run of m butterflies, two at a time when m is even.
void butterflies(double* ar, double* ai, double* br, double* bi, const double* wc, const double* ws, size_t m)
{
    if (m % 2 != 0)
    {
        for (size_t j = 0; j < m; ++j)
        {
            const double tr = br[j] * wc[j] - bi[j] * ws[j];
            const double ti = br[j] * ws[j] + bi[j] * wc[j];
            br[j] = ar[j] - tr;
            bi[j] = ai[j] - ti;
            ar[j] += tr;
            ai[j] += ti;
        }
        return;
    }
    for (size_t j = 0; j < m; j += 2)
    {
        const Pair c = load(wc + j), s = load(ws + j);
        const Pair xr = load(br + j), xi = load(bi + j);
        const Pair tr = xr * c - xi * s;
        const Pair ti = xr * s + xi * c;
        const Pair yr = load(ar + j), yi = load(ai + j);
        store(br + j, yr - tr);
        store(bi + j, yi - ti);
        store(ar + j, yr + tr);
        store(ai + j, yi + ti);
    }
}

} // namespace

RealFft::RealFft(size_t size) : size_(size), half_(size / 2)
{
    int bits = 0;
    while ((size_t { 1 } << bits) < half_)
        ++bits;
    reverse_.resize(half_);
    for (size_t n = 0; n < half_; ++n)
    {
        size_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((n >> b) & 1) << (bits - 1 - b);
        reverse_[n] = r;
    }

    // Twiddles of the stage of width 2m sit at [m, 2m): contiguous for the
    // inner butterfly loop.
    stageCos_.assign(std::max<size_t>(half_, 1), 0.0);
    stageSin_.assign(std::max<size_t>(half_, 1), 0.0);
    for (size_t m = 1; m < half_; m *= 2)
        for (size_t j = 0; j < m; ++j)
        {
            const double a = -kPi * static_cast<double>(j) / static_cast<double>(m);
            stageCos_[m + j] = std::cos(a);
            stageSin_[m + j] = std::sin(a);
        }

    splitCos_.resize(half_ + 1);
    splitSin_.resize(half_ + 1);
    for (size_t k = 0; k <= half_; ++k)
    {
        const double a = -2.0 * kPi * static_cast<double>(k) / static_cast<double>(size_);
        splitCos_[k] = std::cos(a);
        splitSin_[k] = std::sin(a);
    }
    re_.resize(half_);
    im_.resize(half_);
}

void RealFft::magnitudes(const double* frame, double* magnitudes)
{
    double* re = re_.data();
    double* im = im_.data();
    for (size_t n = 0; n < half_; ++n)
    {
        const size_t r = reverse_[n];
        re[n] = frame[2 * r];
        im[n] = frame[2 * r + 1];
    }

    // Widths 2 and 4 together: their twiddles are 1 and -i.
    size_t m = 1;
    if (half_ >= 4)
    {
        for (size_t base = 0; base < half_; base += 4)
        {
            double* r = re + base;
            double* i = im + base;
            const double r0 = r[0] + r[1], i0 = i[0] + i[1];
            const double r1 = r[0] - r[1], i1 = i[0] - i[1];
            const double r2 = r[2] + r[3], i2 = i[2] + i[3];
            const double r3 = r[2] - r[3], i3 = i[2] - i[3];
            r[0] = r0 + r2;
            i[0] = i0 + i2;
            r[2] = r0 - r2;
            i[2] = i0 - i2;
            r[1] = r1 + i3; // (r3 + i i3) * -i = i3 - i r3
            i[1] = i1 - r3;
            r[3] = r1 - i3;
            i[3] = i1 + r3;
        }
        m = 4;
    }
    for (; m < half_; m *= 2)
        for (size_t base = 0; base < half_; base += 2 * m)
            butterflies(re + base, im + base, re + base + m, im + base + m, stageCos_.data() + m, stageSin_.data() + m,
                        m);

    // Z = FFT of the packed frame. With E and O the transforms of the even and
    // odd samples, Z[k] = E[k] + i O[k], so E[k] = (Z[k] + conj Z[M-k]) / 2,
    // O[k] = (Z[k] - conj Z[M-k]) / 2i, and X[k] = E[k] + W^k O[k].
    magnitudes[0] = std::abs(re[0] + im[0]);
    magnitudes[half_] = std::abs(re[0] - im[0]);
    for (size_t k = 1; k < half_; ++k)
    {
        const size_t c = half_ - k;
        const double er = 0.5 * (re[k] + re[c]);
        const double ei = 0.5 * (im[k] - im[c]);
        const double orr = 0.5 * (im[k] + im[c]);
        const double oi = -0.5 * (re[k] - re[c]);
        const double xr = er + splitCos_[k] * orr - splitSin_[k] * oi;
        const double xi = ei + splitCos_[k] * oi + splitSin_[k] * orr;
        magnitudes[k] = std::sqrt(xr * xr + xi * xi);
    }
}

} // namespace voice
