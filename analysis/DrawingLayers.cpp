// The drawing layers of a take: the waveform overview and the spectrogram.
//
// Overview: (minimum, maximum) pairs per 8 samples, then per 8 pairs of the
// level below (64 and 512 samples), all scaled by the 99.5th percentile of
// the 64-sample peaks so that the loud passages of this take reach full
// height whatever its level.
//
// Spectrum: one frame every 5 ms (centre nearest(t x rate x 0.005)), 200 bins
// from 50 Hz to 16 kHz spaced evenly in log frequency. Each bin reads the
// shortest of three Hann windows (about 93, 46 and 23 ms) whose two-bin width
// is at most 12 % of its frequency, so low bins resolve harmonics and high
// bins follow consonants. A bin's power is the mean power of the FFT bins
// within half a step of the log spacing around it (or the magnitude
// interpolated at its position where that span is narrower than one FFT bin),
// in dB; bytes are linear in dB over the 60 dB below the take's reference
// level R, the 99.9th percentile of every seventh level.
//
// Memory. A long take has many levels (200 floats a frame: about 576 MB an
// hour at 48 kHz) and R is known only when the last frame is done. R needs
// only the top 0.1 % of the sampled levels, which a bounded min-heap keeps
// while the frames are made. Takes whose levels fit in kSpectrumLevelsKept are kept
// whole and turned into bytes at the end; longer takes are analysed twice in
// turn - once for R, once for the bytes - so they need no level array at all.
// Both ways compute every level with the same arithmetic, so the bytes are
// the same.
//
// Harmonics: per 10 ms pitch frame with a pitch, the strongest FFT magnitude
// near each of the first 32 harmonics (up to 16 kHz or Nyquist) in the long
// window below 180 Hz and the middle one above; bytes scale each frame by its
// loudness against the 99th percentile of the frame maxima and each harmonic
// against its frame's strongest.
//
// The FFT is juce::dsp::FFT's frequency-only real transform (FFTW where the
// build provides it); the windows and FFT objects are made once per call.

#include "analysis/DrawingLayers.h"

#include "analysis/Analysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>
#include <utility>

namespace
{
constexpr int kBins = 200;                        // spectrum bins a frame
constexpr int kHarmonics = 32;                    // harmonics a pitch frame
constexpr double kHalfStep = 0.01459880549507786; // 320^(1/398) - 1: half the bin spacing, relative
constexpr size_t kStopEvery = 1024;               // frames between stop tests

int64_t roundHalfAway(double x)
{
    return static_cast<int64_t>(std::llround(x)); // halves away from zero
}

/** Clamp preferring numbers: a NaN bound or value yields the other operand. */
double clampNumber(double x, double low, double high)
{
    return std::fmin(std::fmax(x, low), high);
}

/** One analysis window: a periodic Hann window, its gain and its FFT. */
struct Window
{
    Window(double rate, double seconds)
        : size(analysisWindowLength(rate, seconds)), order(static_cast<int>(std::lround(std::log2(size)))), fft(order),
          shape(static_cast<size_t>(size)), buffer(static_cast<size_t>(2 * size))
    {
        double sum = 0.0;
        for (int i = 0; i < size; ++i)
        {
            shape[static_cast<size_t>(i)] = 0.5f - 0.5f * std::cos(2.0f * juce::MathConstants<float>::pi *
                                                                   static_cast<float>(i) / static_cast<float>(size));
            sum += shape[static_cast<size_t>(i)];
        }
        gain = static_cast<float>(2.0 / sum);
    }

    /** Transforms the windowed samples centred on `centre` (zero outside the
        take); magnitude() then reads bins 0 .. size / 2, without the gain. */
    void transform(const std::vector<float>& samples, int64_t centre)
    {
        const int64_t first = centre - size / 2;
        const int64_t count = static_cast<int64_t>(samples.size());
        const int64_t from = std::clamp<int64_t>(-first, 0, size);
        const int64_t to = std::clamp<int64_t>(count - first, from, size);
        std::fill(buffer.begin(), buffer.begin() + from, 0.0f);
        for (int64_t i = from; i < to; ++i)
            buffer[static_cast<size_t>(i)] = samples[static_cast<size_t>(first + i)] * shape[static_cast<size_t>(i)];
        std::fill(buffer.begin() + to, buffer.begin() + size, 0.0f);
        // The real transform leaves bins 0 .. size / 2 as (re, im) pairs; the
        // magnitudes are taken only of the bins a caller reads.
        fft.performRealOnlyForwardTransform(buffer.data(), true);
    }

