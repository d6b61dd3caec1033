#include "voicelib/frontend/Resample.h"

#include "voicelib/notes/Cores.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace voice
{
namespace
{

// Zeroth-order modified Bessel function by its power series, at most 23 terms.
double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int i = 2; i <= 46; i += 2)
    {
        const double q = x / i;
        term *= q * q;
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

double sinc(double y)
{
    if (y == 0.0)
        return 1.0;
    const double a = kPi * y;
    return std::sin(a) / a;
}

// Two doubles side by side (SSE2 on x86-64; lowered to scalar code elsewhere).
typedef double Pair __attribute__((vector_size(16), aligned(8)));
typedef float FloatPair __attribute__((vector_size(8), aligned(4)));

inline Pair loadPair(const double* p)
{
    return *reinterpret_cast<const Pair*>(p);
}
inline Pair loadPair(const float* p)
{
    return __builtin_convertvector(*reinterpret_cast<const FloatPair*>(p), Pair);
}

// The kernel table, laid out for the inner loop. The taps of one output lie
// exactly one input sample apart, that is S table steps apart, so they share
// one interpolation fraction and read the entries r, r + S, r + 2S, ... of one
// phase r = j mod S. Each phase's entries (and the difference of each to the
// next entry, as the lookup takes it: in the table's own type) are stored in
// reverse so that consecutive taps read consecutive memory.
template <typename T>
struct Kernel
{
    double halfWidth = 0.0; // h, input samples
    int64_t steps = 0;      // S, table steps per input sample
    int64_t entries = 0;    // entries of the full table
    int64_t columns = 0;    // Q: entries a phase holds, ceil((entries - 1) / S)
    std::vector<T> entry;   // [r * Q + (Q - 1 - q)] = table[r + S q]
    std::vector<T> next;    // the same for table[j + 1] - table[j]
};

template <typename T>
Kernel<T> makeKernel(double ratio, double cutScale, double zeroCrossings, double beta, int steps)
{
    const double c = cutScale * std::min(ratio, 1.0);
    Kernel<T> k;
    k.halfWidth = zeroCrossings / c;
    k.steps = steps;
    k.entries = static_cast<int64_t>(std::ceil(2.0 * k.halfWidth * steps)) + 2;

    std::vector<T> table(static_cast<size_t>(k.entries));
    const double i0Beta = besselI0(beta);
    for (size_t j = 0; j < table.size(); ++j)
    {
        const double u = static_cast<double>(j) / steps - k.halfWidth;
        const double r = u / k.halfWidth;
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r)));
        table[j] = static_cast<T>(c * sinc(c * u) * window / i0Beta);
    }

    // Only entries j with j + 1 < entries can be looked up.
    k.columns = (k.entries - 1 + k.steps - 1) / k.steps;
    k.entry.assign(static_cast<size_t>(k.steps * k.columns), T(0));
    k.next.assign(k.entry.size(), T(0));
    for (int64_t j = 0; j + 1 < k.entries; ++j)
    {
        const int64_t r = j % k.steps, q = j / k.steps;
        const auto at = static_cast<size_t>(r * k.columns + (k.columns - 1 - q));
        k.entry[at] = table[static_cast<size_t>(j)];
        k.next[at] = static_cast<T>(table[static_cast<size_t>(j) + 1] - table[static_cast<size_t>(j)]);
    }
    return k;
}

// Output sample at input position p: taps from ceil(p - h) to floor(p + h)
// inside the input, tap k weighted by the table interpolated at
// (h + (p - k)) * S. Sums run in double, in two pairs of lanes.
template <typename T, bool normalise>
float sampleAt(const float* x, size_t count, const Kernel<T>& kernel, double p)
{
    const double h = kernel.halfWidth;
    const double firstTap = std::max(0.0, std::ceil(p - h));
    const double lastTap = std::min(static_cast<double>(count - 1), std::floor(p + h));
    if (firstTap > lastTap)
        return 0.0f;
    const auto kFirst = static_cast<int64_t>(firstTap);
    const auto kLast = static_cast<int64_t>(lastTap);

    // Tap kFirst + m reads table entry j0 - S m with the fraction of j0.
    const double pos = (h + (p - firstTap)) * static_cast<double>(kernel.steps);
    const auto j0 = static_cast<int64_t>(pos);
    if (j0 < 0)
        return 0.0f;
    const double fraction = pos - static_cast<double>(j0);
    const int64_t S = kernel.steps;
    // Taps whose entry j has j + 1 >= entries weigh nothing, nor do taps past
    // entry 0.
    int64_t mBegin = 0;
    if (j0 + 1 >= kernel.entries)
        mBegin = (j0 + 1 - kernel.entries) / S + 1;
    const int64_t mEnd = std::min(kLast - kFirst, j0 / S) + 1;
    if (mBegin >= mEnd)
        return 0.0f;

    const int64_t r = j0 % S, q0 = j0 / S;
    const int64_t u0 = r * kernel.columns + (kernel.columns - 1 - q0); // column of m = 0
    const T* e = kernel.entry.data() + u0;
    const T* d = kernel.next.data() + u0;
    const float* in = x + kFirst;

    const Pair f = { fraction, fraction };
    Pair sumA = { 0.0, 0.0 }, sumB = sumA, weightA = sumA, weightB = sumA;
    int64_t m = mBegin;
    for (; m + 4 <= mEnd; m += 4)
    {
        const Pair wA = loadPair(e + m) + f * loadPair(d + m);
        const Pair wB = loadPair(e + m + 2) + f * loadPair(d + m + 2);
        sumA += wA * loadPair(in + m);
        sumB += wB * loadPair(in + m + 2);
        weightA += wA;
        weightB += wB;
    }
    double sum = (sumA[0] + sumB[0]) + (sumA[1] + sumB[1]);
    double weights = (weightA[0] + weightB[0]) + (weightA[1] + weightB[1]);
    for (; m < mEnd; ++m)
    {
        const double w = static_cast<double>(e[m]) + fraction * static_cast<double>(d[m]);
        sum += w * static_cast<double>(in[m]);
        weights += w;
    }
    if constexpr (normalise)
        return weights > 1e-6 ? static_cast<float>(sum / weights) : 0.0f;
    else
        return static_cast<float>(sum);
}

