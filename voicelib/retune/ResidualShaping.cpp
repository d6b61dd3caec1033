#include "voicelib/retune/ResidualShaping.h"

#include "voicelib/notes/Units.h"
#include "voicelib/retune/Fft.h"
#include "voicelib/retune/SegmentBuffers.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

namespace voice::retune
{
namespace
{

constexpr double kTwoPi = 2.0 * kPi;
constexpr size_t kBlock = 1024;
constexpr size_t kBins = kBlock / 2 + 1;

size_t frameOf(size_t j, double sampleRate, size_t frames)
{
    const auto f = static_cast<size_t>(std::llround(static_cast<double>(j) / sampleRate / kFrameSeconds));
    return frames == 0 ? 0 : std::min(f, frames - 1);
}

constexpr size_t kSpan = 16384;

/** body(begin, end) over fixed spans of 0 .. count - 1, through the executor:
    for the sample-by-sample steps, whose every sample stands alone. */
template <typename Body>
void forEachSpan(const ParallelFor* executor, size_t count, const Body& body)
{
    forEachIndex(executor, (count + kSpan - 1) / kSpan,
                 [&](size_t i) { body(i * kSpan, std::min(count, (i + 1) * kSpan)); });
}

std::vector<double> semitoneMove(const std::vector<double>& ratioPerSample, size_t count, const ParallelFor* executor)
{
    std::vector<double> s = takeSegmentBuffer(count, 0.0);
    forEachSpan(executor, std::min(count, ratioPerSample.size()), [&](size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j)
            s[j] = 12.0 * std::log2(std::max(ratioPerSample[j], 1e-9));
    });
    return s;
}

/** g = -0.75 below a ratio of 0.25, else min(r, 4) - 1. */
double envelopeGain(double r)
{
    return r < 0.25 ? -0.75 : std::min(r, 4.0) - 1.0;
}

Biquad section(bool highPass, double hz, double divisor, double sampleRate)
{
    const double w0 = kTwoPi * hz / sampleRate;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / divisor;
    const double a0 = 1.0 + alpha;
    Biquad q;
    if (highPass)
    {
        q.b0 = q.b2 = (1.0 + cw) / (2.0 * a0);
        q.b1 = -(1.0 + cw) / a0;
    }
    else
    {
        q.b0 = q.b2 = (1.0 - cw) / (2.0 * a0);
        q.b1 = (1.0 - cw) / a0;
    }
    q.a1 = -2.0 * cw / a0;
    q.a2 = (1.0 - alpha) / a0;
    return q;
}

/** The sections of a chain run skewed by one sample each (section q works on
    sample i - q while section 0 works on sample i), over one or more signals
    of the same length at once, so that their recursions, each a serial
    chain, overlap in time; every section still sees the same inputs in the
    same order as when the sections and signals run one after another.
    `backward` runs from the last sample to the first. */
template <size_t Sections, size_t Signals>
void runSkewed(double* const* v, size_t n, const Biquad* chain, bool backward)
{
    double s1[Signals][Sections] = {}, s2[Signals][Sections] = {};
    auto step = [&](size_t q, size_t k) {
        const Biquad& b = chain[q];
        const size_t at = backward ? n - 1 - k : k;
        for (size_t g = 0; g < Signals; ++g)
        {
            double& x = v[g][at];
            const double in = x;
            const double y = b.b0 * in + s1[g][q];
            s1[g][q] = b.b1 * in - b.a1 * y + s2[g][q];
            s2[g][q] = b.b2 * in - b.a2 * y;
            x = y;
        }
    };
    for (size_t i = 0; i < n + Sections - 1; ++i)
    {
        if (i >= Sections - 1 && i < n)
        {
            for (size_t q = 0; q < Sections; ++q)
                step(q, i - q);
            continue;
        }
        for (size_t q = 0; q < Sections; ++q)
            if (i >= q && i - q < n)
                step(q, i - q);
    }
}

template <size_t Signals>
void runChain(double* const* v, size_t n, const std::vector<Biquad>& chain, bool backward)
{
    if (chain.size() == 2)
        return runSkewed<2, Signals>(v, n, chain.data(), backward);
    if (chain.size() == 4)
        return runSkewed<4, Signals>(v, n, chain.data(), backward);
    for (const Biquad& q : chain)
        runSkewed<1, Signals>(v, n, &q, backward);
}

/** A copy in doubles, in a buffer from the segment store. */
template <typename T>
std::vector<double> storedCopy(const std::vector<T>& v)
{
    auto out = takeSegmentBuffer(v.size(), 0.0);
    std::copy(v.begin(), v.end(), out.begin());
    return out;
}

/** One pass of Sections biquads over the samples at first, first + step, ...
    (count of them), from the state `state` (s1 and s2 of each section),
    which is left as the pass ends. The state is held in locals for the pass:
    through the pointer, every sample would store it and load it back, as the
    samples might overlap it. */
template <size_t Sections>
void runCascadeOf(double* v, std::ptrdiff_t step, size_t count, const Biquad* chain, double* state)
{
    double s1[Sections], s2[Sections];
    Biquad b[Sections];
    for (size_t q = 0; q < Sections; ++q)
    {
        s1[q] = state[2 * q];
        s2[q] = state[2 * q + 1];
        b[q] = chain[q];
    }
    for (size_t k = 0; k < count; ++k)
    {
        double x = *v;
#pragma GCC unroll 4
        for (size_t q = 0; q < Sections; ++q)
        {
            const double y = b[q].b0 * x + s1[q];
            s1[q] = b[q].b1 * x - b[q].a1 * y + s2[q];
            s2[q] = b[q].b2 * x - b[q].a2 * y;
            x = y;
        }
        *v = x;
        v += step;
    }
    for (size_t q = 0; q < Sections; ++q)
    {
        state[2 * q] = s1[q];
        state[2 * q + 1] = s2[q];
    }
}

/** One pass of a chain of up to four sections over the samples at
    first, first + step, ... (count of them), from the state `state` (s1 and
    s2 of each section), which is left as the pass ends. */
void runCascade(double* v, std::ptrdiff_t step, size_t count, const std::vector<Biquad>& chain, double* state)
{
    switch (chain.size())
    {
    case 0: return;
    case 1: return runCascadeOf<1>(v, step, count, chain.data(), state);
    case 2: return runCascadeOf<2>(v, step, count, chain.data(), state);
    case 3: return runCascadeOf<3>(v, step, count, chain.data(), state);
    case 4: return runCascadeOf<4>(v, step, count, chain.data(), state);
    default: break;
    }
    for (size_t k = 0; k < count; ++k)
    {
        double x = *v;
        for (size_t q = 0; q < chain.size(); ++q)
        {
            const Biquad& b = chain[q];
            const double y = b.b0 * x + state[2 * q];
            state[2 * q] = b.b1 * x - b.a1 * y + state[2 * q + 1];
            state[2 * q + 1] = b.b2 * x - b.a2 * y;
            x = y;
        }
        *v = x;
        v += step;
    }
}

constexpr size_t kMaxState = 8;
constexpr size_t kTimeBlocks = 16;
constexpr size_t kMinTimeBlock = 4096;
/** Below this a state's answer to silence is dropped: far under the rounding
    of any sample that is not itself silent, and long before denormals. */
constexpr double kSettled = 1e-60;

/** One pass of the chain cut into blocks of time that run through the
    executor. The chain is linear, so a block's output is its output from a
    zero state plus the chain's answer to silence from the state the earlier
    blocks leave; that answer is a sum of the answers to each unit state,
    worked out once (they die away within a few hundred samples, so they are
    kept only that long). The cut depends on the length alone, so the output
    is the same with or without an executor. */
void runChainInBlocks(std::vector<double>& v, const std::vector<Biquad>& chain, bool backward,
                      const ParallelFor* executor)
{
    const size_t n = v.size();
    const size_t dims = 2 * chain.size();
    const size_t len = std::max(kMinTimeBlock, (n + kTimeBlocks - 1) / kTimeBlocks);
    const size_t blocks = (n + len - 1) / len;
    if (blocks < 2 || dims > kMaxState)
    {
        double state[kMaxState] = {};
        runCascade(backward ? v.data() + n - 1 : v.data(), backward ? -1 : 1, n, chain, state);
        return;
    }
    // Position p along the pass is sample p forwards, n - 1 - p backwards.
    auto at = [&](size_t p) { return backward ? v.data() + (n - 1 - p) : v.data() + p; };
    const std::ptrdiff_t step = backward ? -1 : 1;

    std::vector<double> ends(blocks * kMaxState, 0.0);
    std::vector<std::vector<double>> answer(dims);
    std::vector<double> carried(dims * kMaxState, 0.0); // the unit states after a whole block
    forEachIndex(executor, blocks + dims, [&](size_t t) {
        if (t < blocks)
        {
            const size_t first = t * len;
            runCascade(at(first), step, std::min(len, n - first), chain, &ends[t * kMaxState]);
            return;
        }
        const size_t d = t - blocks;
        double state[kMaxState] = {};
        state[d] = 1.0;
        auto& h = answer[d];
        h.reserve(1024);
        size_t k = 0;
        for (; k < len; ++k)
        {
            double x = 0.0;
            runCascade(&x, 0, 1, chain, state);
            h.push_back(x);
            double largest = std::abs(x);
            for (size_t i = 0; i < dims; ++i)
                largest = std::max(largest, std::abs(state[i]));
            if (largest < kSettled)
                break;
        }
        if (k == len)
            for (size_t i = 0; i < dims; ++i)
                carried[d * kMaxState + i] = state[i];
    });

    // The state each block starts from, block after block.
    std::vector<double> start(blocks * kMaxState, 0.0);
    for (size_t b = 1; b < blocks; ++b)
    {
        const double* previous = &start[(b - 1) * kMaxState];
        for (size_t i = 0; i < dims; ++i)
        {
            double sum = ends[(b - 1) * kMaxState + i];
            for (size_t d = 0; d < dims; ++d)
                sum += previous[d] * carried[d * kMaxState + i];
            start[b * kMaxState + i] = sum;
        }
    }

    forEachIndex(executor, blocks - 1, [&](size_t t) {
        const size_t b = t + 1;
        const size_t first = b * len;
        const size_t count = std::min(len, n - first);
        for (size_t d = 0; d < dims; ++d)
        {
            const double weight = start[b * kMaxState + d];
            const auto& h = answer[d];
            const size_t m = std::min(count, h.size());
            for (size_t k = 0; k < m; ++k)
                *at(first + k) += weight * h[k];
        }
    });
}

/** The envelope (log magnitude) of one spectrum by cepstral smoothing; the
    lifter keeps the quefrencies below 3/4 of a clear pitch period, or below
    sampleRate / 600 samples when no period shows. */
std::vector<double> smoothedLogMagnitude(const std::vector<double>& magnitude, double sampleRate)
{
    std::vector<std::complex<double>> c(kBlock);
    for (size_t k = 0; k < kBins; ++k)
        c[k] = { std::log(magnitude[k] + 1e-9), 0.0 };
    for (size_t k = 1; k < kBins - 1; ++k)
        c[kBlock - k] = c[k];
    fft(c, true);

    const size_t lo = std::max<size_t>(static_cast<size_t>(std::trunc(sampleRate / 500.0)), 2);
    const size_t hi = std::min<size_t>(static_cast<size_t>(std::trunc(sampleRate / 70.0)), 511);
    size_t peak = 0;
    double peakValue = 0.0;
    for (size_t q = lo; q <= hi; ++q)
        if (c[q].real() > peakValue)
        {
            peakValue = c[q].real();
            peak = q;
        }
    size_t lifter;
    if (peak >= 1 && peakValue / static_cast<double>(kBlock) > 0.08)
        lifter = std::max<size_t>(static_cast<size_t>(std::trunc(0.75 * static_cast<double>(peak))), 8);
    else
        lifter = std::max<size_t>(static_cast<size_t>(std::trunc(sampleRate / 600.0)), 8);
    for (size_t q = lifter + 1; q + lifter < kBlock; ++q)
        c[q] = 0.0;
    fft(c, false);

    std::vector<double> env(kBins);
    for (size_t k = 0; k < kBins; ++k)
        env[k] = c[k].real() / static_cast<double>(kBlock);
    return env;
}

void shiftFormants(std::vector<double>& residual, const std::vector<unsigned char>& voiced,
                   const std::vector<unsigned char>& changeMask, const std::vector<double>& shift, size_t count,
                   size_t frames, double sampleRate)
{
    std::vector<double> window(kBlock);
    for (size_t k = 0; k < kBlock; ++k)
        window[k] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(k) / static_cast<double>(kBlock));

