// The linear solvers of the pitch-scale fit, on the vector layer of
// VectorKernels.h: a Cholesky solve (the reference the fit's answers are
// checked against), Levinson's recursion on the fit's Hermitian Toeplitz
// system, and the explained energies of several candidate fits at once, one
// per vector lane. See LinearSolvers.h for the systems and PitchScale.h for
// why the fit is solved this way.

#include "voicelib/retune/LinearSolvers.h"

#include "voicelib/retune/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace voice::retune
{
namespace
{

/** Dot product of p and q over n values, in 8-lane partial sums. */
template <int Unused>
__attribute__((always_inline)) inline double dot(const double* p, const double* q, size_t n)
{
    using Eight = double __attribute__((vector_size(8 * sizeof(double))));
    Eight acc {};
    size_t m = 0;
    for (; m + 8 <= n; m += 8)
    {
        Eight a, b;
        __builtin_memcpy(&a, p + m, sizeof(Eight));
        __builtin_memcpy(&b, q + m, sizeof(Eight));
        acc += a * b;
    }
    double tail = 0.0;
    for (; m < n; ++m)
        tail += p[m] * q[m];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7])) + tail;
}

/** Cholesky solve on a row-major n x n matrix (lower triangle read, L written
    over it) with the ridge of 1e-10 of the largest diagonal entry. */
template <int Unused>
__attribute__((always_inline)) inline bool choleskyKernel(double* a, double* b, int size)
{
    const auto n = static_cast<size_t>(size);
    double dmax = 0.0;
    for (size_t i = 0; i < n; ++i)
        dmax = std::max(dmax, a[i * n + i]);
    const double ridge = 1e-10 * std::max(dmax, 1e-300);
    for (size_t i = 0; i < n; ++i)
        a[i * n + i] += ridge;

    for (size_t i = 0; i < n; ++i)
    {
        const double* li = a + i * n;
        const double g = li[i] - dot<0>(li, li, i);
        if (!(g > 0.0))
            return false;
        const double pivot = std::sqrt(g);
        a[i * n + i] = pivot;
        for (size_t k = i + 1; k < n; ++k)
        {
            double* lk = a + k * n;
            lk[i] = (lk[i] - dot<0>(lk, li, i)) / pivot;
        }
    }

    for (size_t i = 0; i < n; ++i)
        b[i] = (b[i] - dot<0>(a + i * n, b, i)) / a[i * n + i];
    // L^T x = y by columns of L^T, that is rows of L, which lie contiguous.
    for (size_t i = n; i-- > 0;)
    {
        const double* li = a + i * n;
        const double xi = b[i] / li[i];
        b[i] = xi;
        for (size_t j = 0; j < i; ++j)
            b[j] -= li[j] * xi;
    }
    return true;
}

/** Three complex dot products of one vector (ar, ai) with three others, in
    one pass over it: re[v] + i im[v] = sum over i < n of (ar + i ai)[i] *
    (br[v] + i bi[v])[i], each in 4-lane partial sums. */
