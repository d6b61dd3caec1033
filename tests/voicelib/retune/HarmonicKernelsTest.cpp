#include "voicelib/retune/HarmonicKernels.h"
#include "voicelib/retune/LinearSolvers.h"
#include "voicelib/retune/PitchScale.h"

#include "tests/support/PitchProbe.h"
#include "tests/support/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{

// A phase track that drifts like a sung pitch (not symmetric about its
// centre), so that no sum vanishes by symmetry.
std::vector<double> driftingPhase(int length, double radiansPerSample)
{
    std::vector<double> phase(static_cast<size_t>(length));
    double acc = 0.0;
    for (int m = 0; m < length; ++m)
    {
        acc += radiansPerSample * (1.0 + 0.03 * std::sin(0.01 * m));
        phase[static_cast<size_t>(m)] = acc;
    }
    const double centre = phase[static_cast<size_t>(length / 2)];
    for (double& p : phase)
        p -= centre;
    return phase;
}

} // namespace

TEST(HarmonicKernels, SineAndCosineTablesMatchTheLibrary)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> wide(-2000.0, 2000.0);
    std::vector<double> phase = { 0.0, -0.0, 1e-300, std::numbers::pi / 4, std::numbers::pi / 2, -std::numbers::pi,
                                  3e6, -5e7 }; // the last two take the library path
    for (int i = 0; i < 4001; ++i)
        phase.push_back(wide(random));
    std::vector<double> c(phase.size()), s(phase.size());
    voice::retune::sinCosTable(phase.data(), phase.size(), c.data(), s.data());
    for (size_t i = 0; i < phase.size(); ++i)
    {
        ASSERT_NEAR(c[i], std::cos(phase[i]), 4e-16) << phase[i];
        ASSERT_NEAR(s[i], std::sin(phase[i]), 4e-16) << phase[i];
    }
}

// The fit sums write every partial sum they are read for, whatever the buffer
// held before (it is scratch reused from frame to frame), and their lanes add
// up to the direct sums; lengths below, at and past one block of samples.
TEST(HarmonicKernels, FitSumsFillAnUnclearedBufferWithTheDirectSums)
{
    const int K = 5;
    const int lanes = voice::retune::fitSumLanes();
    for (const int length : { 0, 3, 4 * lanes, 4 * lanes + 1, 517 })
    {
        SCOPED_TRACE(testing::Message() << "length " << length);
        const auto phase = driftingPhase(std::max(length, 1), 0.03);
        std::vector<double> c(phase.size()), s(phase.size()), weight(phase.size()), x(phase.size());
        voice::retune::sinCosTable(phase.data(), phase.size(), c.data(), s.data());
        for (size_t m = 0; m < phase.size(); ++m)
        {
            weight[m] = 1.0 + 0.5 * std::sin(0.1 * static_cast<double>(m));
            x[m] = std::cos(0.37 * static_cast<double>(m));
        }
        std::vector<double> acc(static_cast<size_t>(4 * lanes * (2 * K + 1)), std::nan(""));
        voice::retune::fitSums(c.data(), s.data(), weight.data(), x.data(), length, K, acc.data());
        auto total = [&](int j, int part) {
            double sum = 0.0;
            for (int l = 0; l < lanes; ++l)
                sum += acc[static_cast<size_t>(4 * lanes * j + part * lanes + l)];
            return sum;
        };
        double w0 = 0.0;
        for (int m = 0; m < length; ++m)
            w0 += weight[static_cast<size_t>(m)];
        EXPECT_NEAR(total(0, 0), w0, 1e-9);
        for (int j = 1; j <= 2 * K; ++j)
        {
            double wc = 0.0, ws = 0.0, xc = 0.0, xs = 0.0;
            for (int m = 0; m < length; ++m)
            {
                const auto u = static_cast<size_t>(m);
                wc += weight[u] * std::cos(j * phase[u]);
                ws += weight[u] * std::sin(j * phase[u]);
                xc += weight[u] * x[u] * std::cos(j * phase[u]);
                xs += weight[u] * x[u] * std::sin(j * phase[u]);
            }
            EXPECT_NEAR(total(j, 0), wc, 1e-9) << j;
            EXPECT_NEAR(total(j, 1), ws, 1e-9) << j;
            if (j <= K)
            {
                EXPECT_NEAR(total(j, 2), xc, 1e-9) << j;
                EXPECT_NEAR(total(j, 3), xs, 1e-9) << j;
            }
        }
    }
}

