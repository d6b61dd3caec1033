/*
 * Turns samples into a log-mel spectrogram. logMel checks the settings, builds the window and the
 * filter bank once, then for each frame windows the samples, takes the DFT magnitudes, sums them
 * by band and writes the logarithm. makeFilterBank spaces the band edges evenly in mel through
 * hzToMel and melToHz, which must stay inverses of each other, and keeps just the stretch of bins
 * each band needs. frameCount fixes the width of the output, so callers can size their buffers by
 * it.
 */
#include "voicelib/frontend/LogMel.h"

#include "voicelib/frontend/RealFft.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace voice
{
namespace
{

// Slaney's scale: linear below 1 kHz, logarithmic above. The break is taken as
// the mel value of 1 kHz computed in double (14.999999999999998), for the
// forward and the backward formula alike.
constexpr double kSlaneyStep = 200.0 / 3.0;
constexpr double kSlaneyBreakHz = 1000.0;
const double kSlaneyBreakMel = kSlaneyBreakHz / kSlaneyStep;
// 27 of these steps above the break multiply the frequency by 6.4, from 1000 to 6400 Hz.
const double kSlaneyLogStep = std::log(6.4) / 27.0;

double hzToMel(double hz, bool htk)
{
    if (htk)
        return 2595.0 * std::log10(1.0 + hz / 700.0);
    // 1 kHz itself takes the logarithmic branch, where log(1) = 0 gives exactly the break value,
    // so the two parts join without a jump.
    if (hz < kSlaneyBreakHz)
        return hz / kSlaneyStep;
    return kSlaneyBreakMel + std::log(hz / kSlaneyBreakHz) / kSlaneyLogStep;
}

double melToHz(double mel, bool htk)
{
    if (htk)
        return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
    if (mel < kSlaneyBreakMel)
        return mel * kSlaneyStep;
    return kSlaneyBreakHz * std::exp((mel - kSlaneyBreakMel) * kSlaneyLogStep);
}

// The non-zero stretch of each band's triangle: weights of bins first .. first
// + count - 1, stored back to back.
struct FilterBank
{
    std::vector<size_t> first;
    std::vector<size_t> count;
    // Index in weights where the band's stretch begins. Entry b of first, count and offset belongs
    // to band b, so the three must grow together.
    std::vector<size_t> offset;
    std::vector<float> weights;
};

FilterBank makeFilterBank(const MelConfig& config)
{
    const size_t bins = static_cast<size_t>(config.fftSize) / 2 + 1;
    const int bands = config.bands;
    const double melLow = hzToMel(config.minHz, config.htk);
    const double melHigh = hzToMel(config.maxHz, config.htk);
    // Two more edges than bands: band b rises from edge b to its peak at b + 1 and falls to b + 2,
    // so neighbouring triangles overlap.
    std::vector<double> edges(static_cast<size_t>(bands) + 2);
    for (size_t j = 0; j < edges.size(); ++j)
        edges[j] = melToHz(melLow + (melHigh - melLow) * static_cast<double>(j) / (bands + 1), config.htk);

    FilterBank bank;
    std::vector<float> row(bins);
    for (int b = 0; b < bands; ++b)
    {
        const double lower = edges[b], peak = edges[b + 1], upper = edges[b + 2];
        // A triangle of height 2 / width has area 1: one 100 Hz wide peaks at 0.02.
        const double norm = config.slaneyNorm ? 2.0 / (upper - lower) : 1.0;
        size_t first = bins, last = 0;
        for (size_t k = 0; k < bins; ++k)
        {
            const double f = config.sampleRate * static_cast<double>(k) / config.fftSize;
            const double rise = (f - lower) / (peak - lower);
            const double fall = (upper - f) / (upper - peak);
            // The lower of the two slopes is the triangle; outside it one of them is negative,
            // which the maximum turns into 0.
            const double w = std::max(0.0, std::min(rise, fall));
            row[k] = static_cast<float>(config.slaneyNorm ? w * norm : w);
            if (row[k] != 0.0f)
            {
                first = std::min(first, k);
                last = k;
            }
        }
        bank.offset.push_back(bank.weights.size());
        // A narrow triangle can fall between two bins and get no weight. It still needs its
        // entries; with a count of 0 its sum stays 0 and logMel writes the floor.
        if (first == bins)
        {
            bank.first.push_back(0);
            bank.count.push_back(0);
            continue;
        }
        bank.first.push_back(first);
        bank.count.push_back(last - first + 1);
        bank.weights.insert(bank.weights.end(), row.begin() + static_cast<std::ptrdiff_t>(first),
                            row.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    }
    return bank;
}

void checkConfig(const MelConfig& config)
{
    const auto n = config.fftSize;
    // A power of two has a single bit set, so n & (n - 1) clears it to 0.
    if (n < 2 || (n & (n - 1)) != 0)
        throw std::runtime_error("logMel: the FFT size must be a power of two of at least 2");
    if (config.hop < 1)
        throw std::runtime_error("logMel: the hop must be at least one sample");
    if (config.bands < 1)
        throw std::runtime_error("logMel: there must be at least one band");
    // Written as negated comparisons so that NaN is refused too.
    if (!(config.sampleRate > 0.0) || !(config.floor > 0.0))
        throw std::runtime_error("logMel: the sample rate and the floor must be positive");
}

} // namespace

size_t frameCount(size_t count, const MelConfig& config)
{
    if (config.hop < 1)
        throw std::runtime_error("frameCount: the hop must be at least one sample");
    return count / static_cast<size_t>(config.hop) + 1;
}

std::vector<float> logMel(const float* samples, size_t count, const MelConfig& config,
                          const std::function<void()>& poll)
{
    checkConfig(config);
    const size_t frames = frameCount(count, config);
    const size_t bands = static_cast<size_t>(config.bands);
    const float logFloor = static_cast<float>(std::log(config.floor));
    // Filling with the floor already gives the finished result for empty input, which returns
    // before any sample is read.
    std::vector<float> out(frames * bands, logFloor);
    if (count == 0)
        return out;

    const auto n = static_cast<size_t>(config.fftSize);
    const auto hop = static_cast<int64_t>(config.hop);
    const auto bins = n / 2 + 1;
    const FilterBank bank = makeFilterBank(config);
    std::vector<double> window(n);
    // Dividing by n rather than n - 1 makes the window periodic: point 0 is 0 and point n / 2 is
    // 1.
    for (size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n));
    RealFft fft(n);
    std::vector<double> frame(n);
    std::vector<double> magnitudes(bins);

    const auto length = static_cast<int64_t>(count);
    // For 5 samples the period is 8: index -1 becomes 7 and reads sample 1, index 5 reads sample
    // 3.
    const int64_t period = 2 * length - 2; // mirror without repeating the edge samples
    const auto halfWindow = static_cast<int64_t>(n / 2);

    for (size_t t = 0; t < frames; ++t)
    {
        if (t % 1024 == 0 && poll)
            poll();

        const int64_t start = static_cast<int64_t>(t) * hop - halfWindow;
        // A window wholly inside the signal needs no mirroring and skips the modulo per sample.
        if (start >= 0 && start + static_cast<int64_t>(n) <= length)
        {
            const float* x = samples + start;
            for (size_t i = 0; i < n; ++i)
                frame[i] = window[i] * static_cast<double>(x[i]);
        }
        else
        {
            for (size_t i = 0; i < n; ++i)
            {
                int64_t index = 0;
                // A single sample has period 0, and a modulo by it would be undefined; index 0
                // then serves the whole window.
                if (period > 0)
                {
                    // The remainder of a negative number is negative in C++, so the period is
                    // added and the remainder taken again. This also folds as often as needed when
                    // the signal is shorter than the window.
                    const int64_t r = ((start + static_cast<int64_t>(i)) % period + period) % period;
                    index = r < length ? r : period - r;
                }
                frame[i] = window[i] * static_cast<double>(samples[index]);
            }
        }

        fft.magnitudes(frame.data(), magnitudes.data());

        for (size_t b = 0; b < bands; ++b)
        {
            // Weights and magnitudes both start at the band's first non-zero bin, so one k walks
            // them together.
            const float* w = bank.weights.data() + bank.offset[b];
            const double* m = magnitudes.data() + bank.first[b];
            double s = 0.0;
            for (size_t k = 0; k < bank.count[b]; ++k)
                s += m[k] * static_cast<double>(w[k]);
            // The sum is tested before the logarithm, so a band of 0 never reaches log and no
            // value lies below the floor.
            out[b * frames + t] = s > config.floor ? static_cast<float>(std::log(s)) : logFloor;
        }
    }
    return out;
}

} // namespace voice