template <int Unused>
__attribute__((always_inline)) inline void complexDot3(const double* ar, const double* ai, const double* const* br,
                                                       const double* const* bi, size_t n, double* re, double* im)
{
    using Four = double __attribute__((vector_size(4 * sizeof(double))));
    // The pointers held apart from the arrays, so the loop does not reload them.
    const double *b0r = br[0], *b0i = bi[0], *b1r = br[1], *b1i = bi[1], *b2r = br[2], *b2i = bi[2];
    Four s0r {}, s0i {}, s1r {}, s1i {}, s2r {}, s2i {};
    size_t m = 0;
    for (; m + 4 <= n; m += 4)
    {
        Four xr, xi, yr, yi;
        __builtin_memcpy(&xr, ar + m, sizeof(Four));
        __builtin_memcpy(&xi, ai + m, sizeof(Four));
        __builtin_memcpy(&yr, b0r + m, sizeof(Four));
        __builtin_memcpy(&yi, b0i + m, sizeof(Four));
        s0r += xr * yr - xi * yi;
        s0i += xr * yi + xi * yr;
        __builtin_memcpy(&yr, b1r + m, sizeof(Four));
        __builtin_memcpy(&yi, b1i + m, sizeof(Four));
        s1r += xr * yr - xi * yi;
        s1i += xr * yi + xi * yr;
        __builtin_memcpy(&yr, b2r + m, sizeof(Four));
        __builtin_memcpy(&yi, b2i + m, sizeof(Four));
        s2r += xr * yr - xi * yi;
        s2i += xr * yi + xi * yr;
    }
    const Four sr[3] = { s0r, s1r, s2r }, si[3] = { s0i, s1i, s2i };
    for (int v = 0; v < 3; ++v)
    {
        double tr = 0.0, ti = 0.0;
        for (size_t k = m; k < n; ++k)
        {
            tr += ar[k] * br[v][k] - ai[k] * bi[v][k];
            ti += ar[k] * bi[v][k] + ai[k] * br[v][k];
        }
        re[v] = ((sr[v][0] + sr[v][2]) + (sr[v][1] + sr[v][3])) + tr;
        im[v] = ((si[v][0] + si[v][2]) + (si[v][1] + si[v][3])) + ti;
    }
}

/** v += a * u and w += c * u over n complex values (split real and imaginary
    parts), in one pass over u. */
template <int Unused>
__attribute__((always_inline)) inline void complexAxpy2(double* vr, double* vi, double ar, double ai, double* wr,
                                                        double* wi, double cr, double ci, const double* ur,
                                                        const double* ui, size_t n)
{
    using Four = double __attribute__((vector_size(4 * sizeof(double))));
    size_t m = 0;
    for (; m + 4 <= n; m += 4)
    {
        Four xr, xi, zr, zi, pr, pi;
        __builtin_memcpy(&xr, vr + m, sizeof(Four));
        __builtin_memcpy(&xi, vi + m, sizeof(Four));
        __builtin_memcpy(&zr, wr + m, sizeof(Four));
        __builtin_memcpy(&zi, wi + m, sizeof(Four));
        __builtin_memcpy(&pr, ur + m, sizeof(Four));
        __builtin_memcpy(&pi, ui + m, sizeof(Four));
        xr += ar * pr - ai * pi;
        xi += ar * pi + ai * pr;
        zr += cr * pr - ci * pi;
        zi += cr * pi + ci * pr;
        __builtin_memcpy(vr + m, &xr, sizeof(Four));
        __builtin_memcpy(vi + m, &xi, sizeof(Four));
        __builtin_memcpy(wr + m, &zr, sizeof(Four));
        __builtin_memcpy(wi + m, &zi, sizeof(Four));
    }
    for (; m < n; ++m)
    {
        const double pr = ur[m], pi = ui[m];
        vr[m] += ar * pr - ai * pi;
        vi[m] += ar * pi + ai * pr;
        wr[m] += cr * pr - ci * pi;
        wi[m] += cr * pi + ci * pr;
    }
}

/** out = (p - a * q) * scale over n complex values. */
template <int Unused>
__attribute__((always_inline)) inline void complexCombine(double* outr, double* outi, const double* pr,
                                                          const double* pi, double ar, double ai, const double* qr,
                                                          const double* qi, double scale, size_t n)
{
    using Four = double __attribute__((vector_size(4 * sizeof(double))));
    size_t m = 0;
    for (; m + 4 <= n; m += 4)
    {
        Four xr, xi, yr, yi;
        __builtin_memcpy(&xr, pr + m, sizeof(Four));
        __builtin_memcpy(&xi, pi + m, sizeof(Four));
        __builtin_memcpy(&yr, qr + m, sizeof(Four));
        __builtin_memcpy(&yi, qi + m, sizeof(Four));
        const Four rr = (xr - (ar * yr - ai * yi)) * scale;
        const Four ri = (xi - (ar * yi + ai * yr)) * scale;
        __builtin_memcpy(outr + m, &rr, sizeof(Four));
        __builtin_memcpy(outi + m, &ri, sizeof(Four));
    }
    for (; m < n; ++m)
    {
        const double yr = qr[m], yi = qi[m];
        outr[m] = (pr[m] - (ar * yr - ai * yi)) * scale;
        outi[m] = (pi[m] - (ar * yi + ai * yr)) * scale;
    }
}