    KeptBuffer accKept(count, 0.0), wsumKept(count, 0.0);
    auto& acc = accKept.values;
    auto& wsum = wsumKept.values;
    std::vector<std::complex<double>> spectrum(kBlock);
    std::vector<double> magnitude(kBins), changed(kBins);
    const auto n = static_cast<int64_t>(count);
    for (int64_t b = -512; b < n; b += 256)
    {
        const auto centre = static_cast<size_t>(std::min<int64_t>(b + 512, n - 1));
        const size_t f = frameOf(centre, sampleRate, frames);
        double fs = 1.0;
        if (f < changeMask.size() && changeMask[f] != 0 && f < shift.size() && shift[f] != 0.0)
            fs = std::pow(2.0, shift[f] / 12.0);

        for (size_t k = 0; k < kBlock; ++k)
        {
            const int64_t at = b + static_cast<int64_t>(k);
            spectrum[k] = { (at >= 0 && at < n) ? residual[static_cast<size_t>(at)] * window[k] : 0.0, 0.0 };
        }

        if (fs != 1.0)
        {
            const double h = std::clamp(2.0 * std::abs(12.0 * std::log2(fs)), 0.0, 1.0);
            fft(spectrum, false);
            for (size_t k = 0; k < kBins; ++k)
                magnitude[k] = std::abs(spectrum[k]);
            if (f < voiced.size() && voiced[f] == 1)
            {
                for (size_t k = 0; k < kBins; ++k)
                {
                    const double p = static_cast<double>(k) / fs;
                    const auto i = static_cast<size_t>(std::trunc(p));
                    const double warped =
                        i <= 511 ? magnitude[i] + (p - static_cast<double>(i)) * (magnitude[i + 1] - magnitude[i])
                                 : 0.0;
                    changed[k] = h * warped + (1.0 - h) * magnitude[k];
                }
            }
            else
            {
                const auto env = smoothedLogMagnitude(magnitude, sampleRate);
                for (size_t k = 0; k < kBins; ++k)
                {
                    const double p = std::min(static_cast<double>(k) / fs, 512.0);
                    const auto i = static_cast<size_t>(std::trunc(p));
                    const double e =
                        i <= 511 ? env[i] + (p - static_cast<double>(i)) * (env[i + 1] - env[i]) : env[512];
                    changed[k] = magnitude[k] * std::exp(h * (e - env[k]));
                }
            }
            for (size_t k = 0; k < kBins; ++k)
                spectrum[k] = std::polar(changed[k], std::atan2(spectrum[k].imag(), spectrum[k].real()));
            for (size_t k = 1; k < kBins - 1; ++k)
                spectrum[kBlock - k] = std::conj(spectrum[k]);
            fft(spectrum, true);
            for (auto& v : spectrum)
                v /= static_cast<double>(kBlock);
        }

        for (size_t k = 0; k < kBlock; ++k)
        {
            const int64_t at = b + static_cast<int64_t>(k);
            if (at < 0 || at >= n)
                continue;
            acc[static_cast<size_t>(at)] += spectrum[k].real() * window[k];
            wsum[static_cast<size_t>(at)] += window[k] * window[k];
        }
    }
    for (size_t j = 0; j < count; ++j)
        if (wsum[j] > 1e-9)
            residual[j] = acc[j] / wsum[j];
}