TEST(HarmonicKernels, SeriesMatchesTheDirectSum)
{
    const int K = 37;
    const auto psi = driftingPhase(203, 0.031); // not a multiple of any lane count
    std::vector<double> re(K), im(K), c(psi.size()), s(psi.size()), out(psi.size());
    for (int k = 0; k < K; ++k)
    {
        re[static_cast<size_t>(k)] = std::cos(0.7 * k) / (k + 1);
        im[static_cast<size_t>(k)] = k % 5 == 0 ? 0.0 : std::sin(1.3 * k) / (k + 1);
    }
    voice::retune::sinCosTable(psi.data(), psi.size(), c.data(), s.data());
    voice::retune::harmonicSeries(c.data(), s.data(), psi.size(), re.data(), im.data(), K, out.data());
    for (size_t m = 0; m < psi.size(); ++m)
    {
        double direct = 0.0;
        for (int k = 1; k <= K; ++k)
            direct += re[static_cast<size_t>(k - 1)] * std::cos(k * psi[m]) +
                      im[static_cast<size_t>(k - 1)] * std::sin(k * psi[m]);
        ASSERT_NEAR(out[m], direct, 1e-12) << m;
    }
}

TEST(HarmonicKernels, ExponentialTableMatchesTheLibrary)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> wide(-699.0, 699.0), near(-8.0, 8.0);
    std::vector<double> x = { 0.0, -0.0, 0.5 * std::numbers::ln2, -0.5 * std::numbers::ln2, 1e-300, -699.5, 699.5 };
    for (int i = 0; i < 2000; ++i)
        x.push_back(wide(random));
    for (int i = 0; i < 2001; ++i) // an odd count: the last values take the padded vector
        x.push_back(near(random));
    std::vector<double> out(x.size());
    voice::retune::expTable(x.data(), x.size(), out.data());
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(out[i] / std::exp(x[i]), 1.0, 5e-16) << x[i];
}

// Each position's sum over the grid (negative grid points included) against
// the direct sum, for positions on, between and just off the grid points and
// for two and four grids.
TEST(HarmonicKernels, GaussianGatherMatchesTheDirectSum)
{
    const int lanes = voice::retune::gaussianGatherLanes();
    const int count = (25 + lanes - 1) / lanes * lanes;
    const int first = -20, last = 90;
    std::vector<std::vector<double>> storage(4, std::vector<double>(static_cast<size_t>(last - first + 1)));
    std::mt19937_64 random(9);
    std::normal_distribution<double> value(0.0, 1.0);
    const double* grids[4];
    for (int g = 0; g < 4; ++g)
    {
        for (double& v : storage[static_cast<size_t>(g)])
            v = value(random);
        grids[g] = storage[static_cast<size_t>(g)].data() - first;
    }
    const double alpha = 0.154;
    for (const int gridCount : { 2, 4 })
        for (const double start : { 5.0, 5.5, 40.000001, 61.25 })
        {
            std::vector<double> cells(static_cast<size_t>(count));
            for (int q = 0; q < count; ++q)
                cells[static_cast<size_t>(q)] = start + 0.37 * q;
            const int nLo = static_cast<int>(std::ceil(cells.front() - 15.0));
            const int nHi = static_cast<int>(std::floor(cells.back() + 15.0));
            const int nCentre = static_cast<int>(std::lround(0.5 * (cells.front() + cells.back())));
            std::vector<std::vector<double>> out(4, std::vector<double>(static_cast<size_t>(count), -1.0));
            double* outs[4] = { out[0].data(), out[1].data(), out[2].data(), out[3].data() };
            voice::retune::gaussianGather(cells.data(), count, nLo, nCentre, nHi, alpha, grids, gridCount, outs);
            for (int g = 0; g < 4; ++g)
                for (int q = 0; q < count; ++q)
                {
                    long double direct = 0.0L, scale = 0.0L;
                    for (int n = nLo; n <= nHi; ++n)
                    {
                        const long double d = static_cast<long double>(cells[static_cast<size_t>(q)]) - n;
                        const long double term = std::exp(-static_cast<long double>(alpha) * d * d) * grids[g][n];
                        direct += term;
                        scale += std::abs(term);
                    }
                    const double got = out[static_cast<size_t>(g)][static_cast<size_t>(q)];
                    if (g >= gridCount)
                        ASSERT_EQ(got, -1.0) << "grid " << g << " is not asked for";
                    else
                        ASSERT_NEAR(got, static_cast<double>(direct), 1e-14 * static_cast<double>(scale))
                            << "grid " << g << ", position " << cells[static_cast<size_t>(q)];
                }
        }
}

