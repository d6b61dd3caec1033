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

/** Per-thread buffers of the refinement's frame: its window, its phase about
    the centre and one candidate's phase track. */
struct RefineScratch
{
    std::vector<double> weight, angle, unused, fromCentre, phi;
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
    constexpr size_t kCandidates = 25;
    double t[kCandidates];
    for (size_t q = 0; q < kCandidates; ++q)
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
        FitScratch& f = fitScratch();
        RefineScratch& r = refineScratch();
        r.weight.resize(length);
        r.angle.resize(length);
        r.unused.resize(length);
        r.fromCentre.resize(length);
        r.phi.resize(length);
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

        const auto N = static_cast<size_t>(2 * K + 1);
        const size_t stride = 2 * N + 2 * K;
        const auto lanes = static_cast<size_t>(toeplitzEnergyLanes());
        f.candidateSums.resize(stride * lanes);
        // 14 N lane vectors, aligned to 64 bytes.
        f.work.resize(14 * N * lanes + 8);
        const auto misalign = reinterpret_cast<uintptr_t>(f.work.data()) % 64;
        double* work = f.work.data() + (misalign == 0 ? 0 : (64 - misalign) / sizeof(double));
        const double centre = phase[static_cast<size_t>(c)];
        double energy[kCandidates];
        unsigned char ok[kCandidates] = {};

        // The phase about the centre, shared by every candidate.
        for (size_t m = 0; m < length; ++m)
            r.fromCentre[m] = phase[static_cast<size_t>(c - d) + m] - centre;
        const double* fromCentre = r.fromCentre.data();

        // Every candidate's sums, then their energies several at a time (one
        // per vector lane). All 25 are tried: a frame's energy curve can have
        // two peaks (two voices, an octave slip, noise), and a sparser pass
        // may sample the weaker one at its top and the stronger one off its top.
        for (size_t q0 = 0; q0 < kCandidates; q0 += lanes)
        {
            const size_t batch = std::min(lanes, kCandidates - q0);
            for (size_t b = 0; b < batch; ++b)
            {
                const double scale = t[q0 + b];
                for (size_t m = 0; m < length; ++m)
                    r.phi[m] = scale * fromCentre[m];
                harmonicSums(segment, r.phi.data(), r.weight.data(), static_cast<int>(length), static_cast<int>(K), f);
                double* out = f.candidateSums.data() + b * stride;
                std::copy(f.C.begin(), f.C.end(), out);
                std::copy(f.S.begin(), f.S.end(), out + N);
                std::copy(f.rhs.begin(), f.rhs.end(), out + 2 * N);
            }
            toeplitzEnergies(f.candidateSums.data(), stride, static_cast<int>(batch), static_cast<int>(K), energy + q0,
                             ok + q0, work);
        }

        // In ascending order, a candidate wins only by explaining strictly
        // more: on a tie (silence explains nothing at every candidate) the
        // lower factor stays. Where every fit fails the frame keeps 1.0.
        double bestEnergy = -1.0;
        for (size_t q = 0; q < kCandidates; ++q)
            if (ok[q] != 0 && energy[q] > bestEnergy)
            {
                bestEnergy = energy[q];
                factors[i] = t[q];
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