/** cum[m] = the sum of v[0 .. m - 1] squared, m = 0 .. count. */
void runningSquares(const std::vector<double>& v, size_t count, std::vector<double>& cum)
{
    cum.resize(count + 1);
    cum[0] = 0.0;
    for (size_t m = 0; m < count; ++m)
        cum[m + 1] = cum[m] + v[m] * v[m];
}

/** meanPower at samples begin .. end - 1 from the running sums. */
void windowMeans(const std::vector<double>& cum, double seconds, size_t count, double sampleRate,
                 std::vector<double>& out, size_t begin, size_t end)
{
    const auto c = static_cast<int64_t>(std::trunc(seconds * sampleRate * 0.5));
    const int64_t half = c >= 2 ? c : 1;
    const auto n = static_cast<int64_t>(count);
    for (auto k = static_cast<int64_t>(begin); k < static_cast<int64_t>(end); ++k)
    {
        const int64_t a = std::max<int64_t>(k - half, 0);
        const int64_t b = std::min<int64_t>(k + half + 1, n);
        out[static_cast<size_t>(k)] =
            (cum[static_cast<size_t>(b)] - cum[static_cast<size_t>(a)]) / static_cast<double>(b - a) + 1e-12;
    }
}

/** Power envelopes of several signals over one or more window lengths each:
    the running sums of every signal at once, then every envelope span by
    span. */