/** The backward vector of a Hermitian Toeplitz recursion from the forward
    one: b_i = conj(f_(n-1-i)) over n values. Computed through its own update,
    ([0; b] - conj(e) [f; 0]) / d, it comes out as exactly this: each of its
    products and differences is the forward update's with its signs turned,
    and IEEE arithmetic rounds -x as it rounds x. */
template <int Unused>
__attribute__((always_inline)) inline void mirrorConjugate(double* br, double* bi, const double* fr, const double* fi,
                                                           size_t n)
{
    using Four = double __attribute__((vector_size(4 * sizeof(double))));
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Four r, m;
        __builtin_memcpy(&r, fr + (n - 4 - i), sizeof(Four));
        __builtin_memcpy(&m, fi + (n - 4 - i), sizeof(Four));
        // The lanes reversed by name (both compilers take it, and it is the
        // same copy and sign change as a shuffle).
        const Four reversedR = { r[3], r[2], r[1], r[0] };
        const Four reversedM = -Four { m[3], m[2], m[1], m[0] };
        __builtin_memcpy(br + i, &reversedR, sizeof(Four));
        __builtin_memcpy(bi + i, &reversedM, sizeof(Four));
    }
    for (; i < n; ++i)
    {
        br[i] = fr[n - 1 - i];
        bi[i] = -fi[n - 1 - i];
    }
}

/** The normal equations of the harmonic fit, solved through their structure.
    In the basis e^(i k phi), k = -K..K, the weighted Gram matrix is Hermitian
    Toeplitz: entry (j, k) is g_(k-j) with g_m = C_m + i S_m. The real system
    of the cosines and sines (with its ridge eps on the diagonal) is that
    system with the row and column of k = 0 left out (and 2 eps on the
    diagonal). Levinson's recursion on all 2K + 1 unknowns solves for the data
    (y) and for the unit vector at k = 0 (z); removing the k = 0 component,
    c = y - (y_0 / z_0) z, gives the same solution in O(K^2) instead of the
    O(K^3) of a Cholesky factorisation.

    False where Cholesky would meet a pivot that is not positive: the
    recursion's prediction error is then not positive. `rhs` holds the K
    cosine then K sine sums; `out` receives a_k then b_k. `work` holds
    14 (2K + 1) doubles. */