    /** |X[j]| of the last transform, 0 <= j <= size / 2. */
    float magnitude(int64_t j) const
    {
        const float re = buffer[static_cast<size_t>(2 * j)], im = buffer[static_cast<size_t>(2 * j + 1)];
        return std::sqrt(re * re + im * im);
    }

    int size;
    int order;
    juce::dsp::FFT fft;
    std::vector<float> shape;
    std::vector<float> buffer;
    float gain = 1.0f;
};

/** Where each spectrum bin reads its window's FFT. */
struct BinPlan
{
    int window = 0;
    double pos = 0.0;
    bool silent = false;      // beyond the window's usable bins: power 0
    bool interpolate = false; // narrower than one FFT bin
    int first = 0, last = 0;  // FFT bins averaged otherwise
};

/** The index ⌊count x num ÷ den⌋ of `count` values in ascending order. */
size_t percentileIndex(size_t count, size_t num, size_t den)
{
    return static_cast<size_t>((static_cast<unsigned __int128>(count) * num) / den);
}

/** Keeps the largest `keep` values it is offered; the smallest of them is
    then the value at index count - keep in ascending order. */
class TopValues
{
public:
    explicit TopValues(size_t keepCount) : keep(keepCount) {}

    void offer(float value)
    {
        if (heap.size() < keep)
            heap.push(value);
        else if (keep > 0 && value > heap.top())
        {
            heap.pop();
            heap.push(value);
        }
    }

    float smallest() const { return heap.top(); }

private:
    size_t keep;
    std::priority_queue<float, std::vector<float>, std::greater<float>> heap;
};

class Spectrum
{
public:
    Spectrum(const std::vector<float>& samplesIn, double rateIn)
        : samples(samplesIn),
          rate(rateIn), windows { Window(rateIn, 0.093), Window(rateIn, 0.046), Window(rateIn, 0.023) }
    {
        frames = spectrumFrameCount(samples.size(), rate);
        for (int b = 0; b < kBins; ++b)
        {
            const double f = 50.0 * std::pow(320.0, b / 199.0);
            int k = 0;
            if (2.0 * rate / windows[2].size <= 0.12 * f)
                k = 2;
            else if (2.0 * rate / windows[1].size <= 0.12 * f)
                k = 1;
            auto& plan = plans[static_cast<size_t>(b)];
            const int n = windows[static_cast<size_t>(k)].size;
            plan.window = k;
            plan.pos = f * n / rate;
            const double hw = plan.pos * kHalfStep;
            plan.silent = plan.pos >= n / 2 - 1;
            plan.interpolate = hw < 1.0;
            plan.first = static_cast<int>(std::ceil(plan.pos - hw));
            plan.last = static_cast<int>(std::min(std::floor(plan.pos + hw), static_cast<double>(n / 2)));
            if (plan.silent)
                continue;
            // The FFT bins this window's magnitudes are needed for.
            const int low = plan.interpolate ? static_cast<int>(std::floor(plan.pos)) : plan.first;
            const int high = plan.interpolate ? low + 1 : plan.last;
            auto& range = needed[static_cast<size_t>(k)];
            range.first = std::min(range.first, low);
            range.second = std::max(range.second, high);
        }
    }