struct PowerAsk
{
    const std::vector<double>* signal;
    double seconds;
    std::vector<double>* out;
};

void meanPowers(std::initializer_list<PowerAsk> asked, size_t count, double sampleRate, const ParallelFor* executor)
{
    std::vector<const std::vector<double>*> signals;
    for (const auto& a : asked)
        if (std::find(signals.begin(), signals.end(), a.signal) == signals.end())
            signals.push_back(a.signal);
    std::vector<std::vector<double>> cums(signals.size());
    for (auto& cum : cums)
        cum = takeSegmentBuffer(count + 1, 0.0);
    forEachIndex(executor, signals.size(), [&](size_t i) { runningSquares(*signals[i], count, cums[i]); });
    for (const auto& a : asked)
        *a.out = takeSegmentBuffer(count, 0.0);
    forEachSpan(executor, count, [&](size_t begin, size_t end) {
        for (const auto& a : asked)
        {
            const auto at = std::find(signals.begin(), signals.end(), a.signal) - signals.begin();
            windowMeans(cums[static_cast<size_t>(at)], a.seconds, count, sampleRate, *a.out, begin, end);
        }
    });
    for (auto& cum : cums)
        giveBackSegmentBuffer(std::move(cum));
}

} // namespace

std::vector<double> semitoneMoves(const std::vector<double>& ratioPerSample, size_t count, const ParallelFor* executor)
{
    return semitoneMove(ratioPerSample, count, executor);
}