template <int Unused>
__attribute__((always_inline)) inline bool toeplitzKernel(const double* C, const double* S, const double* rhs, int K,
                                                          double* out, double* work)
{
    const auto N = static_cast<size_t>(2 * K + 1);
    const auto uK = static_cast<size_t>(K);
    double* tr = work; // t_m = conj(g_m) stored reversed: tr[N - m] = Re t_m, m = 1..N-1
    double* ti = work + N;
    double* fr[2] = { work + 2 * N, work + 3 * N }; // forward vector, ping-pong
    double* fi[2] = { work + 4 * N, work + 5 * N };
    double* br[2] = { work + 6 * N, work + 7 * N }; // backward vector, J conj(f)
    double* bi[2] = { work + 8 * N, work + 9 * N };
    double* yr = work + 10 * N; // solution for the data
    double* yi = work + 11 * N;
    double* zr = work + 12 * N; // solution for the unit vector at k = 0
    double* zi = work + 13 * N;

    double dmax = 0.0;
    for (size_t k = 1; k <= uK; ++k)
        dmax = std::max({ dmax, 0.5 * (C[0] + C[2 * k]), 0.5 * (C[0] - C[2 * k]) });
    const double ridge = 1e-10 * std::max(dmax, 1e-300);
    const double t0 = C[0] + 2.0 * ridge;
    if (!(t0 > 0.0))
        return false;
    for (size_t m = 1; m < N; ++m)
    {
        tr[N - m] = C[m];
        ti[N - m] = -S[m];
    }
    // Right-hand side at position p (k = p - K): conj of sum w x e^(i k phi).
    auto rho = [&](size_t p, double& re, double& im) {
        if (p == uK)
        {
            re = im = 0.0;
            return;
        }
        const size_t k = p > uK ? p - uK : uK - p;
        re = rhs[k - 1];
        im = p > uK ? -rhs[uK + k - 1] : rhs[uK + k - 1];
    };

    int cur = 0;
    fr[0][0] = 1.0 / t0;
    fi[0][0] = 0.0;
    br[0][0] = fr[0][0];
    bi[0][0] = 0.0;
    double r0r, r0i;
    rho(0, r0r, r0i);
    yr[0] = r0r / t0;
    yi[0] = r0i / t0;
    zr[0] = uK == 0 ? 1.0 / t0 : 0.0;
    zi[0] = 0.0;

    for (size_t n = 1; n < N; ++n)
    {
        // Errors of the extended vectors in the new last row: sum t_(n-i) v_i.
        const double* trn = tr + (N - n);
        const double* tin = ti + (N - n);
        // The errors of the forward vector and of both solutions so far, in
        // one pass over the row.
        const double* vr[3] = { fr[cur], yr, zr };
        const double* vi[3] = { fi[cur], yi, zi };
        double dotr[3], doti[3];
        complexDot3<0>(trn, tin, vr, vi, n, dotr, doti);
        const double er = dotr[0], ei = doti[0];
        const double d = 1.0 - (er * er + ei * ei);
        if (!(d > 0.0))
            return false;
        const double inv = 1.0 / d;
        // f' = ([f; 0] - e [0; b]) / d and b' = ([0; b] - conj(e) [f; 0]) / d.
        const int nxt = 1 - cur;
        double *f0r = fr[cur], *f0i = fi[cur], *b0r = br[cur], *b0i = bi[cur];
        double *f1r = fr[nxt], *f1i = fi[nxt], *b1r = br[nxt], *b1i = bi[nxt];
        f1r[0] = f0r[0] * inv;
        f1i[0] = f0i[0] * inv;
        complexCombine<0>(f1r + 1, f1i + 1, f0r + 1, f0i + 1, er, ei, b0r, b0i, inv, n - 1);
        f1r[n] = -(er * b0r[n - 1] - ei * b0i[n - 1]) * inv;
        f1i[n] = -(er * b0i[n - 1] + ei * b0r[n - 1]) * inv;
        mirrorConjugate<0>(b1r, b1i, f1r, f1i, n + 1);
        cur = nxt;

        const double yer = dotr[1], yei = doti[1], zer = dotr[2], zei = doti[2];
        double pr, pim;
        rho(n, pr, pim);
        yr[n] = yi[n] = 0.0;
        zr[n] = zi[n] = 0.0;
        complexAxpy2<0>(yr, yi, pr - yer, pim - yei, zr, zi, (n == uK ? 1.0 : 0.0) - zer, -zei, b1r, b1i, n + 1);
    }

    const double z0 = zr[uK];
    if (!(z0 > 0.0))
        return false;
    const double qr = yr[uK] / z0, qi = yi[uK] / z0;
    for (size_t k = 1; k <= uK; ++k)
    {
        const size_t p = uK + k;
        const double cr = yr[p] - (qr * zr[p] - qi * zi[p]);
        const double ci = yi[p] - (qr * zi[p] + qi * zr[p]);
        out[k - 1] = 2.0 * cr;
        out[uK + k - 1] = -2.0 * ci;
    }
    return true;
}

/** The explained energies of several fits at once, one per vector lane, every
    lane holding its own system of the same size (the refinement's
    candidates). The recursion is toeplitzKernel's for the data alone: the
    energy c^H rho of the solution without the k = 0 component equals
    y^H rho - |y_0|^2 / z_0, and z_0, the inverse's diagonal entry at k = 0,
    follows from the final forward vector f = T^-1 e_first by the
    Gohberg-Semencul formula, (sum_(m <= K) |f_m|^2 - sum_(m > K) |f_m|^2) / f_0,
    so no second right-hand side is carried.

    Lane q reads its sums from sums + q * stride: C_0..C_2K, S_0..S_2K, then
    the K cosine and K sine right-hand sides. `ok[q]` is 0 where that fit
    fails. `work` holds 14 * (2K + 1) lane vectors (aligned for V). */
