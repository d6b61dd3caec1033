/*
 * Checks the overview, spectrum and harmonics layers that Analysis draws from a take's samples.
 * The overview tests compare against peaks worked out by hand. The spectrogram tests run the fast
 * path and a slow, direct recomputation on the same samples and pitch values, then compare the
 * bytes while allowing a one-step rounding difference. The remaining cases pin the frame grid,
 * window lengths, the two-pass route for long takes, very short takes, absent pitch, and a stop
 * callback that ends the work early. Noise comes from fixed seeds, so a run repeats.
 */
#include "analysis/Analysis.h"
#include "analysis/DrawingLayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Computes the phase of each sample from its index instead of adding up steps, so rounding does
// not build up along the take.
std::vector<float> sine(double hz, double amplitude, double rate, size_t count)
{
    std::vector<float> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * hz * static_cast<double>(i) / rate));
    return x;
}

// Stop test for calls that must run to the end; a true answer would leave the layers empty.
const std::function<bool()> never = [] { return false; };

// A plain reading of the layers' definition, in double precision with a
// direct DFT of only the bins it needs: what computeSpectrogram must agree
// with (to one step of a byte, for the float rounding of the fast path).
struct NaiveLayers
{
    // Held by reference, so the samples must outlive this object and stay unchanged, since cached
    // magnitudes are not recomputed.
    const std::vector<float>& x;
    double rate;