std::vector<double> meanPower(const std::vector<double>& v, double seconds, size_t count, double sampleRate)
{
    // The running sums live in a per-thread buffer: the renderer asks for
    // these sweeps over whole segments, and fresh memory for each would cost
    // more in page faults than the sweep itself.
    thread_local std::vector<double> cum;
    runningSquares(v, count, cum);
    std::vector<double> out(count);
    windowMeans(cum, seconds, count, sampleRate, out, 0, count);
    return out;
}
void zeroPhaseFilter(std::vector<double>& v, const std::vector<Biquad>& chain)
{
    // The second pass runs from the end, as over the reversed vector.
    double* const one[1] = { v.data() };
    runChain<1>(one, v.size(), chain, false);
    runChain<1>(one, v.size(), chain, true);
}

void zeroPhaseFilter(std::vector<double>& v, const std::vector<Biquad>& chain, const ParallelFor* executor)
{
    runChainInBlocks(v, chain, false, executor);
    runChainInBlocks(v, chain, true, executor);
}

std::vector<Biquad> butterworth(bool highPass, double hz, double sampleRate)
{
    return { section(highPass, hz, 1.0823922, sampleRate), section(highPass, hz, 2.613126, sampleRate) };
}

void shapeResidual(std::vector<double>& residual, const std::vector<double>& newHarmonics,
                   const std::vector<double>& ratioPerSample, const std::vector<unsigned char>& voiced,
                   const std::vector<unsigned char>& changeMask, const std::vector<double>* formantShift, size_t count,
                   size_t frames, double sampleRate, const ParallelFor* executor, const std::vector<double>* semitones)
{
    if (formantShift != nullptr)
    {
        bool any = false;
        for (size_t i = 0; i < frames && !any; ++i)
            any = i < changeMask.size() && changeMask[i] != 0 && i < formantShift->size() && (*formantShift)[i] != 0.0;
        if (any)
            shiftFormants(residual, voiced, changeMask, *formantShift, count, frames, sampleRate);
    }

    KeptBuffer own(std::vector<double> {});
    if (semitones == nullptr || semitones->size() != count)
    {
        own.values = semitoneMove(ratioPerSample, count, executor);
        semitones = &own.values;
    }
    const auto& s = *semitones;

    auto pulseWeight = [&](size_t j) { return std::clamp((std::abs(s[j]) - 3.0) * 0.5, 0.0, 1.0); };
    bool pulse = false;
    for (size_t j = 0; j < count && !pulse; ++j)
        pulse = pulseWeight(j) > 0.0;
    KeptBuffer e1Kept(std::vector<double> {}), e2Kept(std::vector<double> {}), e3Kept(std::vector<double> {}),
        e4Kept(std::vector<double> {});
    auto &e1 = e1Kept.values, &e2 = e2Kept.values, &e3 = e3Kept.values, &e4 = e4Kept.values;
    if (pulse)
    {
        meanPowers({ { &residual, 0.001, &e1 },
                     { &residual, 0.02, &e2 },
                     { &newHarmonics, 0.001, &e3 },
                     { &newHarmonics, 0.02, &e4 } },
                   count, sampleRate, executor);
    }

    forEachSpan(executor, count, [&](size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j)
        {
            const double g1 = pulseWeight(j);
            if (g1 > 0.0)
            {
                const double r = std::sqrt((e3[j] / e4[j]) / (e1[j] / e2[j]));
                residual[j] *= 1.0 + g1 * envelopeGain(r);
            }
            if (s[j] > 0.0)
                residual[j] *= std::pow(10.0, -0.3 * s[j] / 20.0);
        }
    });
}

