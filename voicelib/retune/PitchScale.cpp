#include "voicelib/retune/PitchScale.h"

#include "voicelib/notes/Units.h"
#include "voicelib/retune/HarmonicKernels.h"
#include "voicelib/retune/LinearSolvers.h"
#include "voicelib/retune/SegmentBuffers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace voice::retune
{
namespace
{

constexpr double kTwoPi = 2.0 * kPi;

int64_t nearest(double x)
{
    return static_cast<int64_t>(std::llround(x));
}

/** Per-thread scratch of the fit, so that the frame loops allocate nothing
    once warmed up. */
struct FitScratch
{
    std::vector<double> cosPhi, sinPhi, C, S, rhs, solution, work, accStorage, candidateSums;
};

FitScratch& fitScratch()
{
    thread_local FitScratch scratch;
    return scratch;
}

/** Per-thread buffers of the refinement's frame: its window, the grid's
    phase, weight and exponents, and the sums on the grid with room for
    negative grid points. */
struct RefineScratch
{
    std::vector<double> weight, angle, unused, gridPhase, gridWeight, exponent, extended;
};

RefineScratch& refineScratch()
{
    thread_local RefineScratch scratch;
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
    f.accStorage.resize(static_cast<size_t>(4 * B * (J + 1)));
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

/** The explained energies of the fits of one frame's samples along its
    phase track scaled about the centre by each of the 25 candidates t[q].

    A candidate's fit needs the weighted sums sum w e^(i j t psi) for
    j = 0..2K and sum w x e^(i j t psi) for j = 1..K, psi the phase about the
    centre: 25 sets of sums, each as dear as the fit itself. They are all
    values of two functions of one frequency omega = j t,
    G(omega) = sum a e^(i omega psi), band-limited in omega because |psi| <= X.
    So the sums are taken once on a grid of omega, twice as fine as that band
    asks (spacing h = pi / (2 X)), of the samples pre-weighted by the inverse
    of a Gaussian's transform, and each candidate's sum is the Gaussian
    interpolation of the grid (the non-uniform fast Fourier transform's
    gridding, done on a grid of frequencies): with the Gaussian's width set by
    s = 4 and its taps cut at 15 grid points either side, what the grid leaves
    out and the cut tails are each below 1e-14 of the sums. The grid needs
    about 6 K + 16 powers where the 25 fits took 25 K, and one sine and cosine
    table where they took 25. The energies then come from the Toeplitz solves
    as before. */
void candidateEnergies(const double* segment, const double* weight, const double* phase, double centre, size_t length,
                       int K, const double* t, RefineScratch& r, double* energy, unsigned char* ok)
{
    constexpr double kOversampling = 2.0;
    constexpr double kWidth = 4.0; // s = tau X^2 of the Gaussian e^(-d^2 / (4 tau))
    constexpr int kReach = 15;     // taps either side, in grid points
    // The Gaussian in grid points, e^(-alpha (u - n)^2), and the pre-weight's
    // constant h / sqrt(4 pi tau).
    const double alpha = kPi * kPi / (4.0 * kWidth * kOversampling * kOversampling);
    const double preWeight = std::sqrt(kPi) / (2.0 * kOversampling * std::sqrt(kWidth));

    double reach = 0.0;
    for (size_t m = 0; m < length; ++m)
        reach = std::max(reach, std::abs(phase[m] - centre));
    const auto none = [&] {
        for (size_t q = 0; q < kScaleCandidates; ++q)
            ok[q] = 0;
    };
    if (!(reach > 0.0) || !std::isfinite(reach))
        return none();
    const double h = kPi / (kOversampling * reach);

    r.gridPhase.resize(length);
    r.gridWeight.resize(length);
    r.exponent.resize(length);
    double weightSum = 0.0, weightedData = 0.0;
    for (size_t m = 0; m < length; ++m)
    {
        const double z = (phase[m] - centre) / reach;
        r.gridPhase[m] = kPi / kOversampling * z;
        r.exponent[m] = kWidth * z * z;
    }
    expTable(r.exponent.data(), length, r.gridWeight.data());
    for (size_t m = 0; m < length; ++m)
    {
        weightSum += weight[m];
        r.gridWeight[m] *= preWeight * weight[m];
        weightedData += r.gridWeight[m] * segment[m];
    }

    // The grid: weights to 2 Kg, data to Kg grid points.
    const double top = t[kScaleCandidates - 1];
    const int Kg = static_cast<int>(std::floor(K * top / h)) + kReach + 1;
    FitScratch& f = fitScratch();
    harmonicSums(segment, r.gridPhase.data(), r.gridWeight.data(), static_cast<int>(length), Kg, f);

    // The four grids, each from -kReach - 1 to 2 Kg, negative points by
    // symmetry (the samples are real: G(-omega) is G(omega)'s conjugate).
    const int pad = kReach + 1;
    const auto span = static_cast<size_t>(pad + 2 * Kg + 1);
    r.extended.assign(4 * span, 0.0);
    double* grid[4];
    for (int g = 0; g < 4; ++g)
        grid[g] = r.extended.data() + static_cast<size_t>(g) * span + pad;
    for (int n = -pad; n <= 2 * Kg; ++n)
    {
        const int a = std::abs(n);
        const double sign = n < 0 ? -1.0 : 1.0;
        grid[0][n] = f.C[static_cast<size_t>(a)];
        grid[1][n] = sign * f.S[static_cast<size_t>(a)];
        if (a <= Kg)
        {
            grid[2][n] = a == 0 ? weightedData : f.rhs[static_cast<size_t>(a - 1)];
            grid[3][n] = a == 0 ? 0.0 : sign * f.rhs[static_cast<size_t>(Kg + a - 1)];
        }
    }

    // Every candidate's sums, j by j, all candidates at once (one per lane).
    const auto N = static_cast<size_t>(2 * K + 1);
    const size_t stride = 2 * N + 2 * static_cast<size_t>(K);
    f.candidateSums.resize(stride * kScaleCandidates);
    const int lanes = gaussianGatherLanes();
    const int padded = (static_cast<int>(kScaleCandidates) + lanes - 1) / lanes * lanes;
    double cells[32], out[4][32]; // 25 candidates padded to whole vectors of at most 8 lanes
    double* outs[4] = { out[0], out[1], out[2], out[3] };
    const double* grids[4] = { grid[0], grid[1], grid[2], grid[3] };
    for (int j = 1; j <= 2 * K; ++j)
    {
        for (int q = 0; q < padded; ++q)
            cells[q] = j * t[std::min(q, static_cast<int>(kScaleCandidates) - 1)] / h;
        const int nLo = static_cast<int>(std::ceil(cells[0] - kReach));
        const int nHi = static_cast<int>(std::floor(cells[kScaleCandidates - 1] + kReach));
        const int nCentre = static_cast<int>(std::lround(0.5 * (cells[0] + cells[kScaleCandidates - 1])));
        gaussianGather(cells, padded, nLo, nCentre, nHi, alpha, grids, j <= K ? 4 : 2, outs);
        for (size_t q = 0; q < kScaleCandidates; ++q)
        {
            double* row = f.candidateSums.data() + q * stride;
            row[j] = out[0][q];
            row[N + static_cast<size_t>(j)] = out[1][q];
            if (j <= K)
            {
                row[2 * N + static_cast<size_t>(j - 1)] = out[2][q];
                row[2 * N + static_cast<size_t>(K + j - 1)] = out[3][q];
            }
        }
    }
    for (size_t q = 0; q < kScaleCandidates; ++q)
    {
        f.candidateSums[q * stride] = weightSum;
        f.candidateSums[q * stride + N] = 0.0;
    }

    const auto solveLanes = static_cast<size_t>(toeplitzEnergyLanes());
    // 14 N lane vectors, aligned to 64 bytes.
    f.work.resize(14 * N * solveLanes + 8);
    const auto misalign = reinterpret_cast<uintptr_t>(f.work.data()) % 64;
    double* work = f.work.data() + (misalign == 0 ? 0 : (64 - misalign) / sizeof(double));
    for (size_t q0 = 0; q0 < kScaleCandidates; q0 += solveLanes)
    {
        const size_t batch = std::min(solveLanes, kScaleCandidates - q0);
        toeplitzEnergies(f.candidateSums.data() + q0 * stride, stride, static_cast<int>(batch), K, energy + q0, ok + q0,
                         work);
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
            std::fill(active.begin() + static_cast<std::ptrdiff_t>(i),
                      active.begin() + static_cast<std::ptrdiff_t>(end), 1);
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
        return takeSegmentBuffer(count, 200.0);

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

    std::vector<double> out = takeSegmentBuffer(count, 0.0);
    for (size_t n = 0; n < count; ++n)
    {
        const double p = static_cast<double>(n) / sampleRate / kFrameSeconds;
        double v;
        if (p <= 0.0)
            v = logHz[0];
        else
        {
            const auto k = static_cast<size_t>(std::floor(p));
            v = k + 1 < frames ? logHz[k] + (p - static_cast<double>(k)) * (logHz[k + 1] - logHz[k])
                               : logHz[frames - 1];
        }
        out[n] = std::exp(v);
    }
    return out;
}

bool harmonicFit(const double* segment, const double* phase, const double* weight, int length, unsigned harmonics,
                 std::vector<double>& coefficients, double* energy, double* cosPhase, double* sinPhase)
{
    const int K = static_cast<int>(harmonics);
    const int n = 2 * K;
    const auto un = static_cast<size_t>(n);

    FitScratch& f = fitScratch();
    harmonicSums(segment, phase, weight, std::max(length, 0), K, f);
    if (cosPhase != nullptr)
        std::copy(f.cosPhi.begin(), f.cosPhi.end(), cosPhase);
    if (sinPhase != nullptr)
        std::copy(f.sinPhi.begin(), f.sinPhi.end(), sinPhase);

    // The normal matrix is fixed by the sums: cos-cos (C_|j-k| + C_(j+k)) / 2,
    // sin-sin (C_|j-k| - C_(j+k)) / 2, cos of j against sin of k
    // (S_(j+k) - S_(j-k)) / 2; its Toeplitz structure lets it be solved
    // without being formed.
    f.solution.resize(un);
    f.work.resize(14 * (un + 1));
    if (!solveToeplitzFit(f.C.data(), f.S.data(), f.rhs.data(), K, f.solution.data(), f.work.data()))
    {
        coefficients.assign(un, 0.0);
        return false;
    }
    if (energy != nullptr)
    {
        double e = 0.0;
        for (size_t i = 0; i < un; ++i)
            e += f.solution[i] * f.rhs[i];
        *energy = e;
    }
    coefficients.assign(f.solution.begin(), f.solution.end());
    return true;
}

bool harmonicFitEnergy(const double* segment, const double* phase, const double* weight, int length, unsigned harmonics,
                       double& energy)
{
    const int K = static_cast<int>(harmonics);
    const auto N = static_cast<size_t>(2 * K + 1);
    FitScratch& f = fitScratch();
    harmonicSums(segment, phase, weight, std::max(length, 0), K, f);
    const size_t stride = 2 * N + 2 * static_cast<size_t>(K);
    f.candidateSums.resize(stride);
    std::copy(f.C.begin(), f.C.end(), f.candidateSums.begin());
    std::copy(f.S.begin(), f.S.end(), f.candidateSums.begin() + static_cast<std::ptrdiff_t>(N));
    std::copy(f.rhs.begin(), f.rhs.end(), f.candidateSums.begin() + static_cast<std::ptrdiff_t>(2 * N));
    f.work.resize(14 * N * static_cast<size_t>(toeplitzEnergyLanes()) + 8);
    const auto misalign = reinterpret_cast<uintptr_t>(f.work.data()) % 64;
    double* work = f.work.data() + (misalign == 0 ? 0 : (64 - misalign) / sizeof(double));
    unsigned char ok = 0;
    toeplitzEnergies(f.candidateSums.data(), stride, 1, K, &energy, &ok, work);
    return ok != 0;
}

std::vector<double> refineScale(const std::vector<double>& samples, size_t count, double sampleRate,
                                const std::vector<double>& pitchHz, const std::vector<unsigned char>& activeMask,
                                const std::vector<double>& pitchPerSample, const ParallelFor* executor)
{
    KeptBuffer phaseKept(count, 0.0);
    auto& phase = phaseKept.values;
    double acc = 0.0;
    for (size_t n = 0; n < count; ++n)
    {
        acc += kTwoPi * pitchPerSample[n] / sampleRate;
        phase[n] = acc;
    }

    const size_t frames = pitchHz.size();
    std::vector<double> factors(frames, 1.0);
    double t[kScaleCandidates];
    for (size_t q = 0; q < kScaleCandidates; ++q)
        t[q] = std::pow(2.0, (2.0 * static_cast<double>(q) - 24.0) / 1200.0);
    forEachIndex(executor, frames, [&](size_t i) {
        if (i >= activeMask.size() || activeMask[i] != 1)
            return;
        const double f0 = pitchHz[i];
        if (!(f0 > 0.0))
            return;
        const int64_t c = nearest(static_cast<double>(i) * kFrameSeconds * sampleRate);
        const auto d = static_cast<int64_t>(std::floor(1.5 * sampleRate / f0));
        if (c - d < 0 || c + d >= static_cast<int64_t>(count))
            return;
        const auto length = static_cast<size_t>(2 * d + 1);
        const double* segment = samples.data() + (c - d);
        RefineScratch& r = refineScratch();
        r.weight.resize(length);
        r.angle.resize(length);
        r.unused.resize(length);
        for (size_t m = 0; m < length; ++m)
            r.angle[m] = kTwoPi * static_cast<double>(m) / static_cast<double>(2 * d);
        sinCosTable(r.angle.data(), length, r.weight.data(), r.unused.data());
        for (size_t m = 0; m < length; ++m)
        {
            const double hann = 0.5 - 0.5 * r.weight[m];
            r.weight[m] = hann * hann;
        }
        auto K = static_cast<unsigned>(std::floor(3000.0 / std::max(f0, 60.0)));
        if (K <= 3)
            K = 3;
        const double centre = phase[static_cast<size_t>(c)];
        double energy[kScaleCandidates];
        unsigned char ok[kScaleCandidates] = {};
        candidateEnergies(segment, r.weight.data(), phase.data() + (c - d), centre, length, static_cast<int>(K), t, r,
                          energy, ok);

        // In ascending order, a candidate wins only by explaining strictly
        // more: on a tie (silence explains nothing at every candidate) the
        // lower factor stays. Where every fit fails the frame keeps 1.0.
        double bestEnergy = -1.0;
        for (size_t q = 0; q < kScaleCandidates; ++q)
            if (ok[q] != 0 && energy[q] > bestEnergy)
            {
                bestEnergy = energy[q];
                factors[i] = t[q];
            }
    });
    return factors;
}

void scaleCandidateEnergies(const double* segment, const double* weight, const double* phase, double centre,
                            size_t length, int harmonics, const double* t, double* energy, unsigned char* ok)
{
    candidateEnergies(segment, weight, phase, centre, length, harmonics, t, refineScratch(), energy, ok);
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