// The fit solves its normal equations through their Toeplitz structure; the
// solution and the explained energy must be those of the explicit normal
// matrix (built from products of the basis functions) solved by Cholesky.
TEST(HarmonicKernels, FitMatchesTheExplicitNormalEquations)
{
    struct Case
    {
        int length;
        unsigned harmonics;
        double radiansPerSample;
    };
    const Case cases[] = { { 301, 1, 0.05 }, { 883, 16, 0.0214 }, { 2205, 120, 0.0086 }, { 1177, 3, 0.016 } };
    std::mt19937_64 random(3);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(testing::Message() << "length " << tc.length << ", K " << tc.harmonics);
        const auto phase = driftingPhase(tc.length, tc.radiansPerSample);
        const int K = static_cast<int>(tc.harmonics);
        std::vector<double> weight(static_cast<size_t>(tc.length)), segment(weight.size());
        for (int m = 0; m < tc.length; ++m)
        {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * m / (tc.length - 1));
            weight[static_cast<size_t>(m)] = hann * hann * (1.0 + 0.2 * m / tc.length); // not symmetric either
            double v = noise(random);
            for (int k = 1; k <= K; ++k)
                v += std::cos(k * phase[static_cast<size_t>(m)] + 0.4 * k) / k;
            segment[static_cast<size_t>(m)] = v;
        }

        const auto n = static_cast<size_t>(2 * K);
        std::vector<double> matrix(n * n, 0.0), rhs(n, 0.0);
        for (int m = 0; m < tc.length; ++m)
        {
            std::vector<double> u(n);
            for (int k = 1; k <= K; ++k)
            {
                u[static_cast<size_t>(k - 1)] = std::cos(k * phase[static_cast<size_t>(m)]);
                u[static_cast<size_t>(K + k - 1)] = std::sin(k * phase[static_cast<size_t>(m)]);
            }
            const double w = weight[static_cast<size_t>(m)];
            for (size_t a = 0; a < n; ++a)
            {
                rhs[a] += w * segment[static_cast<size_t>(m)] * u[a];
                for (size_t b = 0; b < n; ++b)
                    matrix[a * n + b] += w * u[a] * u[b];
            }
        }
        const std::vector<double> rhsCopy = rhs;
        ASSERT_TRUE(voice::retune::solveCholesky(matrix, rhs, static_cast<int>(n)));
        double expectedEnergy = 0.0;
        for (size_t a = 0; a < n; ++a)
            expectedEnergy += rhs[a] * rhsCopy[a];

        std::vector<double> coefficients;
        double energy = 0.0;
        // The tables handed back are this fit's, over its whole length.
        std::vector<double> cosPhase(phase.size() + 1, 7.0), sinPhase(phase.size() + 1, 7.0);
        ASSERT_TRUE(voice::retune::harmonicFit(segment.data(), phase.data(), weight.data(), tc.length, tc.harmonics,
                                               coefficients, &energy, cosPhase.data(), sinPhase.data()));
        for (size_t m = 0; m < phase.size(); ++m)
        {
            ASSERT_NEAR(cosPhase[m], std::cos(phase[m]), 4e-16) << m;
            ASSERT_NEAR(sinPhase[m], std::sin(phase[m]), 4e-16) << m;
        }
        EXPECT_EQ(cosPhase.back(), 7.0);
        ASSERT_EQ(coefficients.size(), n);
        for (size_t a = 0; a < n; ++a)
            EXPECT_NEAR(coefficients[a], rhs[a], 1e-8) << a;
        EXPECT_NEAR(energy, expectedEnergy, 1e-10 * expectedEnergy);

        // The energy alone, as the refinement computes it; with an offset in
        // the data it must still leave out the constant the fit does not have.
        double alone = 0.0;
        ASSERT_TRUE(voice::retune::harmonicFitEnergy(segment.data(), phase.data(), weight.data(), tc.length,
                                                     tc.harmonics, alone));
        EXPECT_NEAR(alone, expectedEnergy, 1e-10 * expectedEnergy);
        std::vector<double> offset(segment);
        for (double& v : offset)
            v += 0.7;
        double withOffset = 0.0, reference = 0.0;
        ASSERT_TRUE(voice::retune::harmonicFit(offset.data(), phase.data(), weight.data(), tc.length, tc.harmonics,
                                               coefficients, &reference));
        ASSERT_TRUE(voice::retune::harmonicFitEnergy(offset.data(), phase.data(), weight.data(), tc.length,
                                                     tc.harmonics, withOffset));
        EXPECT_NEAR(withOffset, reference, 1e-10 * reference);
    }
    std::vector<double> negative(301, -1.0), zeros(301, 0.0), ramp(301);
    for (int m = 0; m < 301; ++m)
        ramp[static_cast<size_t>(m)] = 0.05 * (m - 150);
    double energy = -5.0;
    EXPECT_FALSE(voice::retune::harmonicFitEnergy(zeros.data(), ramp.data(), negative.data(), 301, 3, energy));
}