namespace
{

/** The bands restored over samples offset .. offset + count - 1 of the
    segment, from the slices of its buffers (`fade`, `s` the semitone move,
    `g2` the upper bands' weight) that cover them. */
void restoreBandsIn(std::vector<float>& result, const std::vector<double>& input, const std::vector<double>& fade,
                    const std::vector<double>& s, const std::vector<double>& g2,
                    const std::vector<double>* formantShift, size_t offset, size_t count, size_t frames,
                    double sampleRate, const ParallelFor* executor)
{
    const double top = 0.45 * sampleRate;
    auto upper = butterworth(true, 2500.0, sampleRate);
    if (top > 11000.0)
        for (const auto& q : butterworth(false, 11000.0, sampleRate))
            upper.push_back(q);
    const auto topBand = butterworth(true, 7000.0, sampleRate);
    auto mid = butterworth(true, 1500.0, sampleRate);
    if (top > 8000.0)
        for (const auto& q : butterworth(false, 8000.0, sampleRate))
            mid.push_back(q);

    // Each band is measured on the result as the band before left it, so the
    // result's side runs band after band; the input's three bands, and the
    // upper band of the result as it comes in, need nothing from one another.
    // Every filter pass fans out in blocks of time, then the power sweeps go
    // out at once.
    KeptBuffer yUpperKept(storedCopy(result)), oUpperKept(storedCopy(input)), oMidKept(storedCopy(input)),
        oTopKept(storedCopy(input));
    auto &yUpper = yUpperKept.values, &oUpper = oUpperKept.values, &oMid = oMidKept.values, &oTop = oTopKept.values;
    zeroPhaseFilter(yUpper, upper, executor);
    zeroPhaseFilter(oUpper, upper, executor);
    zeroPhaseFilter(oMid, mid, executor);
    zeroPhaseFilter(oTop, topBand, executor);
    KeptBuffer o1Kept(std::vector<double> {}), o2Kept(std::vector<double> {}), y1Kept(std::vector<double> {}),
        y2Kept(std::vector<double> {}), poKept(std::vector<double> {});
    auto &o1 = o1Kept.values, &o2 = o2Kept.values, &y1 = y1Kept.values, &y2 = y2Kept.values, &po = poKept.values;
    meanPowers({ { &yUpper, 0.0015, &y1 },
                 { &yUpper, 0.04, &y2 },
                 { &oUpper, 0.0015, &o1 },
                 { &oUpper, 0.04, &o2 },
                 { &oMid, 0.1, &po } },
               count, sampleRate, executor);

    // Upper band: the fine time envelope of the input.
    forEachSpan(executor, count, [&](size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j)
            if (g2[j] > 0.0)
            {
                const double r = std::sqrt((o1[j] / o2[j]) / (y1[j] / y2[j]));
                result[j] = static_cast<float>(static_cast<double>(result[j]) + g2[j] * envelopeGain(r) * yUpper[j]);
            }
    });