    /** The bytes, or an empty vector when `stop` answered true. */
    std::vector<uint8_t> compute(const std::function<bool()>& stop, size_t levelsKept)
    {
        const size_t levelCount = frames * kBins;
        const size_t sampled = (levelCount + 6) / 7;
        TopValues top(sampled - percentileIndex(sampled, 999, 1000));

        std::vector<float> levels;
        const bool whole = levelCount <= levelsKept;
        if (whole)
            levels.resize(levelCount);

        std::array<float, kBins> frame {};
        for (size_t t = 0; t < frames; ++t)
        {
            if (t % kStopEvery == 0 && stop && stop())
                return {};
            frameLevels(t, frame);
            for (int b = 0; b < kBins; ++b)
            {
                const size_t index = t * kBins + static_cast<size_t>(b);
                if (index % 7 == 0)
                    top.offer(frame[static_cast<size_t>(b)]);
            }
            if (whole)
                std::copy(frame.begin(), frame.end(), levels.begin() + static_cast<std::ptrdiff_t>(t * kBins));
        }

        const double floorDb = static_cast<double>(top.smallest()) - 60.0;
        std::vector<uint8_t> bytes(levelCount);
        const auto toByte = [floorDb](float level) {
            return static_cast<uint8_t>(roundHalfAway(clampNumber((level - floorDb) / 60.0, 0.0, 1.0) * 255.0));
        };

        if (whole)
        {
            for (size_t i = 0; i < levelCount; ++i)
                bytes[i] = toByte(levels[i]);
            return bytes;
        }
        for (size_t t = 0; t < frames; ++t)
        {
            if (t % kStopEvery == 0 && stop && stop())
                return {};
            frameLevels(t, frame);
            for (int b = 0; b < kBins; ++b)
                bytes[t * kBins + static_cast<size_t>(b)] = toByte(frame[static_cast<size_t>(b)]);
        }
        return bytes;
    }

private:
    void frameLevels(size_t t, std::array<float, kBins>& out)
    {
        const int64_t centre = spectrumFrameCentre(t, rate);
        std::array<const float*, 3> m {};
        for (size_t k = 0; k < 3; ++k)
        {
            const auto [low, high] = needed[k];
            if (low > high)
                continue;
            auto& w = windows[k];
            w.transform(samples, centre);
            auto& values = magnitudes[k];
            values.resize(static_cast<size_t>(w.size / 2 + 1));
            for (int j = low; j <= high; ++j)
                values[static_cast<size_t>(j)] = w.magnitude(j) * w.gain;
            m[k] = values.data();
        }
        for (size_t b = 0; b < kBins; ++b)
        {
            const auto& plan = plans[b];
            const float* mag = m[static_cast<size_t>(plan.window)];
            double power = 0.0;
            if (plan.silent)
                power = 0.0;
            else if (plan.interpolate)
            {
                const auto j = static_cast<size_t>(std::floor(plan.pos));
                const double fraction = plan.pos - static_cast<double>(j);
                const double value = mag[j] + (mag[j + 1] - mag[j]) * fraction;
                power = value * value;
            }
            else
            {
                double sum = 0.0;
                int count = 0;
                for (int j = plan.first; j <= plan.last; ++j, ++count)
                    sum += static_cast<double>(mag[j]) * mag[j];
                power = count > 0 ? sum / count : 0.0;
            }
            out[b] = static_cast<float>(10.0 * std::log10(power + 1e-14));
        }
    }

    const std::vector<float>& samples;
    double rate;
    size_t frames = 0;
    std::array<Window, 3> windows;
    std::array<BinPlan, kBins> plans {};
    /** Per window, the FFT bins any spectrum bin reads (empty when low > high). */
    std::array<std::pair<int, int>, 3> needed { std::pair { INT32_MAX, -1 }, std::pair { INT32_MAX, -1 },
                                                std::pair { INT32_MAX, -1 } };
    std::array<std::vector<float>, 3> magnitudes;
};

std::vector<uint8_t> harmonicBytes(const std::vector<float>& samples, const AnalysisResult& result,
                                   const std::function<bool()>& stop, double rate)
{
    const size_t count = result.f0.size();
    std::vector<uint8_t> bytes(count * kHarmonics, 0);
    if (count == 0)
        return bytes;

    std::array<Window, 2> windows { Window(rate, 0.093), Window(rate, 0.046) };
    std::vector<float> levels(count * kHarmonics, -1000.0f);
    std::vector<float> maxima(count, -1000.0f);
    const double top = std::min(16000.0, rate / 2.0);

    for (size_t t = 0; t < count; ++t)
    {
        if (t % kStopEvery == 0 && stop && stop())
            return {};
        const double f0 = result.f0[t];
        if (!(f0 > 0.0))
            continue;
        auto& w = windows[f0 < 180.0 ? 0 : 1];
        w.transform(samples, roundHalfAway(rate * (result.f0Start + result.f0Hop * static_cast<double>(t))));
        const double binHz = rate / w.size;
        const double hw = std::max(1.0, 0.25 * f0 / binHz);
        float frameMax = -1000.0f;
        for (int h = 1; h <= kHarmonics && h * f0 < top; ++h)
        {
            const double pos = h * f0 / binHz;
            const int64_t from = std::max<int64_t>(static_cast<int64_t>(std::floor(pos - hw)), 0);
            const int64_t to = std::min<int64_t>(static_cast<int64_t>(std::ceil(pos + hw)), w.size / 2);
            float peak = 0.0f;
            for (int64_t j = from; j <= to; ++j)
                peak = std::max(peak, w.magnitude(j));
            const float level = static_cast<float>(20.0 * std::log10(w.gain * static_cast<double>(peak) + 1e-9));
            levels[t * kHarmonics + static_cast<size_t>(h - 1)] = level;
            frameMax = std::max(frameMax, level);
        }
        maxima[t] = frameMax;
    }

    std::vector<float> loud;
    for (float m : maxima)
        if (m > -999.0f)
            loud.push_back(m);
    if (loud.empty())
        return bytes;
    const auto at = loud.begin() + static_cast<std::ptrdiff_t>(percentileIndex(loud.size(), 99, 100));
    std::nth_element(loud.begin(), at, loud.end());
    const double reference = *at;

    for (size_t t = 0; t < count; ++t)
    {
        const double frameMax = maxima[t];
        if (!(frameMax > -999.0))
            continue;
        const double a = clampNumber((frameMax - (reference - 45.0)) / 20.0, 0.0, 1.0);
        for (size_t h = 0; h < kHarmonics; ++h)
        {
            const double v = levels[t * kHarmonics + h];
            if (!(v > -999.0))
                continue;
            const double b = clampNumber((v - (frameMax - 40.0)) / 40.0, 0.0, 1.0);
            if (a * b > 0.0)
                bytes[t * kHarmonics + h] = static_cast<uint8_t>(std::max<int64_t>(1, roundHalfAway(a * b * 255.0)));
        }
    }
    return bytes;
}
} // namespace