    // Sample i of a Hann window of n whose middle, i = n / 2, falls on centre. Positions before or
    // after the take count as silence, so frames at the edges need no special case.
    double windowed(int n, int64_t centre, int i) const
    {
        const int64_t s = centre - n / 2 + i;
        if (s < 0 || s >= static_cast<int64_t>(x.size()))
            return 0.0;
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * i / n);
        return x[static_cast<size_t>(s)] * w;
    }

    // One over half the window's sum, which makes a sine of amplitude 1 on an exact DFT bin read
    // as 1. The Hann sum here is n / 2, so the gain comes to 4 / n.
    double gain(int n) const
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += 0.5 - 0.5 * std::cos(2.0 * pi * i / n);
        return 2.0 / sum;
    }

    // One DFT bin worked out in n steps and remembered by window length, centre and bin.
    // Neighbouring bands and harmonics ask for the same bins repeatedly, so the cache keeps the
    // direct sum affordable.
    double magnitude(int n, int64_t centre, int j) const
    {
        const auto key = std::make_tuple(n, centre, j);
        if (const auto found = known.find(key); found != known.end())
            return found->second;
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double v = windowed(n, centre, i);
            // The product j * i is taken in 64 bits and reduced modulo n, which keeps the angle
            // within one turn and the sine and cosine accurate for high bins.
            const double angle = 2.0 * pi * static_cast<double>((static_cast<int64_t>(j) * i) % n) / n;
            re += v * std::cos(angle);
            im -= v * std::sin(angle);
        }
        return known[key] = std::hypot(re, im);
    }

    // Mutable so that the const methods can fill it. The key leaves out the samples and the rate,
    // which is enough because both are fixed for one object.
    mutable std::map<std::tuple<int, int64_t, int>, double> known;

    std::vector<uint8_t> spectrum() const
    {
        // Longest window first; the choice of k below relies on this order.
        const int n[3] = { analysisWindowLength(rate, 0.093), analysisWindowLength(rate, 0.046),
                           analysisWindowLength(rate, 0.023) };
        // A frame every 5 ms, plus the one at time 0: 2646 samples at 22.05 kHz are 24 hops of
        // 110.25, so 25 frames.
        const size_t frames = static_cast<size_t>(std::floor(x.size() / (rate * 0.005))) + 1;
        std::vector<double> levels;
        for (size_t t = 0; t < frames; ++t)
        {
            const auto centre = static_cast<int64_t>(std::llround(t * rate * 0.005));
            for (int b = 0; b < 200; ++b)
            {
                // 200 bands spaced evenly in log frequency, from 50 Hz at b = 0 to 16 kHz at b =
                // 199.
                const double f = 50.0 * std::pow(320.0, b / 199.0);
                // Takes the shortest window whose two-bin width is at most 12% of the band's
                // frequency. At 44.1 kHz two bins of the 1024 window are 86.1 Hz, so it serves
                // from about 718 Hz; the 2048 window serves from about 359 Hz, and the longest one
                // below that.
                const int k = 2.0 * rate / n[2] <= 0.12 * f ? 2 : 2.0 * rate / n[1] <= 0.12 * f ? 1 : 0;
                // pos is the band's centre in DFT bins, and hw is half a band's width there, about
                // 1.46% of pos. It reaches one bin at a pos of about 68.5.
                const double pos = f * n[k] / rate, hw = pos * (std::pow(320.0, 1.0 / 398.0) - 1.0);
                const double g = gain(n[k]);
                double power = 0.0;
                // Bands at or near the Nyquist frequency stay at zero power, which the 1e-14 below
                // turns into -140 dB. This also keeps bin j + 1 within the spectrum.
                if (pos >= n[k] / 2 - 1)
                    power = 0.0;
                else if (hw < 1.0)
                {
                    // A band narrower than the bin spacing may contain no bin at all, so the
                    // magnitude is interpolated between the two around it and then squared.
                    const int j = static_cast<int>(std::floor(pos));
                    const double a = g * magnitude(n[k], centre, j), c = g * magnitude(n[k], centre, j + 1);
                    power = std::pow(a + (c - a) * (pos - j), 2.0);
                }
                else
                {
                    // With hw at least 1, the bin just below pos is in range, so count cannot be
                    // zero when it divides.
                    int count = 0;
                    for (int j = static_cast<int>(std::ceil(pos - hw));
                         j <= std::min<int>(static_cast<int>(std::floor(pos + hw)), n[k] / 2); ++j, ++count)
                        power += std::pow(g * magnitude(n[k], centre, j), 2.0);
                    power /= count;
                }
                levels.push_back(static_cast<float>(10.0 * std::log10(power + 1e-14)));
            }
        }
        std::vector<double> sampled;
        // Every seventh level is enough for the percentile. Seven shares no factor with 200, so
        // the samples move through different bands from frame to frame.
        for (size_t i = 0; i < levels.size(); i += 7)
            sampled.push_back(levels[i]);
        std::sort(sampled.begin(), sampled.end());
        // The 99.9th percentile becomes the top of the scale. On a short take it is simply the
        // loudest sample: 5000 levels give 715 samples and index 714.
        const double r = sampled[sampled.size() * 999 / 1000];
        std::vector<uint8_t> bytes;
        for (double level : levels)
            bytes.push_back(
                static_cast<uint8_t>(std::llround(std::clamp((level - (r - 60.0)) / 60.0, 0.0, 1.0) * 255.0)));
        return bytes;
    }

    // Gives 32 bytes per pitch frame, harmonic 1 first. Levels are measured for all frames before
    // any byte is written, because the scale depends on the loudest frames.
    std::vector<uint8_t> harmonics(const std::vector<float>& f0, double f0Start, double f0Hop) const
    {
        // -1000 marks a harmonic or frame that was not measured. Measured levels cannot fall below
        // -180 dB because of the 1e-9 added before the logarithm, so the tests against -999 tell
        // the two apart.
        std::vector<double> levels(f0.size() * 32, -1000.0), maxima(f0.size(), -1000.0);
        for (size_t t = 0; t < f0.size(); ++t)
        {
            // Written as a negation so that a NaN pitch is skipped along with zero and negative
            // ones.
            if (!(f0[t] > 0.0f))
                continue;
            const int n = analysisWindowLength(rate, f0[t] < 180.0f ? 0.093 : 0.046);
            const auto centre = static_cast<int64_t>(std::llround(rate * (f0Start + f0Hop * t)));
            // Searches a quarter of the harmonic spacing to each side, but at least one bin, so
            // that neighbouring harmonics stay out. For 220 Hz at 48 kHz with the 2048 window that
            // is 55 / 23.4, about 2.35 bins.
            const double hw = std::max(1.0, 0.25 * f0[t] / (rate / n));
            for (int h = 1; h <= 32 && h * f0[t] < std::min(16000.0, rate / 2.0); ++h)
            {
                const double pos = h * f0[t] / (rate / n);
                double peak = 0.0;
                for (int j = std::max(static_cast<int>(std::floor(pos - hw)), 0);
                     j <= std::min(static_cast<int>(std::ceil(pos + hw)), n / 2); ++j)
                    peak = std::max(peak, magnitude(n, centre, j));
                levels[t * 32 + h - 1] = static_cast<float>(20.0 * std::log10(gain(n) * peak + 1e-9));
                maxima[t] = std::max(maxima[t], levels[t * 32 + h - 1]);
            }
        }
        std::vector<double> loud;
        for (double m : maxima)
            if (m > -999.0)
                loud.push_back(m);
        std::vector<uint8_t> bytes(f0.size() * 32, 0);
        if (loud.empty())
            return bytes;
        std::sort(loud.begin(), loud.end());
        // The 99th percentile over measured frames, one maximum each, so unvoiced frames do not
        // pull it down.
        const double r2 = loud[loud.size() * 99 / 100];
        for (size_t t = 0; t < f0.size(); ++t)
        {
            if (!(maxima[t] > -999.0))
                continue;
            // Fades whole frames by loudness: 0 at 45 dB under r2, full from 25 dB under it.
            const double a = std::clamp((maxima[t] - (r2 - 45.0)) / 20.0, 0.0, 1.0);
            for (size_t h = 0; h < 32; ++h)
                if (levels[t * 32 + h] > -999.0)
                {
                    // Places a harmonic within its own frame, 0 at 40 dB under the frame's
                    // maximum. With the frame 35 dB under r2, a is 0.5; a harmonic 10 dB under the
                    // maximum has b 0.75, and the byte is 96.
                    const double b = std::clamp((levels[t * 32 + h] - (maxima[t] - 40.0)) / 40.0, 0.0, 1.0);
                    // A product above zero gives at least 1, so rounding cannot turn a faint
                    // harmonic into an absent one.
                    if (a * b > 0.0)
                        bytes[t * 32 + h] = static_cast<uint8_t>(std::max<long long>(1, std::llround(a * b * 255.0)));
                }
        }
        return bytes;
    }
};