namespace
{

// One candidate's fit written out plainly: the weighted sums carried by
// complex rotation, the real normal matrix filled from them by the
// product-to-sum identities and solved by Cholesky. False where a pivot is
// not positive; else `energy` receives the energy the fit explains.
bool choleskyFitEnergy(const double* x, const double* phi, const double* w, size_t length, int K, double& energy)
{
    const auto uK = static_cast<size_t>(K), n = 2 * uK;
    std::vector<double> C(n + 1, 0.0), S(n + 1, 0.0), rhs(n, 0.0);
    for (size_t m = 0; m < length; ++m)
    {
        const std::complex<double> step(std::cos(phi[m]), std::sin(phi[m]));
        std::complex<double> z = 1.0;
        for (size_t j = 0; j <= n; ++j, z *= step)
        {
            C[j] += w[m] * z.real();
            S[j] += w[m] * z.imag();
            if (j >= 1 && j <= uK)
            {
                rhs[j - 1] += w[m] * x[m] * z.real();
                rhs[uK + j - 1] += w[m] * x[m] * z.imag();
            }
        }
    }
    auto signedS = [&](ptrdiff_t j) { return j < 0 ? -S[static_cast<size_t>(-j)] : S[static_cast<size_t>(j)]; };
    std::vector<double> matrix(n * n);
    for (size_t a = 1; a <= uK; ++a)
        for (size_t b = 1; b <= uK; ++b)
        {
            const size_t diff = a > b ? a - b : b - a;
            const double cosSin = 0.5 * (S[a + b] - signedS(static_cast<ptrdiff_t>(a) - static_cast<ptrdiff_t>(b)));
            matrix[(a - 1) * n + (b - 1)] = 0.5 * (C[diff] + C[a + b]);
            matrix[(uK + a - 1) * n + (uK + b - 1)] = 0.5 * (C[diff] - C[a + b]);
            matrix[(a - 1) * n + (uK + b - 1)] = cosSin;
            matrix[(uK + b - 1) * n + (a - 1)] = cosSin;
        }
    const std::vector<double> r = rhs;
    if (!voice::retune::solveCholesky(matrix, rhs, static_cast<int>(n)))
        return false;
    energy = 0.0;
    for (size_t a = 0; a < n; ++a)
        energy += rhs[a] * r[a];
    return true;
}

// The factor that the plain Cholesky fit of every candidate finds best,
// trying all 25 in ascending order, a later one winning only by strictly
// more energy (1.0 where the frame's window does not fit in the take or
// every fit fails). Each candidate's fit must fail through the fit's own
// solver exactly where it fails through Cholesky, and the energies the
// refinement interpolates from its grid must be that solver's own to 1e-11
// (they agree to about 5e-13; the best two candidates of a sung frame differ
// by 1.5e-8 or more).
double exhaustiveFactor(const std::vector<double>& x, const std::vector<double>& track, double rate, double hz,
                        size_t frame)
{
    const auto c = static_cast<int64_t>(std::llround(static_cast<double>(frame) * 0.01 * rate));
    const auto d = static_cast<int64_t>(std::floor(1.5 * rate / hz));
    if (c - d < 0 || c + d >= static_cast<int64_t>(x.size()))
        return 1.0;
    const auto length = static_cast<size_t>(2 * d + 1);
    std::vector<double> weight(length), phi(length);
    for (size_t m = 0; m < length; ++m)
    {
        const double hann =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(2 * d));
        weight[m] = hann * hann;
    }
    const auto K = static_cast<unsigned>(std::max(3.0, std::floor(3000.0 / std::max(hz, 60.0))));
    double factors[voice::retune::kScaleCandidates], gridEnergy[voice::retune::kScaleCandidates];
    unsigned char gridOk[voice::retune::kScaleCandidates];
    for (size_t q = 0; q < voice::retune::kScaleCandidates; ++q)
        factors[q] = std::pow(2.0, (2.0 * static_cast<double>(q) - 24.0) / 1200.0);
    voice::retune::scaleCandidateEnergies(x.data() + (c - d), weight.data(), track.data() + (c - d),
                                          track[static_cast<size_t>(c)], length, static_cast<int>(K), factors,
                                          gridEnergy, gridOk);
    double best = -1.0, expected = 1.0;
    for (int q = -24; q <= 24; q += 2)
    {
        const double t = std::pow(2.0, q / 1200.0);
        const auto index = static_cast<size_t>((q + 24) / 2);
        for (size_t m = 0; m < length; ++m)
            phi[m] = t * (track[static_cast<size_t>(c - d) + m] - track[static_cast<size_t>(c)]);
        const double* segment = x.data() + (c - d);
        double e = 0.0, own = 0.0;
        const bool ok = choleskyFitEnergy(segment, phi.data(), weight.data(), length, static_cast<int>(K), e);
        EXPECT_EQ(voice::retune::harmonicFitEnergy(segment, phi.data(), weight.data(), static_cast<int>(length), K,
                                                   own),
                  ok)
            << "frame " << frame << ", " << q << " cents";
        EXPECT_EQ(gridOk[index] != 0, ok) << "frame " << frame << ", " << q << " cents";
        if (ok)
        {
            EXPECT_NEAR(gridEnergy[index], own, 1e-11 * std::abs(own)) << "frame " << frame << ", " << q << " cents";
        }
        if (ok && e > best)
        {
            best = e;
            expected = t;
        }
    }
    return expected;
}