template <typename V>
__attribute__((always_inline)) inline void toeplitzEnergiesKernel(const double* sums, size_t stride, int lanes, int K,
                                                                  double* energies, unsigned char* ok, V* work)
{
    using I = decltype(V {} < V {});
    constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
    const auto N = static_cast<size_t>(2 * K + 1);
    const auto uK = static_cast<size_t>(K);
    V* tr = work; // t_m = conj(g_m), m = 0..N-1
    V* ti = work + N;
    V* fr[2] = { work + 2 * N, work + 3 * N };
    V* fi[2] = { work + 4 * N, work + 5 * N };
    // work + 6N .. 10N: unused (the backward vectors of toeplitzKernel's layout).
    V* yr = work + 10 * N;
    V* yi = work + 11 * N;
    V* pr = work + 12 * N; // right-hand side by position (k = p - K)
    V* pi = work + 13 * N;

    // Lanes without a system of their own copy lane 0, so that they compute
    // harmlessly; their results are not reported.
    for (size_t m = 0; m < N; ++m)
        for (int l = 0; l < W; ++l)
        {
            const double* lane = sums + static_cast<size_t>(l < lanes ? l : 0) * stride;
            tr[m][l] = lane[m];
            ti[m][l] = -lane[N + m];
            const double* rhs = lane + 2 * N;
            if (m == uK)
                pr[m][l] = pi[m][l] = 0.0;
            else
            {
                const size_t k = m > uK ? m - uK : uK - m;
                pr[m][l] = rhs[k - 1];
                pi[m][l] = m > uK ? -rhs[uK + k - 1] : rhs[uK + k - 1];
            }
        }
    V ridge;
    for (int l = 0; l < W; ++l)
    {
        const double* C = sums + static_cast<size_t>(l < lanes ? l : 0) * stride;
        double dmax = 0.0;
        for (size_t k = 1; k <= uK; ++k)
            dmax = std::max({ dmax, 0.5 * (C[0] + C[2 * k]), 0.5 * (C[0] - C[2 * k]) });
        ridge[l] = 1e-10 * std::max(dmax, 1e-300);
    }
    const V zero {};
    const V one = zero + 1.0;
    V t0 = tr[0] + 2.0 * ridge;
    I bad = !(t0 > 0.0);
    t0 = bad ? one : t0;

    int cur = 0;
    fr[0][0] = one / t0;
    fi[0][0] = zero;
    yr[0] = pr[0] / t0;
    yi[0] = pi[0] / t0;

    for (size_t n = 1; n < N; ++n)
    {
        const int nxt = 1 - cur;
        const V *f0r = fr[cur], *f0i = fi[cur];
        V *f1r = fr[nxt], *f1i = fi[nxt];
        // The errors of the forward vector and of the solution so far, in one
        // pass over the row.
        V er = zero, ei = zero, yer = zero, yei = zero;
        for (size_t i = 0; i < n; ++i)
        {
            er += tr[n - i] * f0r[i] - ti[n - i] * f0i[i];
            ei += tr[n - i] * f0i[i] + ti[n - i] * f0r[i];
            yer += tr[n - i] * yr[i] - ti[n - i] * yi[i];
            yei += tr[n - i] * yi[i] + ti[n - i] * yr[i];
        }
        V d = 1.0 - (er * er + ei * ei);
        const I fails = !(d > 0.0);
        bad |= fails;
        d = fails ? one : d;
        er = fails ? zero : er;
        ei = fails ? zero : ei;
        const V inv = one / d;
        // The backward vector is never stored: it is the forward one mirrored
        // and conjugated (see mirrorConjugate), b_i = conj(f_(n-1-i)), read
        // in place.
        f1r[0] = f0r[0] * inv;
        f1i[0] = f0i[0] * inv;
        for (size_t i = 1; i < n; ++i)
        {
            const V b0r = f0r[n - i], b0i = -f0i[n - i];
            f1r[i] = (f0r[i] - (er * b0r - ei * b0i)) * inv;
            f1i[i] = (f0i[i] - (er * b0i + ei * b0r)) * inv;
        }
        {
            const V b0r = f0r[0], b0i = -f0i[0];
            f1r[n] = -(er * b0r - ei * b0i) * inv;
            f1i[n] = -(er * b0i + ei * b0r) * inv;
        }
        cur = nxt;

        const V ar = pr[n] - yer, ai = pi[n] - yei;
        yr[n] = zero;
        yi[n] = zero;
        for (size_t i = 0; i <= n; ++i)
        {
            const V b1r = f1r[n - i], b1i = -f1i[n - i];
            yr[i] += ar * b1r - ai * b1i;
            yi[i] += ar * b1i + ai * b1r;
        }
    }

    V head = zero, tail = zero;
    for (size_t m = 0; m <= uK; ++m)
        head += fr[cur][m] * fr[cur][m] + fi[cur][m] * fi[cur][m];
    for (size_t m = uK + 1; m < N; ++m)
        tail += fr[cur][m] * fr[cur][m] + fi[cur][m] * fi[cur][m];
    V z0 = (head - tail) / fr[cur][0];
    bad |= !(z0 > 0.0);
    z0 = bad ? one : z0;
    V e = zero;
    for (size_t m = 0; m < N; ++m)
        e += yr[m] * pr[m] + yi[m] * pi[m];
    e -= (yr[uK] * yr[uK] + yi[uK] * yi[uK]) / z0;
    for (int l = 0; l < lanes; ++l)
    {
        energies[l] = e[l];
        ok[l] = bad[l] == 0 ? 1 : 0;
    }
}