    // Mid band: the level of the input, within 1.5 dB; frames with a formant
    // shift are meant to sound different there.
    {
        KeptBuffer yKept(storedCopy(result)), pyKept(std::vector<double> {});
        auto &y = yKept.values, &py = pyKept.values;
        zeroPhaseFilter(y, mid, executor);
        meanPowers({ { &y, 0.1, &py } }, count, sampleRate, executor);
        const double lo = std::pow(10.0, -1.5 / 20.0), hi = std::pow(10.0, 1.5 / 20.0);
        forEachSpan(executor, count, [&](size_t begin, size_t end) {
            for (size_t j = begin; j < end; ++j)
            {
                if (!(g2[j] > 0.0))
                    continue;
                if (formantShift != nullptr)
                {
                    const size_t f = frameOf(offset + j, sampleRate, frames);
                    if (f < formantShift->size() && (*formantShift)[f] != 0.0)
                        continue;
                }
                const double g = std::clamp(std::sqrt(po[j] / py[j]), lo, hi) - 1.0;
                result[j] = static_cast<float>(static_cast<double>(result[j]) + g2[j] * g * y[j]);
            }
        });
    }

    // Top band: handed back to the input where the pitch barely moves.
    {
        KeptBuffer yKept(storedCopy(result));
        auto& y = yKept.values;
        zeroPhaseFilter(y, topBand, executor);
        forEachSpan(executor, count, [&](size_t begin, size_t end) {
            for (size_t j = begin; j < end; ++j)
                if (fade[j] > 0.0)
                {
                    const double g3 = fade[j] * std::clamp(1.0 - 2.0 * std::abs(s[j]), 0.0, 1.0);
                    if (g3 > 0.0)
                        result[j] = static_cast<float>(static_cast<double>(result[j]) + g3 * (oTop[j] - y[j]));
                }
        });
    }
}

} // namespace

void restoreBands(std::vector<float>& result, const std::vector<double>& input, const std::vector<double>& fade,
                  const std::vector<double>& ratioPerSample, const std::vector<double>* formantShift, size_t count,
                  size_t frames, double sampleRate, const ParallelFor* executor, const std::vector<double>* semitones)
{
    KeptBuffer own(std::vector<double> {});
    if (semitones == nullptr || semitones->size() != count)
    {
        own.values = semitoneMove(ratioPerSample, count, executor);
        semitones = &own.values;
    }
    const auto& s = *semitones;
    KeptBuffer g2Kept(count, 0.0);
    auto& g2 = g2Kept.values;
    forEachSpan(executor, count, [&](size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j)
            if (fade[j] > 0.0)
                g2[j] = fade[j] * std::clamp(1.5 - std::abs(s[j]), 0.0, 1.0);
    });
    const double top = 0.45 * sampleRate;
    if (top <= 7000.0)
        return;

    // Only samples with a weight are changed, and each change reads the bands
    // at most 50 ms around it (the longest power window); the filters' answer
    // to what lies further out has died away within another 50 ms at any
    // rate (their slowest pole is at 1.5 kHz). So the bands are worked out
    // only over the weighted stretches widened by 100 ms each side (stretches
    // that then meet are joined): where the pitch moves by more than a
    // semitone and a half, that leaves only the glides in and out of a note.
    // Each stretch comes out as the whole segment's filtering would give it,
    // to the rounding of the filters' and sums' arithmetic.
    const auto pad = static_cast<size_t>(std::ceil(0.1 * sampleRate)) + 1;
    std::vector<std::pair<size_t, size_t>> stretches;
    for (size_t j = 0; j < count;)
    {
        if (!(g2[j] > 0.0))
        {
            ++j;
            continue;
        }
        size_t e = j;
        while (e < count && g2[e] > 0.0)
            ++e;
        const size_t from = j > pad ? j - pad : 0;
        const size_t to = std::min(count, e + pad);
        if (!stretches.empty() && from <= stretches.back().second)
            stretches.back().second = to;
        else
            stretches.emplace_back(from, to);
        j = e;
    }
    if (stretches.size() == 1 && stretches[0].first == 0 && stretches[0].second == count)
    {
        restoreBandsIn(result, input, fade, s, g2, formantShift, 0, count, frames, sampleRate, executor);
        return;
    }
    for (const auto& stretch : stretches)
    {
        // (Plain names, not a structured binding: clang 14 lets no lambda
        // capture one.)
        const size_t from = stretch.first, to = stretch.second;
        auto slice = [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            return V(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
        };
        auto part = slice(result);
        restoreBandsIn(part, slice(input), slice(fade), slice(s), slice(g2), formantShift, from, to - from, frames,
                       sampleRate, executor);
        std::copy(part.begin(), part.end(), result.begin() + static_cast<std::ptrdiff_t>(from));
    }
}

} // namespace voice::retune
