#include "voicelib/retune/PitchScale.h"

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

/** Weighted sums of the fit: C_j, S_j for j = 0..2K and the right-hand side,
    accumulated eight samples at a time so that the inner loops vectorise. */
void harmonicSums(const double* x, const double* phase, const double* weight, int length, int K,
                  std::vector<double>& C, std::vector<double>& S, std::vector<double>& rc, std::vector<double>& rs)
{
    const int J = 2 * K;
    C.assign(static_cast<size_t>(J + 1), 0.0);
    S.assign(static_cast<size_t>(J + 1), 0.0);
    rc.assign(static_cast<size_t>(K), 0.0);
    rs.assign(static_cast<size_t>(K), 0.0);

    constexpr int kLanes = 8;
    for (int m0 = 0; m0 < length; m0 += kLanes)
    {
        const int lanes = std::min(kLanes, length - m0);
        double c1[kLanes], s1[kLanes], zr[kLanes], zi[kLanes], w[kLanes], wx[kLanes];
        for (int l = 0; l < kLanes; ++l)
        {
            if (l < lanes)
            {
                c1[l] = std::cos(phase[m0 + l]);
                s1[l] = std::sin(phase[m0 + l]);
                w[l] = weight[m0 + l];
                wx[l] = weight[m0 + l] * x[m0 + l];
            }
            else
            {
                c1[l] = 1.0;
                s1[l] = 0.0;
                w[l] = 0.0;
                wx[l] = 0.0;
            }
            zr[l] = 1.0;
            zi[l] = 0.0;
        }
        double c0 = 0.0;
        for (int l = 0; l < kLanes; ++l)
            c0 += w[l];
        C[0] += c0;
        for (int j = 1; j <= J; ++j)
        {
            double sc = 0.0, ss = 0.0, xc = 0.0, xs = 0.0;
            for (int l = 0; l < kLanes; ++l)
            {
                const double r = zr[l] * c1[l] - zi[l] * s1[l];
                const double i = zr[l] * s1[l] + zi[l] * c1[l];
                zr[l] = r;
                zi[l] = i;
                sc += w[l] * r;
                ss += w[l] * i;
                xc += wx[l] * r;
                xs += wx[l] * i;
            }
            C[static_cast<size_t>(j)] += sc;
            S[static_cast<size_t>(j)] += ss;
            if (j <= K)
            {
                rc[static_cast<size_t>(j - 1)] += xc;
                rs[static_cast<size_t>(j - 1)] += xs;
            }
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
    const auto n = static_cast<size_t>(size);
    double* a = matrix.data();
    double dmax = 0.0;
    for (size_t i = 0; i < n; ++i)
        dmax = std::max(dmax, a[i * n + i]);
    const double ridge = 1e-10 * std::max(dmax, 1e-300);
    for (size_t i = 0; i < n; ++i)
        a[i * n + i] += ridge;

    // L overwrites the lower triangle, row by row.
    for (size_t i = 0; i < n; ++i)
    {
        const double* li = a + i * n;
        double g = li[i];
        for (size_t j = 0; j < i; ++j)
            g -= li[j] * li[j];
        if (!(g > 0.0))
            return false;
        const double pivot = std::sqrt(g);
        a[i * n + i] = pivot;
        for (size_t k = i + 1; k < n; ++k)
        {
            double* lk = a + k * n;
            double sum = lk[i];
            for (size_t l = 0; l < i; ++l)
                sum -= lk[l] * li[l];
            lk[i] = sum / pivot;
        }
    }

    double* b = rhs.data();
    for (size_t i = 0; i < n; ++i)
    {
        double sum = b[i];
        for (size_t j = 0; j < i; ++j)
            sum -= a[i * n + j] * b[j];
        b[i] = sum / a[i * n + i];
    }
    for (size_t i = n; i-- > 0;)
    {
        double sum = b[i];
        for (size_t j = i + 1; j < n; ++j)
            sum -= a[j * n + i] * b[j];
        b[i] = sum / a[i * n + i];
    }
    return true;
}

bool harmonicFit(const double* segment, const double* phase, const double* weight, int length, unsigned harmonics,
                 std::vector<double>& coefficients, double* energy)
{
    const int K = static_cast<int>(harmonics);
    const int n = 2 * K;
    const auto un = static_cast<size_t>(n);

    std::vector<double> C, S, rc, rs;
    harmonicSums(segment, phase, weight, std::max(length, 0), K, C, S, rc, rs);

    // Normal matrix from the product-to-sum identities; indexes 0..K-1 are the
    // cosines of harmonics 1..K, K..2K-1 their sines.
    std::vector<double> matrix(un * un);
    auto sAt = [&](int m) { return m >= 0 ? S[static_cast<size_t>(m)] : -S[static_cast<size_t>(-m)]; };
    for (int j = 1; j <= K; ++j)
        for (int k = 1; k <= K; ++k)
        {
            const double cMinus = C[static_cast<size_t>(std::abs(j - k))];
            const double cPlus = C[static_cast<size_t>(j + k)];
            const auto r = static_cast<size_t>(j - 1), c = static_cast<size_t>(k - 1);
            matrix[r * un + c] = 0.5 * (cMinus + cPlus);
            matrix[(r + harmonics) * un + c + harmonics] = 0.5 * (cMinus - cPlus);
            const double cosSin = 0.5 * (sAt(j + k) - sAt(j - k)); // cos of j against sin of k
            matrix[r * un + c + harmonics] = cosSin;
            matrix[(c + harmonics) * un + r] = cosSin;
        }

    std::vector<double> rhs(un);
    std::copy(rc.begin(), rc.end(), rhs.begin());
    std::copy(rs.begin(), rs.end(), rhs.begin() + K);
    const std::vector<double> rhsCopy = rhs;
    if (!solveCholesky(matrix, rhs, n))
    {
        coefficients.assign(un, 0.0);
        return false;
    }
    if (energy != nullptr)
    {
        double e = 0.0;
        for (size_t i = 0; i < un; ++i)
            e += rhs[i] * rhsCopy[i];
        *energy = e;
    }
    coefficients = std::move(rhs);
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