struct Solvers
{
    bool (*cholesky)(double*, double*, int);
    bool (*toeplitz)(const double*, const double*, const double*, int, double*, double*);
    void (*energies)(const double*, size_t, int, int, double*, unsigned char*, double*);
    int energyLanes;
};

#define SV_SOLVER_SET(suffix, attribute, V)                                                                            \
    attribute bool cholesky##suffix(double* a, double* b, int n)                                                       \
    {                                                                                                                  \
        return choleskyKernel<0>(a, b, n);                                                                             \
    }                                                                                                                  \
    attribute bool toeplitz##suffix(const double* C, const double* S, const double* rhs, int K, double* out,           \
                                    double* work)                                                                      \
    {                                                                                                                  \
        return toeplitzKernel<0>(C, S, rhs, K, out, work);                                                             \
    }                                                                                                                  \
    attribute void energies##suffix(const double* sums, size_t stride, int lanes, int K, double* energies,             \
                                    unsigned char* ok, double* work)                                                   \
    {                                                                                                                  \
        toeplitzEnergiesKernel<V>(sums, stride, lanes, K, energies, ok, reinterpret_cast<V*>(work));                   \
    }

SV_VECTOR_SETS(SV_SOLVER_SET)

#undef SV_SOLVER_SET

Solvers pickSolvers()
{
    switch (simd::bestIsa())
    {
#if SV_VECTOR_X86
    case simd::Isa::avx512: return { choleskyAvx512, toeplitzAvx512, energiesAvx512, 8 };
    case simd::Isa::avx2: return { choleskyAvx2, toeplitzAvx2, energiesAvx2, 4 };
#endif
    default: return { choleskyBaseline, toeplitzBaseline, energiesBaseline, 2 };
    }
}

const Solvers& solvers()
{
    static const Solvers chosen = pickSolvers();
    return chosen;
}

} // namespace

bool solveCholesky(std::vector<double>& matrix, std::vector<double>& rhs, int size)
{
    if (size <= 0)
        return true;
    return solvers().cholesky(matrix.data(), rhs.data(), size);
}

bool solveToeplitzFit(const double* C, const double* S, const double* rhs, int K, double* out, double* work)
{
    return solvers().toeplitz(C, S, rhs, K, out, work);
}

int toeplitzEnergyLanes()
{
    return solvers().energyLanes;
}

void toeplitzEnergies(const double* sums, size_t stride, int lanes, int K, double* energies, unsigned char* ok,
                      double* work)
{
    solvers().energies(sums, stride, lanes, K, energies, ok, work);
}

} // namespace voice::retune