/** The refinement's factors over every frame of `line`, and the number of
    frames where they differ from the exhaustive search's; `refined` receives
    the number of factors off 1. */
int framesUnlikeExhaustive(const std::vector<float>& samples, const std::vector<double>& line, double rate,
                           int& refined)
{
    const std::vector<unsigned char> mask(line.size(), 1);
    const auto factors = voice::retune::prepareSegment(samples.data(), samples.size(), line, mask, nullptr, rate);
    const std::vector<double> x(samples.begin(), samples.end());
    const auto perSample = voice::retune::pitchPerSample(line, samples.size(), rate);
    std::vector<double> track(samples.size());
    double acc = 0.0;
    for (size_t n = 0; n < samples.size(); ++n)
        track[n] = acc += 2.0 * std::numbers::pi * perSample[n] / rate;
    int unlike = 0;
    refined = 0;
    for (size_t i = 0; i < line.size(); ++i)
    {
        const double expected = line[i] > 0.0 ? exhaustiveFactor(x, track, rate, line[i], i) : 1.0;
        if (factors[i] != expected)
        {
            ADD_FAILURE() << "frame " << i << ": " << factors[i] << " where the Cholesky fits find " << expected;
            ++unlike;
        }
        refined += expected != 1.0 ? 1 : 0;
    }
    return unlike;
}

} // namespace