void checkRates(const char* name, double fromRate, double toRate)
{
    // A rate of 0, below 0 or not a number would make the output length
    // meaningless (a division by zero or a cast of infinity).
    if (!(fromRate > 0.0) || !(toRate > 0.0) || !std::isfinite(fromRate) || !std::isfinite(toRate))
        throw std::runtime_error(std::string(name) + ": the sample rates must be positive numbers");
}

void hqRange(const float* x, size_t count, const Kernel<float>& kernel, double ratio, float* out, size_t first,
             size_t end)
{
    for (size_t i = first; i < end; ++i)
        out[i] = sampleAt<float, false>(x, count, kernel, static_cast<double>(i) / ratio);
}

} // namespace

std::vector<float> resample(const float* samples, size_t count, const std::function<void()>& poll, double fromRate,
                            double toRate)
{
    if (count == 0 || fromRate == toRate)
        return std::vector<float>(samples, samples + count);
    checkRates("resample", fromRate, toRate);

    const double exactLength = std::floor(static_cast<double>(count) * toRate / fromRate + 0.5);
    const size_t length = exactLength > 0.0 ? static_cast<size_t>(exactLength) : 0;
    std::vector<float> out(length);
    if (length == 0)
        return out;

    const double ratio = toRate / fromRate;
    const auto kernel = makeKernel<double>(ratio, 1.0, 12.0, 8.6, 128);
    for (size_t i = 0; i < length; ++i)
    {
        if (i % 65536 == 0 && poll)
            poll();
        out[i] = sampleAt<double, true>(samples, count, kernel, static_cast<double>(i) / ratio);
    }
    return out;
}

std::vector<float> resampleHq(const float* samples, size_t count, double fromRate, double toRate)
{
    if (count == 0 || fromRate == toRate)
        return std::vector<float>(samples, samples + count);
    checkRates("resampleHq", fromRate, toRate);

    const double ratio = toRate / fromRate;
    const double exactLength = std::round(ratio * static_cast<double>(count));
    const size_t length = exactLength > 0.0 ? static_cast<size_t>(exactLength) : 0;
    std::vector<float> out(length, 0.0f);
    if (length == 0)
        return out;

    const auto kernel = makeKernel<float>(ratio, 0.955, 32.0, 9.0, 512);
    const auto cores = static_cast<size_t>(usableCores());
    const size_t parts = (length >= 262144 && cores >= 2) ? cores : 1;
    auto chunkStart = [&](size_t q) { return q * length / parts; };

    // Each worker writes only its own range of the preallocated output and
    // reads the input and table shared; the joins are the only hand-off.
    std::vector<std::thread> workers;
    size_t q = 1;
    try
    {
        workers.reserve(parts - 1);
        for (; q < parts; ++q)
            workers.emplace_back(hqRange, samples, count, std::cref(kernel), ratio, out.data(), chunkStart(q),
                                 chunkStart(q + 1));
    }
    catch (...)
    {
        // A thread that cannot start leaves its chunk and the later ones to
        // the calling thread; the result is the same.
    }
    for (; q < parts; ++q)
        hqRange(samples, count, kernel, ratio, out.data(), chunkStart(q), chunkStart(q + 1));
    hqRange(samples, count, kernel, ratio, out.data(), chunkStart(0), chunkStart(1));
    for (auto& w : workers)
        w.join();
    return out;
}

} // namespace voice
