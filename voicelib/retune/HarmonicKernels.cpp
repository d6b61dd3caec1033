#include "voicelib/retune/HarmonicKernels.h"

#include "voicelib/retune/VectorKernels.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace voice::retune
{
namespace
{

using simd::addTo;
using simd::loadFrom;
using simd::storeTo;

/** cos and sin of one vector: the quadrant by rounding phase * 2/pi, the
    remainder by a three-part Cody-Waite reduction, then the minimax
    polynomials of sin and cos on [-pi/4, pi/4] (fdlibm's kernels). */
template <typename V>
__attribute__((always_inline)) inline void sinCosVector(const V& x, V& cosOut, V& sinOut)
{
    using I = decltype(x < x); // the 64-bit integer vector of V's lane count
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kShifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    constexpr double kPio2a = 1.57079632673412561417e+00;
    constexpr double kPio2b = 6.07710050630396597660e-11;
    constexpr double kPio2c = 2.02226624871116645580e-21;
    const V shifted = x * kTwoOverPi + kShifter;
    I bits;
    static_assert(sizeof(I) == sizeof(V));
    __builtin_memcpy(&bits, &shifted, sizeof(V));
    const V q = shifted - kShifter;
    const V r = ((x - q * kPio2a) - q * kPio2b) - q * kPio2c;
    const V z = r * r;

    const V sinPoly =
        8.33333333332248946124e-03 +
        z * (-1.98412698298579493134e-04 +
             z * (2.75573137070700676789e-06 + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)));
    const V s = r + (z * r) * (-1.66666666666666324348e-01 + z * sinPoly);
    const V cosPoly = z * (4.16666666666666019037e-02 +
                           z * (-1.38888888888741095749e-03 +
                                z * (2.48015872894767294178e-05 +
                                     z * (-2.75573143513906633035e-07 +
                                          z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const V hz = 0.5 * z;
    const V w = 1.0 - hz;
    const V c = w + (((1.0 - w) - hz) + z * cosPoly);

    const I quadrant = bits & 3;
    const I swap = (quadrant & 1) != 0;
    const I sinNegative = (quadrant & 2) != 0;
    const I cosNegative = ((quadrant + 1) & 2) != 0;
    const V sn = swap ? c : s;
    const V cs = swap ? s : c;
    sinOut = sinNegative ? -sn : sn;
    cosOut = cosNegative ? -cs : cs;
}

/** e^x of one vector for |x| < 700: k = x / ln 2 rounded, the remainder by a
    two-part Cody-Waite reduction, its exponential by the Taylor series to
    degree 13 (|r| <= ln 2 / 2 leaves a term under 5e-18), then 2^k put into
    the exponent. */
template <typename V>
__attribute__((always_inline)) inline void expVector(const V& x, V& out)
{
    using I = decltype(x < x);
    constexpr double kLog2e = 1.44269504088896338700e+00;
    constexpr double kShifter = 6755399441055744.0;       // 1.5 * 2^52
    constexpr double kLn2Hi = 6.93147180369123816490e-01; // low 32 bits zero: k * kLn2Hi is exact
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    const V shifted = x * kLog2e + kShifter;
    const V k = shifted - kShifter;
    const V r = (x - k * kLn2Hi) - k * kLn2Lo;
    V p = V {} + 1.0 / 6227020800.0; // 1/13!
    constexpr double kInverseFactorials[] = { 1.0 / 479001600.0,
                                              1.0 / 39916800.0,
                                              1.0 / 3628800.0,
                                              1.0 / 362880.0,
                                              1.0 / 40320.0,
                                              1.0 / 5040.0,
                                              1.0 / 720.0,
                                              1.0 / 120.0,
                                              1.0 / 24.0,
                                              1.0 / 6.0,
                                              0.5,
                                              1.0,
                                              1.0 };
    for (const double c : kInverseFactorials)
        p = p * r + c;
    I shiftedBits, kBits, pBits;
    const V shifter = V {} + kShifter;
    __builtin_memcpy(&shiftedBits, &shifted, sizeof(V));
    __builtin_memcpy(&kBits, &shifter, sizeof(V));
    __builtin_memcpy(&pBits, &p, sizeof(V));
    pBits += (shiftedBits - kBits) << 52;
    __builtin_memcpy(&out, &pBits, sizeof(V));
}

template <typename V>
__attribute__((always_inline)) inline void expKernel(const double* x, size_t n, double* out)
{
    constexpr size_t W = sizeof(V) / sizeof(double);
    size_t m = 0;
    for (; m + W <= n; m += W)
    {
        V v, e;
        loadFrom(v, x + m);
        expVector(v, e);
        storeTo(out + m, e);
    }
    if (m < n)
    {
        double pad[W] = {};
        for (size_t l = 0; m + l < n; ++l)
            pad[l] = x[m + l];
        V v, e;
        loadFrom(v, pad);
        expVector(v, e);
        storeTo(pad, e);
        for (size_t l = 0; m + l < n; ++l)
            out[m + l] = pad[l];
    }
}

/** The Gaussian gather of `gaussianGather`, Blocks vectors of positions at a
    time so that each grid value loaded serves them all and the blocks' chains
    hide each other's latency. Each lane walks the grid from the common centre
    outwards, its weight carried by the ratio of neighbouring Gaussian values,
    which itself changes by the constant e^(-2 alpha) a step: two
    multiplications a grid point, and no chain longer than half the window. */
template <typename V, int Blocks, int Grids>
__attribute__((always_inline)) inline void gaussianGatherBlocks(const double* cells, int count, int nLo, int nCentre,
                                                                int nHi, double alpha, const double* const* grids,
                                                                double* const* outs)
{
    constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
    const double step = std::exp(-2.0 * alpha);
    for (int q0 = 0; q0 < count; q0 += W * Blocks)
    {
        V p0[Blocks], upRatio[Blocks], downRatio[Blocks], acc[Blocks][Grids];
        for (int b = 0; b < Blocks; ++b)
        {
            V f;
            loadFrom(f, cells + q0 + b * W);
            f -= static_cast<double>(nCentre);
            expVector(-alpha * f * f, p0[b]);
            expVector(alpha * (2.0 * f - 1.0), upRatio[b]);
            expVector(-alpha * (2.0 * f + 1.0), downRatio[b]);
            for (int g = 0; g < Grids; ++g)
                acc[b][g] = V {};
        }
        auto walk = [&](int from, int to, int direction, V* p, V* ratio) __attribute__((always_inline))
        {
            for (int n = from; n != to; n += direction)
            {
                double value[Grids];
                for (int g = 0; g < Grids; ++g)
                    value[g] = grids[g][n];
#pragma GCC unroll 4
                for (int b = 0; b < Blocks; ++b)
                {
                    for (int g = 0; g < Grids; ++g)
                        acc[b][g] += p[b] * value[g];
                    p[b] *= ratio[b];
                    ratio[b] *= step;
                }
            }
        };
        V p[Blocks], ratio[Blocks];
        for (int b = 0; b < Blocks; ++b)
        {
            p[b] = p0[b];
            ratio[b] = upRatio[b];
        }
        walk(nCentre, nHi + 1, 1, p, ratio);
        for (int b = 0; b < Blocks; ++b)
        {
            p[b] = p0[b] * downRatio[b];
            ratio[b] = downRatio[b] * step;
        }
        walk(nCentre - 1, nLo - 1, -1, p, ratio);
        for (int b = 0; b < Blocks; ++b)
            for (int g = 0; g < Grids; ++g)
                storeTo(outs[g] + q0 + b * W, acc[b][g]);
    }
}

// Position vectors per gather step: four 8-lane vectors hold the refinement's
// 25 candidates at once; narrower sets take two at a time, within their
// registers.
template <typename V>
constexpr int kGatherBlocks = sizeof(V) == 64 ? 4 : 2;

template <typename V>
__attribute__((always_inline)) inline void gaussianGatherKernel(const double* cells, int count, int nLo, int nCentre,
                                                                int nHi, double alpha, const double* const* grids,
                                                                int gridCount, double* const* outs)
{
    if (gridCount == 4)
        gaussianGatherBlocks<V, kGatherBlocks<V>, 4>(cells, count, nLo, nCentre, nHi, alpha, grids, outs);
    else
        gaussianGatherBlocks<V, kGatherBlocks<V>, 2>(cells, count, nLo, nCentre, nHi, alpha, grids, outs);
}

template <typename V>
__attribute__((always_inline)) inline void sinCosKernel(const double* phase, size_t n, double* cosOut, double* sinOut)
{
    constexpr size_t W = sizeof(V) / sizeof(double);
    constexpr double kLimit = 1e6;
    size_t m = 0;
    for (; m + W <= n; m += W)
    {
        V x, c, s;
        loadFrom(x, phase + m);
        bool small = true;
        for (size_t l = 0; l < W; ++l)
            small = small && std::abs(x[l]) < kLimit;
        if (!small)
        {
            for (size_t l = 0; l < W; ++l)
            {
                cosOut[m + l] = std::cos(phase[m + l]);
                sinOut[m + l] = std::sin(phase[m + l]);
            }
            continue;
        }
        sinCosVector(x, c, s);
        storeTo(cosOut + m, c);
        storeTo(sinOut + m, s);
    }
    for (; m < n; ++m)
    {
        cosOut[m] = std::cos(phase[m]);
        sinOut[m] = std::sin(phase[m]);
    }
}

/** The fit sums over Blocks independent vectors of native width at a time, so
    that the recursion's latency hides behind the other blocks' work; the
    blocks' terms are added straight onto the lane sums loaded from memory.
    cos(j phi) and sin(j phi) come from the three-term recursion
    x_(j+1) = 2 cos(phi) x_j - x_(j-1): one fused multiply-add per power for
    each, where the rotation by e^(i phi) takes two; its rounding error grows
    as j^2 rather than j, about 1e-11 at the highest power a fit uses. */
template <typename V, int Blocks>
__attribute__((always_inline)) inline void fitSumsKernel(const double* cosPhi, const double* sinPhi,
                                                         const double* weight, const double* x, int length, int K,
                                                         double* acc)
{
    constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
    constexpr int B = W * Blocks;
    const int J = 2 * K;
    if (length <= 0)
    {
        for (int i = 0; i < 4 * W * (J + 1); ++i)
            acc[i] = 0.0;
        return;
    }
    double pad[4][B];
    for (int m0 = 0; m0 < length; m0 += B)
    {
        // The first step starts the lane sums from zero in registers instead
        // of reading them, so the caller clears nothing; 0 + t is t, so the
        // sums are the same to the bit.
        const bool first = m0 == 0;
        const double *pc = cosPhi + m0, *ps = sinPhi + m0, *pw = weight + m0, *px = x + m0;
        if (m0 + B > length)
        {
            for (int l = 0; l < B; ++l)
            {
                const bool in = m0 + l < length;
                pad[0][l] = in ? pc[l] : 1.0;
                pad[1][l] = in ? ps[l] : 0.0;
                pad[2][l] = in ? pw[l] : 0.0;
                pad[3][l] = in ? px[l] : 0.0;
            }
            pc = pad[0];
            ps = pad[1];
            pw = pad[2];
            px = pad[3];
        }
        // zr, zi: cos and sin of j phi; pr, pi: of (j - 1) phi.
        V c2[Blocks], w[Blocks], wx[Blocks], zr[Blocks], zi[Blocks], pr[Blocks], pi[Blocks];
        V w0 {};
#pragma GCC unroll 8
        for (int b = 0; b < Blocks; ++b)
        {
            loadFrom(zr[b], pc + b * W);
            loadFrom(zi[b], ps + b * W);
            loadFrom(w[b], pw + b * W);
            loadFrom(wx[b], px + b * W);
            wx[b] = w[b] * wx[b];
            c2[b] = zr[b] + zr[b];
            pr[b] = V {} + 1.0;
            pi[b] = V {};
            w0 += w[b];
        }
        if (first)
            storeTo(acc, w0);
        else
            addTo(acc, w0);
        // One power j: its sums from (cr, ci) = cos, sin of j phi, then
        // (pr, pi), which held those of (j - 1) phi, overwritten with those of
        // (j + 1) phi. The next power swaps the two roles, so two powers at a
        // time move no vector between registers.
        auto power = [&](int j, V* cr, V* ci, V* qr, V* qi, bool withData) __attribute__((always_inline))
        {
            double* a = acc + 4 * W * j;
            V sc {}, ss {}, xc {}, xs {};
            if (!first)
            {
                loadFrom(sc, a);
                loadFrom(ss, a + W);
                if (withData)
                {
                    loadFrom(xc, a + 2 * W);
                    loadFrom(xs, a + 3 * W);
                }
            }
#pragma GCC unroll 8
            for (int b = 0; b < Blocks; ++b)
            {
                sc += w[b] * cr[b];
                ss += w[b] * ci[b];
                if (withData)
                {
                    xc += wx[b] * cr[b];
                    xs += wx[b] * ci[b];
                }
                qr[b] = c2[b] * cr[b] - qr[b];
                qi[b] = c2[b] * ci[b] - qi[b];
            }
            storeTo(a, sc);
            storeTo(a + W, ss);
            if (withData)
            {
                storeTo(a + 2 * W, xc);
                storeTo(a + 3 * W, xs);
            }
        };
        int j = 1;
        for (; j + 1 <= K; j += 2)
        {
            power(j, zr, zi, pr, pi, true);
            power(j + 1, pr, pi, zr, zi, true);
        }
        if (j <= K)
        {
            power(j, zr, zi, pr, pi, true);
            ++j;
            for (int b = 0; b < Blocks; ++b)
            {
                std::swap(zr[b], pr[b]);
                std::swap(zi[b], pi[b]);
            }
        }
        for (; j + 1 <= J; j += 2)
        {
            power(j, zr, zi, pr, pi, false);
            power(j + 1, pr, pi, zr, zi, false);
        }
        if (j <= J)
            power(j, zr, zi, pr, pi, false);
    }
}

/** Sums of harmonics along a phase track, Blocks vectors of samples at a time
    with the coefficients broadcast. */
template <typename V, int Blocks>
__attribute__((always_inline)) inline void seriesKernel(const double* cosPsi, const double* sinPsi, size_t n,
                                                        const double* re, const double* im, int K, double* out)
{
    constexpr size_t W = sizeof(V) / sizeof(double);
    constexpr size_t B = W * Blocks;
    for (size_t m0 = 0; m0 < n; m0 += B)
    {
        double pad[2][B], padOut[B];
        const double *pc = cosPsi + m0, *ps = sinPsi + m0;
        double* po = out + m0;
        const bool partial = m0 + B > n;
        if (partial)
        {
            for (size_t l = 0; l < B; ++l)
            {
                const bool in = m0 + l < n;
                pad[0][l] = in ? pc[l] : 1.0;
                pad[1][l] = in ? ps[l] : 0.0;
            }
            pc = pad[0];
            ps = pad[1];
            po = padOut;
        }
        // zr, zi: cos and sin of k psi; pr, pi: of (k - 1) psi, by the
        // three-term recursion of the fit sums.
        V c2[Blocks], zr[Blocks], zi[Blocks], pr[Blocks], pi[Blocks], sum[Blocks];
#pragma GCC unroll 8
        for (int b = 0; b < Blocks; ++b)
        {
            loadFrom(zr[b], pc + b * W);
            loadFrom(zi[b], ps + b * W);
            c2[b] = zr[b] + zr[b];
            pr[b] = V {} + 1.0;
            pi[b] = V {};
            sum[b] = V {};
        }
        // Two harmonics a step, the recursion's vectors swapping roles as in
        // the fit sums.
        auto harmonic = [&](int k, V* cr, V* ci, V* qr, V* qi) __attribute__((always_inline))
        {
            const double a = re[k], bk = im[k];
#pragma GCC unroll 8
            for (int b = 0; b < Blocks; ++b)
            {
                sum[b] += a * cr[b] + bk * ci[b];
                qr[b] = c2[b] * cr[b] - qr[b];
                qi[b] = c2[b] * ci[b] - qi[b];
            }
        };
        int k = 0;
        for (; k + 1 < K; k += 2)
        {
            harmonic(k, zr, zi, pr, pi);
            harmonic(k + 1, pr, pi, zr, zi);
        }
        if (k < K)
            harmonic(k, zr, zi, pr, pi);
#pragma GCC unroll 8
        for (int b = 0; b < Blocks; ++b)
            storeTo(po + b * W, sum[b]);
        if (partial)
            for (size_t l = 0; m0 + l < n; ++l)
                out[m0 + l] = padOut[l];
    }
}

// Samples per fit and series step: Blocks vectors of native width, enough to
// hide the recursion's latency on each instruction set.
template <typename V>
constexpr int kBlocks = sizeof(V) == 32 ? 2 : 4;

struct Kernels
{
    void (*sinCos)(const double*, size_t, double*, double*);
    void (*fitSums)(const double*, const double*, const double*, const double*, int, int, double*);
    void (*series)(const double*, const double*, size_t, const double*, const double*, int, double*);
    void (*exp)(const double*, size_t, double*);
    void (*gather)(const double*, int, int, int, int, double, const double* const*, int, double* const*);
    int fitLanes;
    int gatherLanes;
};

#define SV_KERNEL_SET(suffix, attribute, V)                                                                            \
    attribute void sinCos##suffix(const double* p, size_t n, double* c, double* s)                                     \
    {                                                                                                                  \
        sinCosKernel<V>(p, n, c, s);                                                                                   \
    }                                                                                                                  \
    attribute void fitSums##suffix(const double* c, const double* s, const double* w, const double* x, int n, int K,   \
                                   double* acc)                                                                        \
    {                                                                                                                  \
        fitSumsKernel<V, kBlocks<V>>(c, s, w, x, n, K, acc);                                                           \
    }                                                                                                                  \
    attribute void series##suffix(const double* c, const double* s, size_t n, const double* re, const double* im,      \
                                  int K, double* out)                                                                  \
    {                                                                                                                  \
        seriesKernel<V, kBlocks<V>>(c, s, n, re, im, K, out);                                                          \
    }                                                                                                                  \
    attribute void exp##suffix(const double* x, size_t n, double* out)                                                 \
    {                                                                                                                  \
        expKernel<V>(x, n, out);                                                                                       \
    }                                                                                                                  \
    attribute void gather##suffix(const double* cells, int count, int nLo, int nCentre, int nHi, double alpha,         \
                                  const double* const* grids, int gridCount, double* const* outs)                      \
    {                                                                                                                  \
        gaussianGatherKernel<V>(cells, count, nLo, nCentre, nHi, alpha, grids, gridCount, outs);                       \
    }

SV_VECTOR_SETS(SV_KERNEL_SET)

#undef SV_KERNEL_SET

Kernels pickKernels()
{
    switch (simd::bestIsa())
    {
#if SV_VECTOR_X86
    case simd::Isa::avx512:
        return { sinCosAvx512, fitSumsAvx512, seriesAvx512, expAvx512, gatherAvx512, 8, 8 * kGatherBlocks<simd::V8> };
    case simd::Isa::avx2:
        return { sinCosAvx2, fitSumsAvx2, seriesAvx2, expAvx2, gatherAvx2, 4, 4 * kGatherBlocks<simd::V4> };
#endif
    default:
        return {
            sinCosBaseline, fitSumsBaseline, seriesBaseline, expBaseline, gatherBaseline, 2, 2 * kGatherBlocks<simd::V2>
        };
    }
}

const Kernels& kernels()
{
    static const Kernels chosen = pickKernels();
    return chosen;
}

} // namespace

void sinCosTable(const double* phase, size_t n, double* cosOut, double* sinOut)
{
    kernels().sinCos(phase, n, cosOut, sinOut);
}

int fitSumLanes()
{
    return kernels().fitLanes;
}

void fitSums(const double* cosPhi, const double* sinPhi, const double* weight, const double* x, int length, int K,
             double* acc)
{
    kernels().fitSums(cosPhi, sinPhi, weight, x, length, K, acc);
}

void harmonicSeries(const double* cosPsi, const double* sinPsi, size_t n, const double* re, const double* im, int K,
                    double* out)
{
    kernels().series(cosPsi, sinPsi, n, re, im, K, out);
}

void expTable(const double* x, size_t n, double* out)
{
    kernels().exp(x, n, out);
}

int gaussianGatherLanes()
{
    return kernels().gatherLanes;
}

void gaussianGather(const double* cells, int count, int nLo, int nCentre, int nHi, double alpha,
                    const double* const* grids, int gridCount, double* const* outs)
{
    kernels().gather(cells, count, nLo, nCentre, nHi, alpha, grids, gridCount, outs);
}

} // namespace voice::retune