// The refinement takes its 25 candidates' sums from one grid of frequencies
// and solves their fits through their Toeplitz structure, several per vector
// lane, for their energies only; each factor must be the candidate that the
// plain Cholesky fit of every candidate, in ascending order, finds best.
TEST(HarmonicKernels, RefinementPicksTheCandidateOfMostEnergy)
{
    const double rate = 44100.0;
    const size_t frames = 40;
    // A voice gliding up more than an octave (so that no window's phase is
    // symmetric about its centre) whose true pitch wanders up to 20 cents
    // around its pitch line, with a little noise so that no two candidates tie,
    // over a constant offset that the fit (which has no constant term) must
    // leave out; a tenor's range, and a bass's down to 62 Hz, where a fit
    // takes 48 harmonics and the grid over 300 powers.
    for (const double lowest : { 120.0, 62.0 })
    {
        std::vector<double> line(frames);
        for (size_t i = 0; i < frames; ++i)
            line[i] = lowest * std::pow(2.0, 1.2 * static_cast<double>(i) / frames);
        const auto count = static_cast<size_t>(frames * 441);
        std::vector<float> samples(count);
        std::mt19937_64 random(11);
        std::normal_distribution<double> noise(0.0, 0.01);
        double phase = 0.0;
        for (size_t n = 0; n < count; ++n)
        {
            const double p = static_cast<double>(n) / 441.0;
            const double hz =
                line[std::min(static_cast<size_t>(p), frames - 1)] * std::pow(2.0, 20.0 * std::sin(0.4 * p) / 1200.0);
            phase += 2.0 * std::numbers::pi * hz / rate;
            double v = noise(random) + 1.5; // an offset: the fit has no constant term
            for (int k = 1; k <= 15; ++k)
                v += std::cos(k * phase + 0.2 * k) / k;
            samples[n] = static_cast<float>(0.2 * v);
        }
        int refined = 0;
        EXPECT_EQ(framesUnlikeExhaustive(samples, line, rate, refined), 0) << lowest << " Hz";
        EXPECT_GT(refined, 20) << lowest << " Hz"; // the wandering pitch moves most factors off 1
    }

    // A real sung take: breath, consonants, vibrato, the probe's own pitch line.
    svtest::WavData wav;
    int refined = 0;
    std::string error;
    ASSERT_TRUE(svtest::readWav(SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav", wav, &error)) << error;
    wav.samples.resize(std::min(wav.samples.size(), static_cast<size_t>(6.0 * wav.sampleRate)));
    const auto probed =
        svtest::probePitch(wav.samples, wav.sampleRate,
                           static_cast<size_t>(std::floor(wav.samples.size() / (0.01 * wav.sampleRate))));
    EXPECT_EQ(framesUnlikeExhaustive(wav.samples, probed, wav.sampleRate, refined), 0);
    EXPECT_GT(refined, 100);
}