/** How many bytes differ, and whether any by more than one step. */
std::pair<size_t, bool> compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t differ = 0;
    // Differing sizes count as far, since the loop looks only at the part both have.
    bool far = a.size() != b.size();
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
        {
            ++differ;
            far = far || std::abs(a[i] - b[i]) > 1;
        }
    return { differ, far };
}
} // namespace

TEST(Overview, LevelsPairsAndScaling)
{
    AnalysisResult r;
    // With no samples the rate is still set and the three buffers exist, though empty.
    Analysis::computeOverview({}, r, 48000.0);
    EXPECT_EQ(r.overviewRate, 48000.0);
    EXPECT_TRUE(r.overview8->empty() && r.overview64->empty() && r.overview512->empty());

    // Seven samples: one pair a level, scaled by that one peak.
    const std::vector<float> seven { 0.1f, -0.5f, 0.2f, 0.25f, 0.0f, -0.1f, 0.3f };
    Analysis::computeOverview(seven, r, 44100.0);
    for (const auto* level : { r.overview8.get(), r.overview64.get(), r.overview512.get() })
        EXPECT_EQ(*level, (std::vector<float> { -1.0f, 0.6f }));

    // 64,003 samples: 8001, 1001 and 126 pairs; each pair of a level covers 8
    // of the level below (the last what is left). The reference is the 99.5th
    // percentile of the 64-sample peaks, so one loud block above it is
    // clamped to full height and the quiet take fills the height.
    std::vector<float> x(64003);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.25 * std::sin(0.3 * static_cast<double>(i)));
    x[900] = 0.9f;
    const auto before = r.overview8;
    Analysis::computeOverview(x, r, 44100.0);
    EXPECT_EQ(before->size(), 2u); // the earlier buffer is left as it was
    ASSERT_EQ(r.overview8->size(), 2u * 8001u);
    ASSERT_EQ(r.overview64->size(), 2u * 1001u);
    ASSERT_EQ(r.overview512->size(), 2u * 126u);
    // Checks that each coarse pair is exactly the lowest low and highest high of its eight fine
    // pairs. The last group may be short: pair 1000 of the 64-sample level covers only fine pair
    // 8000.
    const auto coversEight = [](const std::vector<float>& fine, const std::vector<float>& coarse) {
        const size_t pairs = fine.size() / 2;
        for (size_t k = 0; k < coarse.size() / 2; ++k)
        {
            float low = 1.0f, high = -1.0f;
            for (size_t j = 8 * k; j < std::min(8 * k + 8, pairs); ++j)
            {
                low = std::min(low, fine[2 * j]);
                high = std::max(high, fine[2 * j + 1]);
            }
            if (coarse[2 * k] != low || coarse[2 * k + 1] != high)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(coversEight(*r.overview8, *r.overview64));
    EXPECT_TRUE(coversEight(*r.overview64, *r.overview512));
    EXPECT_EQ((*r.overview8)[2 * (900 / 8) + 1], 1.0f);
    // Not exactly 1, because samples 0.3 radians apart may miss the crest of the sine.
    EXPECT_GT((*r.overview64)[2 * 500 + 1], 0.99f);
    EXPECT_LE((*r.overview64)[2 * 500 + 1], 1.0f);
}

// The waveform's height is set by the 99.5th percentile of the 64-sample
// peaks: of 1000 blocks, the 996th loudest. Five loud blocks make it, and
// the quiet take fills half the height; four are clamped above it, and the
// quiet take fills the height.
TEST(Overview, TheReferenceIsTheNinetyNinePointFifthPercentileOfThePeaks)
{
    const struct
    {
        size_t loudBlocks;
        float quietHeight;
    } cases[] = {
        { 5, 0.5f },
        { 4, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.loudBlocks);
        std::vector<float> x(64000, 0.25f);
        // The loud samples sit in the last blocks, which leaves block 0 quiet for the check below.
        // Sorted upwards, five loud peaks take places 995 to 999 and four take 996 to 999, so only
        // five reach the reference.
        for (size_t k = 0; k < c.loudBlocks; ++k)
            x[64 * (999 - k)] = 0.5f;
        AnalysisResult r;
        Analysis::computeOverview(x, r, 44100.0);
        ASSERT_EQ(r.overview64->size(), 2u * 1000u);
        EXPECT_EQ((*r.overview64)[1], c.quietHeight);
        EXPECT_EQ((*r.overview64)[2 * 999 + 1], 1.0f);
    }
}

TEST(Spectrogram, TheGridOfFramesAndWindows)
{
    // Half samples round up: one hop is 220.5 samples and three are 661.5.
    EXPECT_EQ(spectrumFrameCentre(1, 44100.0), 221);
    EXPECT_EQ(spectrumFrameCentre(3, 44100.0), 662);
    EXPECT_EQ(spectrumFrameCentre(2, 48000.0), 480);
    EXPECT_EQ(spectrumFrameCount(1920, 48000.0), 9u);
    struct Case
    {
        double rate;
        int lengths[3];
    };
    // Lengths go to a nearby power of two in either direction: 0.046 s at 44.1 kHz is 2028.6
    // samples and becomes 2048, while 0.093 s at 48 kHz is 4464 and becomes 4096.
    for (const Case c : { Case { 44100.0, { 4096, 2048, 1024 } }, Case { 48000.0, { 4096, 2048, 1024 } },
                          Case { 96000.0, { 8192, 4096, 2048 } } })
    {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(analysisWindowLength(c.rate, 0.093), c.lengths[0]);
        EXPECT_EQ(analysisWindowLength(c.rate, 0.046), c.lengths[1]);
        EXPECT_EQ(analysisWindowLength(c.rate, 0.023), c.lengths[2]);
    }
}

TEST(Spectrogram, AFullScaleSineOnABinReachesTheTopAndNothingFarAway)
{
    const double rate = 48000.0;
    const int bin = 60;
    // The exact centre of band 60 of the 200, about 284.6 Hz, rather than a DFT bin.
    const double hz = 50.0 * std::pow(320.0, bin / 199.0);
    const auto x = sine(hz, 1.0, rate, 48000);
    AnalysisResult r;
    Analysis::computeSpectrogram(x, r, never, rate);
    ASSERT_EQ(r.spectrum->size(), spectrumFrameCount(x.size(), rate) * 200);
    // A frame in the middle has its whole window inside the take, so the edges do not spread the
    // sine into far bands.
    const size_t middle = spectrumFrameCount(x.size(), rate) / 2;
    const uint8_t* frame = r.spectrum->data() + middle * 200;
    EXPECT_EQ(frame[bin], 255);
    for (int far : { 0, 10, 150, 199 })
        EXPECT_LE(frame[far], 2) << far;
}

TEST(Spectrogram, BothLayersAgreeWithAPlainReading)
{
    // 0.12 s at 22.05 kHz (hop 110.25): a voiced tone over noise, with pitch
    // frames on both sides of the 180 Hz window boundary, unvoiced frames
    // and frames past the take's end.
    const double rate = 22050.0;
    std::vector<float> x = sine(179.95, 0.3, rate, 2646);
    const auto overtone = sine(3 * 179.95, 0.1, rate, x.size());
    std::mt19937 noise(7);
    std::normal_distribution<float> gauss(0.0f, 0.01f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += overtone[i] + gauss(noise);

    AnalysisResult r;
    r.f0 = {
        179.9f, 180.0f, 0.0f, 250.0f, 179.99f, 1200.0f, 180.0f, 0.0f, 179.9f, 400.0f, 180.0f, 200.0f, 0.0f, 300.0f
    };
    r.f0Start = 0.005;
    r.f0Hop = 0.01;
    Analysis::computeSpectrogram(x, r, never, rate);

    const NaiveLayers naive { x, rate, {} };
    const auto spectrum = compare(*r.spectrum, naive.spectrum());
    EXPECT_FALSE(spectrum.second);
    // One byte in a hundred may be off by one step: 50 of the 5000 here.
    EXPECT_LE(spectrum.first, r.spectrum->size() / 100);
    const auto harmonics = compare(*r.harmonics, naive.harmonics(r.f0, r.f0Start, r.f0Hop));
    EXPECT_FALSE(harmonics.second);
    EXPECT_LE(harmonics.first, 4u);
    // The harmonics layer must hold something, or two all-zero layers would agree without testing
    // anything.
    EXPECT_NE(std::count(r.harmonics->begin(), r.harmonics->end(), 0), static_cast<long>(r.harmonics->size()));
}

TEST(Spectrogram, LongTakesAnalysedTwiceGiveTheSameBytes)
{
    // Past kSpectrumLevelsKept levels the spectrum is made in two passes
    // instead of keeping every level; forced here on a short take.
    std::vector<float> x = sine(440.0, 0.3, 44100.0, 44100);
    std::mt19937 noise(3);
    std::normal_distribution<float> gauss(0.0f, 0.02f);
    for (float& v : x)
        v += gauss(noise);
    const auto whole = spectrumBytes(x, 44100.0, never, kSpectrumLevelsKept);
    ASSERT_EQ(whole.size(), 201u * 200u);
    // Keeping no levels forces the two-pass route, whose bytes must match exactly, not just within
    // a step.
    EXPECT_EQ(spectrumBytes(x, 44100.0, never, 0), whole);
    int asked = 0;
    EXPECT_TRUE(spectrumBytes(
                    x, 44100.0, [&] { return ++asked == 2; }, 0)
                    .empty());
    EXPECT_EQ(asked, 2); // the second pass asks again
}

TEST(Spectrogram, ShortTakesMissingPitchAndStops)
{
    const double rate = 48000.0;
    {
        SCOPED_TRACE("40 ms: no spectrum, harmonics from the pitch values");
        const auto x = sine(220.0, 0.5, rate, 1920);
        AnalysisResult r;
        r.f0 = { 220.0f, 220.0f, 220.0f };
        Analysis::computeSpectrogram(x, r, never, rate);
        EXPECT_TRUE(r.spectrum->empty());
        ASSERT_EQ(r.harmonics->size(), 3u * 32u);
        // Index 32 is the first harmonic of the second pitch frame.
        EXPECT_GT((*r.harmonics)[32], 0);
    }
    {
        SCOPED_TRACE("no pitch values: no harmonics");
        const auto x = sine(220.0, 0.5, rate, 4800);
        AnalysisResult r;
        Analysis::computeSpectrogram(x, r, never, rate);
        EXPECT_FALSE(r.spectrum->empty());
        EXPECT_TRUE(r.harmonics->empty());
    }
    {
        SCOPED_TRACE("harmonics stop below 16 kHz or the Nyquist frequency");
        // The limit itself is excluded: at 48 kHz harmonic 16 of 1000 Hz lies on 16 kHz and is
        // left out, while at 22.05 kHz harmonic 11 is just under 11,025 Hz.
        for (const auto& [sampleRate, highest] : { std::pair { 48000.0, 15 }, std::pair { 22050.0, 11 } })
        {
            const auto x = sine(1000.0, 0.5, sampleRate, static_cast<size_t>(sampleRate / 5));
            AnalysisResult r;
            r.f0 = std::vector<float>(10, 1000.0f);
            r.f0Start = 0.05;
            Analysis::computeSpectrogram(x, r, never, sampleRate);
            EXPECT_GT((*r.harmonics)[5 * 32], 0);
            for (int h = highest + 1; h <= 32; ++h)
                EXPECT_EQ((*r.harmonics)[5 * 32 + h - 1], 0) << sampleRate << " Hz, harmonic " << h;
        }
    }
    {
        SCOPED_TRACE("a stop test that answers at once: both layers empty, new buffers");
        const auto x = sine(220.0, 0.5, rate, 48000);
        AnalysisResult r;
        r.f0 = std::vector<float>(50, 220.0f);
        const auto before = r.spectrum;
        int asked = 0;
        Analysis::computeSpectrogram(
            x, r,
            [&] {
            ++asked;
            return true;
            },
            rate);
        EXPECT_TRUE(r.spectrum->empty());
        EXPECT_TRUE(r.harmonics->empty());
        // Compares the pointers: a stopped run also replaces the buffer, so a holder of the old
        // one keeps it unchanged.
        EXPECT_NE(r.spectrum, before);
        EXPECT_EQ(asked, 2);
    }
}
