#include "voicelib/retune/PitchScale.h"

#include "voicelib/retune/HarmonicKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace voice::retune
{
namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

int64_t nearest(double x)
{
    return static_cast<int64_t>(std::llround(x));
}

/** Dot product of p and q over n values, in 8-lane partial sums. */
template <int Unused>
__attribute__((always_inline)) inline double dot(const double* p, const double* q, size_t n)
{
    using Eight = double __attribute__((vector_size(8 * sizeof(double))));
    Eight acc{};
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

using CholeskyKernel = bool (*)(double*, double*, int);

bool choleskyBaseline(double* a, double* b, int n)
{
    return choleskyKernel<0>(a, b, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) bool choleskyAvx2(double* a, double* b, int n)
{
    return choleskyKernel<0>(a, b, n);
}

__attribute__((target("avx512f"))) bool choleskyAvx512(double* a, double* b, int n)
{
    return choleskyKernel<0>(a, b, n);
}

CholeskyKernel pickCholeskyKernel()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return choleskyAvx512;
    if (__builtin_cpu_supports("avx2"))
        return choleskyAvx2;
    return choleskyBaseline;
}
#else
CholeskyKernel pickCholeskyKernel()
{
    return choleskyBaseline;
}
#endif

const CholeskyKernel choleskyForThisCpu = pickCholeskyKernel();

/** Per-thread scratch of the fit, so that the frame loops allocate nothing
    once warmed up. */
struct FitScratch
{
    std::vector<double> cosPhi, sinPhi, C, S, rhs, rhsCopy, matrix, accStorage;
};

FitScratch& fitScratch()
{
    thread_local FitScratch scratch;
    return scratch;
}

/** Weighted sums of the fit: C_j, S_j for j = 0..2K and the right-hand side
    (rc_k, k = 1..K, then rs_k) from one sine and cosine per sample. */
void harmonicSums(const double* x, const double* phase, const double* weight, int length, int K, FitScratch& f)
{
    const int J = 2 * K;
    const auto n = static_cast<size_t>(length);
    f.cosPhi.resize(n);
    f.sinPhi.resize(n);
    sinCosTable(phase, n, f.cosPhi.data(), f.sinPhi.data());
    const int B = fitSumLanes();
    f.accStorage.assign(static_cast<size_t>(4 * B * (J + 1)), 0.0);
    double* acc = f.accStorage.data();
    fitSums(f.cosPhi.data(), f.sinPhi.data(), weight, x, length, K, acc);

    auto total = [B](const double* v) {
        double s = 0.0;
        for (int l = 0; l < B; ++l)
            s += v[l];
        return s;
    };
    f.C.resize(static_cast<size_t>(J + 1));
    f.S.assign(static_cast<size_t>(J + 1), 0.0);
    f.rhs.resize(static_cast<size_t>(J));
    f.C[0] = total(acc);
    for (int j = 1; j <= J; ++j)
    {
        const double* a = acc + 4 * B * j;
        f.C[static_cast<size_t>(j)] = total(a);
        f.S[static_cast<size_t>(j)] = total(a + B);
        if (j <= K)
        {
            f.rhs[static_cast<size_t>(j - 1)] = total(a + 2 * B);
            f.rhs[static_cast<size_t>(K + j - 1)] = total(a + 3 * B);
        }
    }
}

} // namespace

std::vector<unsigned char> activeRuns(const std::vector<double>& pitchHz, const std::vector<unsigned char>& changeMask)
{
    const size_t frames = pitchHz.size();
    std::vector<unsigned char> active(frames, 0);
    size_t i = 0;
    while (i < frames)
    {
        if (!(pitchHz[i] > 0.0))
        {
            ++i;
            continue;
        }
        size_t end = i;
        bool touched = false;
        for (; end < frames && pitchHz[end] > 0.0; ++end)
            touched = touched || (end < changeMask.size() && changeMask[end] != 0);
        if (touched)
            std::fill(active.begin() + static_cast<std::ptrdiff_t>(i), active.begin() + static_cast<std::ptrdiff_t>(end), 1);
        i = end;
    }
    return active;
}

std::vector<double> pitchPerSample(const std::vector<double>& pitchHz, size_t count, double sampleRate)
{
    const size_t frames = pitchHz.size();
    std::vector<size_t> voiced;
    for (size_t i = 0; i < frames; ++i)
        if (pitchHz[i] > 0.0)
            voiced.push_back(i);
    if (voiced.empty())
        return std::vector<double>(count, 200.0);

    std::vector<double> logHz(frames);
    size_t next = 0; // index into voiced of the first voiced frame at or after j
    for (size_t j = 0; j < frames; ++j)
    {
        while (next < voiced.size() && voiced[next] < j)
            ++next;
        if (j <= voiced.front())
            logHz[j] = std::log(pitchHz[voiced.front()]);
        else if (j >= voiced.back())
            logHz[j] = std::log(pitchHz[voiced.back()]);
        else if (voiced[next] == j)
            logHz[j] = std::log(pitchHz[j]);
        else
        {
            const size_t a = voiced[next - 1], b = voiced[next];
            const double la = std::log(pitchHz[a]), lb = std::log(pitchHz[b]);
            logHz[j] = la + (lb - la) * static_cast<double>(j - a) / static_cast<double>(b - a);
        }
    }

    std::vector<double> out(count);
    for (size_t n = 0; n < count; ++n)
    {
        const double p = static_cast<double>(n) / sampleRate / 0.01;
        double v;
        if (p <= 0.0)
            v = logHz[0];
        else
        {
            const auto k = static_cast<size_t>(std::floor(p));
            v = k + 1 < frames ? logHz[k] + (p - static_cast<double>(k)) * (logHz[k + 1] - logHz[k]) : logHz[frames - 1];
        }
        out[n] = std::exp(v);
    }
    return out;
}

bool solveCholesky(std::vector<double>& matrix, std::vector<double>& rhs, int size)
{
    if (size <= 0)
        return true;
    return choleskyForThisCpu(matrix.data(), rhs.data(), size);
}

bool harmonicFit(const double* segment, const double* phase, const double* weight, int length, unsigned harmonics,
                 std::vector<double>& coefficients, double* energy)
{
    const int K = static_cast<int>(harmonics);
    const int n = 2 * K;
    const auto un = static_cast<size_t>(n);

    FitScratch& f = fitScratch();
    harmonicSums(segment, phase, weight, std::max(length, 0), K, f);

    // Normal matrix from the product-to-sum identities; indexes 0..K-1 are the
    // cosines of harmonics 1..K, K..2K-1 their sines. The solver reads only
    // the lower triangle.
    f.matrix.resize(un * un);
    double* matrix = f.matrix.data();
    const double* C = f.C.data();
    const double* S = f.S.data();
    auto sAt = [S](int m) { return m >= 0 ? S[m] : -S[-m]; };
    for (int j = 1; j <= K; ++j)
    {
        const auto r = static_cast<size_t>(j - 1);
        double* cosRow = matrix + r * un;
        double* sinRow = matrix + (r + harmonics) * un;
        for (int k = 1; k <= j; ++k)
        {
            const double cMinus = C[j - k];
            const double cPlus = C[j + k];
            const auto c = static_cast<size_t>(k - 1);
            cosRow[c] = 0.5 * (cMinus + cPlus);
            sinRow[c + harmonics] = 0.5 * (cMinus - cPlus);
        }
        // sin of harmonic j against cos of every harmonic k
        for (int k = 1; k <= K; ++k)
            sinRow[k - 1] = 0.5 * (sAt(k + j) - sAt(k - j));
    }

    f.rhsCopy.assign(f.rhs.begin(), f.rhs.end());
    if (!solveCholesky(f.matrix, f.rhs, n))
    {
        coefficients.assign(un, 0.0);
        return false;
    }
    if (energy != nullptr)
    {
        double e = 0.0;
        for (size_t i = 0; i < un; ++i)
            e += f.rhs[i] * f.rhsCopy[i];
        *energy = e;
    }
    coefficients.assign(f.rhs.begin(), f.rhs.end());
    return true;
}

std::vector<double> refineScale(const std::vector<double>& samples, size_t count, double sampleRate,
                                const std::vector<double>& pitchHz, const std::vector<unsigned char>& activeMask,
                                const std::vector<double>& pitchPerSample, const ParallelFor* executor)
{
    std::vector<double> phase(count);
    double acc = 0.0;
    for (size_t n = 0; n < count; ++n)
    {
        acc += kTwoPi * pitchPerSample[n] / sampleRate;
        phase[n] = acc;
    }

    const size_t frames = pitchHz.size();
    std::vector<double> factors(frames, 1.0);
    forEachIndex(executor, frames, [&](size_t i) {
        if (i >= activeMask.size() || activeMask[i] != 1)
            return;
        const double f0 = pitchHz[i];
        if (!(f0 > 0.0))
            return;
        const int64_t c = nearest(static_cast<double>(i) * 0.01 * sampleRate);
        const auto d = static_cast<int64_t>(std::floor(1.5 * sampleRate / f0));
        if (c - d < 0 || c + d >= static_cast<int64_t>(count))
            return;
        const auto length = static_cast<size_t>(2 * d + 1);
        const double* segment = samples.data() + (c - d);
        std::vector<double> weight(length);
        for (size_t m = 0; m < length; ++m)
        {
            const double hann = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(m) / static_cast<double>(2 * d));
            weight[m] = hann * hann;
        }
        auto K = static_cast<unsigned>(std::floor(3000.0 / std::max(f0, 60.0)));
        if (K <= 3)
            K = 3;

        std::vector<double> phi(length), coefficients;
        const double centre = phase[static_cast<size_t>(c)];
        double best = -1.0;
        for (int q = -24; q <= 24; q += 2)
        {
            const double t = std::pow(2.0, q / 1200.0);
            for (size_t m = 0; m < length; ++m)
                phi[m] = t * (phase[static_cast<size_t>(c - d) + m] - centre);
            double e = 0.0;
            if (harmonicFit(segment, phi.data(), weight.data(), static_cast<int>(length), K, coefficients, &e) &&
                e > best)
            {
                best = e;
                factors[i] = t;
            }
        }
    });
    return factors;
}

std::vector<double> prepareSegment(const float* samples, size_t count, const std::vector<double>& pitchHz,
                                   const std::vector<unsigned char>& changeMask, const ParallelFor* executor,
                                   double sampleRate)
{
    std::vector<double> x(samples, samples + count);
    const auto active = activeRuns(pitchHz, changeMask);
    const auto perSample = pitchPerSample(pitchHz, count, sampleRate);
    return refineScale(x, count, sampleRate, pitchHz, active, perSample, executor);
}

} // namespace voice::retune