std::vector<uint8_t> spectrumBytes(const std::vector<float>& samples, double sampleRate,
                                   const std::function<bool()>& stop, size_t levelsKept)
{
    if (!(sampleRate > 0.0) || static_cast<double>(samples.size()) < std::floor(sampleRate * 0.05))
        return {};
    return Spectrum(samples, sampleRate).compute(stop, levelsKept);
}

int64_t spectrumFrameCentre(size_t frame, double sampleRate)
{
    return roundHalfAway(static_cast<double>(frame) * (sampleRate * 0.005));
}

size_t spectrumFrameCount(size_t samples, double sampleRate)
{
    return static_cast<size_t>(std::floor(static_cast<double>(samples) / (sampleRate * 0.005))) + 1;
}

int analysisWindowLength(double sampleRate, double seconds)
{
    return 1 << static_cast<int>(roundHalfAway(std::log2(sampleRate * seconds)));
}

void Analysis::computeOverview(const std::vector<float>& samples, AnalysisResult& result, double sampleRate)
{
    auto level8 = std::make_shared<std::vector<float>>();
    auto level64 = std::make_shared<std::vector<float>>();
    auto level512 = std::make_shared<std::vector<float>>();
    result.overviewRate = sampleRate;

    const size_t n = samples.size();
    level8->reserve(n / 4 + 2);
    for (size_t i = 0; i < n; i += 8)
    {
        const size_t end = std::min(n, i + 8);
        float low = samples[i], high = samples[i];
        for (size_t j = i + 1; j < end; ++j)
        {
            low = std::min(low, samples[j]);
            high = std::max(high, samples[j]);
        }
        level8->push_back(low);
        level8->push_back(high);
    }

    const auto coarser = [](const std::vector<float>& from, std::vector<float>& to) {
        to.reserve(from.size() / 8 + 2);
        for (size_t i = 0; i < from.size(); i += 16)
        {
            const size_t end = std::min(from.size(), i + 16);
            float low = from[i], high = from[i + 1];
            for (size_t j = i + 2; j < end; j += 2)
            {
                low = std::min(low, from[j]);
                high = std::max(high, from[j + 1]);
            }
            to.push_back(low);
            to.push_back(high);
        }
    };
    coarser(*level8, *level64);
    coarser(*level64, *level512);

    if (level64->size() >= 2)
    {
        std::vector<float> peaks(level64->size() / 2);
        for (size_t k = 0; k < peaks.size(); ++k)
            peaks[k] = std::max((*level64)[2 * k + 1], -(*level64)[2 * k]);
        const auto at = peaks.begin() + static_cast<std::ptrdiff_t>(percentileIndex(peaks.size(), 995, 1000));
        std::nth_element(peaks.begin(), at, peaks.end());
        const float scale = 1.0f / std::max(*at, 0.0001f);
        for (auto* level : { level8.get(), level64.get(), level512.get() })
            for (float& v : *level)
                v = juce::jlimit(-1.0f, 1.0f, v * scale);
    }

    result.overview8 = std::move(level8);
    result.overview64 = std::move(level64);
    result.overview512 = std::move(level512);
}

void Analysis::computeSpectrogram(const std::vector<float>& samples, AnalysisResult& result,
                                  const std::function<bool()>& stop, double sampleRate)
{
    result.spectrum =
        std::make_shared<std::vector<uint8_t>>(spectrumBytes(samples, sampleRate, stop, kSpectrumLevelsKept));
    result.harmonics = std::make_shared<std::vector<uint8_t>>(
        sampleRate > 0.0 ? harmonicBytes(samples, result, stop, sampleRate) : std::vector<uint8_t>());
}
