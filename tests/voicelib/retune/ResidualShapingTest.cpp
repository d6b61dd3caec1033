#include "voicelib/retune/ResidualShaping.h"

#include "voicelib/retune/Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>

namespace residual_shaping_test
{

namespace
{

constexpr double kRate = 44100.0;

std::vector<double> noise(size_t count, unsigned seed = 3)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, 0.1);
    std::vector<double> v(count);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

std::vector<double> sine(double hz, size_t count)
{
    std::vector<double> v(count);
    for (size_t n = 0; n < count; ++n)
        v[n] = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / kRate);
    return v;
}

/** The formant stage of shapeResidual as it reads, for a shift of
    `semitones` on every frame of `residual` (voiced or not): 1024-sample
    periodic Hann blocks every 256 samples from -512, each spectrum's
    magnitude changed with its phase kept, overlap-added with the squared
    window and divided by it. Counts in `fixedLifter` the unvoiced blocks
    that found no pitch period in their cepstrum. */
std::vector<double> formantsShiftedPlainly(const std::vector<double>& residual, bool voiced, double semitones,
                                           double rate, size_t& fixedLifter)
{
    constexpr size_t n = 1024, bins = n / 2 + 1;
    const double fs = std::pow(2.0, semitones / 12.0);
    const double h = std::clamp(2.0 * std::abs(12.0 * std::log2(fs)), 0.0, 1.0);
    const auto count = static_cast<int64_t>(residual.size());
    std::vector<double> w(n), acc(residual.size(), 0.0), wsum(residual.size(), 0.0);
    for (size_t k = 0; k < n; ++k)
        w[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / n);
    // v read at the fractional bin p, linearly; `beyond` from bin 512 on.
    auto read = [](const std::vector<double>& v, double p, double beyond) {
        const auto i = static_cast<size_t>(p);
        return i <= 511 ? v[i] + (p - static_cast<double>(i)) * (v[i + 1] - v[i]) : beyond;
    };
    for (int64_t b = -512; b < count; b += 256)
    {
        std::vector<std::complex<double>> x(n);
        for (size_t k = 0; k < n; ++k)
            if (b + static_cast<int64_t>(k) >= 0 && b + static_cast<int64_t>(k) < count)
                x[k] = residual[static_cast<size_t>(b + static_cast<int64_t>(k))] * w[k];
        voice::retune::fft(x, false);
        std::vector<double> m(bins), changed(bins);
        for (size_t k = 0; k < bins; ++k)
            m[k] = std::abs(x[k]);
        if (voiced)
        {
            for (size_t k = 0; k < bins; ++k)
                changed[k] = h * read(m, static_cast<double>(k) / fs, 0.0) + (1.0 - h) * m[k];
        }
        else
        {
            std::vector<std::complex<double>> c(n);
            for (size_t k = 0; k < bins; ++k)
                c[k] = std::log(m[k] + 1e-9);
            for (size_t k = 1; k < bins - 1; ++k)
                c[n - k] = c[k];
            voice::retune::fft(c, true);
            const size_t lo = std::max<size_t>(static_cast<size_t>(rate / 500.0), 2);
            const size_t hi = std::min<size_t>(static_cast<size_t>(rate / 70.0), 511);
            size_t period = 0;
            double peak = 0.0;
            for (size_t q = lo; q <= hi; ++q)
                if (c[q].real() > peak)
                {
                    peak = c[q].real();
                    period = q;
                }
            size_t lifter = std::max<size_t>(static_cast<size_t>(rate / 600.0), 8);
            if (period >= 1 && peak / n > 0.08)
                lifter = std::max<size_t>(static_cast<size_t>(0.75 * static_cast<double>(period)), 8);
            else
                ++fixedLifter;
            for (size_t q = lifter + 1; q + lifter < n; ++q)
                c[q] = 0.0;
            voice::retune::fft(c, false);
            std::vector<double> envelope(bins);
            for (size_t k = 0; k < bins; ++k)
                envelope[k] = c[k].real() / n;
            for (size_t k = 0; k < bins; ++k)
            {
                const double moved = read(envelope, std::min(static_cast<double>(k) / fs, 512.0), envelope[512]);
                changed[k] = m[k] * std::exp(h * (moved - envelope[k]));
            }
        }
        for (size_t k = 0; k < bins; ++k)
            x[k] = std::polar(changed[k], std::arg(x[k]));
        for (size_t k = 1; k < bins - 1; ++k)
            x[n - k] = std::conj(x[k]);
        voice::retune::fft(x, true);
        for (size_t k = 0; k < n; ++k)
        {
            const int64_t at = b + static_cast<int64_t>(k);
            if (at >= 0 && at < count)
            {
                acc[static_cast<size_t>(at)] += x[k].real() / n * w[k];
                wsum[static_cast<size_t>(at)] += w[k] * w[k];
            }
        }
    }
    auto out = residual;
    for (size_t j = 0; j < out.size(); ++j)
        if (wsum[j] > 1e-9)
            out[j] = acc[j] / wsum[j];
    return out;
}

} // namespace

TEST(MeanPower, CentredWindowShortenedAtTheEnds)
{
    const std::vector<double> v = { 1, 2, 3, 4, 5 };
    // 0.0001 s at 44.1 kHz gives c = 2: windows of up to five values.
    const auto p = voice::retune::meanPower(v, 0.0001, v.size(), kRate);
    EXPECT_NEAR(p[0], (1 + 4 + 9) / 3.0 + 1e-12, 1e-12);
    EXPECT_NEAR(p[2], (1 + 4 + 9 + 16 + 25) / 5.0 + 1e-12, 1e-12);
    EXPECT_NEAR(p[4], (9 + 16 + 25) / 3.0 + 1e-12, 1e-12);
    // Below c = 2 the half width is 1.
    const auto q = voice::retune::meanPower(v, 0.0, v.size(), kRate);
    EXPECT_NEAR(q[1], (1 + 4 + 9) / 3.0 + 1e-12, 1e-12);
}

TEST(ZeroPhaseFilter, ButterworthPassesAndStopsWithoutDelay)
{
    struct Case
    {
        bool highPass;
        double cutoff, hz, gain;
    } cases[] = {
        { false, 2000.0, 200.0, 1.0 },  // pass band
        { false, 2000.0, 2000.0, 0.5 }, // -3 dB each way: -6 dB at the corner
        { false, 2000.0, 8000.0, 0.0 }, { true, 2500.0, 8000.0, 1.0 }, { true, 2500.0, 300.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz");
        auto v = sine(c.hz, 44100);
        const auto original = v;
        voice::retune::zeroPhaseFilter(v, voice::retune::butterworth(c.highPass, c.cutoff, kRate));
        // Away from the ends the output is the input scaled, not shifted.
        for (size_t n = 10000; n < 34100; n += 997)
            ASSERT_NEAR(v[n], c.gain * original[n], 0.01) << n;
    }
}

TEST(ShapeResidual, TiltAndPulseFollowTheMove)
{
    const size_t count = 8820, frames = 21;
    const auto residual = noise(count);
    const auto harmonics = noise(count, 9);
    const std::vector<unsigned char> voiced(frames, 1), mask(frames, 1);
    struct Case
    {
        double semitones, factor;
    } cases[] = {
        { 0.0, 1.0 },
        { -2.0, 1.0 },                        // a move down keeps the level
        { 2.0, std::pow(10.0, -0.6 / 20.0) }, // 0.3 dB per semitone up
        { -3.0, 1.0 },                        // exactly 3: no pulse shaping
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.semitones);
        auto r = residual;
        const std::vector<double> ratio(count, std::pow(2.0, c.semitones / 12.0));
        voice::retune::shapeResidual(r, harmonics, ratio, voiced, mask, nullptr, count, frames, kRate);
        for (size_t j = 0; j < count; ++j)
            ASSERT_NEAR(r[j], residual[j] * c.factor, 1e-12) << j;
    }

    // Beyond 3 semitones the residual takes the pulse envelope of the
    // harmonics: between pulses it drops by 0.75 at full weight (5 st), by
    // half that at 4 st, and it rises on the pulses.
    std::vector<double> pulses(count, 0.0);
    for (size_t j = 0; j < count; ++j)
        if (j % 441 < 44)
            pulses[j] = 0.3;
    for (const auto& [semitones, between] : { std::pair { -5.0, 0.25 }, std::pair { -4.0, 0.625 } })
    {
        SCOPED_TRACE(semitones);
        auto r = residual;
        const std::vector<double> down(count, std::pow(2.0, semitones / 12.0));
        voice::retune::shapeResidual(r, pulses, down, voiced, mask, nullptr, count, frames, kRate);
        EXPECT_NEAR(r[4410 + 250] / residual[4410 + 250], between, 1e-9);
        EXPECT_GT(std::abs(r[4410 + 20]), std::abs(residual[4410 + 20]));
    }
}

TEST(ShapeResidual, FormantShiftOnlyWhereAsked)
{
    const size_t count = 22050, frames = 51;
    const auto residual = noise(count);
    const std::vector<double> ratio(count, 1.0);
    const std::vector<unsigned char> voiced(frames, 0);
    std::vector<unsigned char> mask(frames, 1);

    // No shift anywhere: untouched.
    const std::vector<double> none(frames, 0.0);
    auto r = residual;
    voice::retune::shapeResidual(r, residual, ratio, voiced, mask, &none, count, frames, kRate);
    EXPECT_EQ(r, residual);

    // A shift on the last frames only: the start keeps its samples (up to
    // rounding), the shifted end changes.
    std::vector<double> shift(frames, 0.0);
    for (size_t i = 40; i < frames; ++i)
        shift[i] = 3.0;
    r = residual;
    voice::retune::shapeResidual(r, residual, ratio, voiced, mask, &shift, count, frames, kRate);
    for (size_t j = 0; j < 10000; ++j)
        ASSERT_NEAR(r[j], residual[j], 1e-12) << j;
    double moved = 0.0;
    for (size_t j = 19000; j < count; ++j)
        moved += std::abs(r[j] - residual[j]);
    EXPECT_GT(moved / 3050.0, 0.005);

    // Shifted on every frame, as the stage reads done plainly: voiced blocks
    // blend the warped magnitude with the old one by h (0.4 at a fifth of a
    // semitone); unvoiced ones move their envelope, smoothed by a lifter of
    // rate / 600 samples where no pitch shows (80 at 48 kHz).
    struct Case
    {
        const char* what;
        double rate, semitones;
        bool voiced;
    };
    const Case cases[] = {
        { "voiced, a fifth of a semitone: 0.4 of the warp", kRate, 0.2, true },
        { "unvoiced at 48 kHz: the lifter of 80 where no pitch shows", 48000.0, 3.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> everyVoiced(frames, c.voiced ? 1 : 0);
        const std::vector<double> everywhere(frames, c.semitones);
        size_t fixedLifter = 0;
        const auto plainly = formantsShiftedPlainly(residual, c.voiced, c.semitones, c.rate, fixedLifter);
        r = residual;
        voice::retune::shapeResidual(r, residual, ratio, everyVoiced, mask, &everywhere, count, frames, c.rate);
        double worst = 0.0, moved = 0.0;
        for (size_t j = 0; j < count; ++j)
        {
            worst = std::max(worst, std::abs(r[j] - plainly[j]));
            moved = std::max(moved, std::abs(r[j] - residual[j]));
        }
        EXPECT_LT(worst, 1e-12);
        EXPECT_GT(moved, 0.01);
        if (!c.voiced)
        {
            EXPECT_GT(fixedLifter, count / 256 / 2) << "most blocks show no pitch";
        }
    }
}

TEST(RestoreBands, TouchesOnlyFadedSamplesAndNeedsTheTopBand)
{
    const size_t count = 8820, frames = 21;
    const auto input = noise(count);
    std::vector<float> result(count);
    for (size_t j = 0; j < count; ++j)
        result[j] = static_cast<float>(0.5 * input[j]);
    std::vector<double> fade(count, 0.0);
    for (size_t j = 3000; j < 6000; ++j)
        fade[j] = 1.0;
    const std::vector<double> ratio(count, 1.0);

    // Restoring needs room over the 7 kHz top band: 0.45 of the rate above
    // it. At 16 kHz (7.2 kHz) it runs, its upper and mid bands without their
    // low-pass parts (their corners, 11 and 8 kHz, lie over that); at
    // 15.5 kHz there is no band above 7 kHz to restore.
    const struct
    {
        double rate;
        bool runs;
    } cases[] = { { kRate, true }, { 16000.0, true }, { 15500.0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        auto r = result;
        voice::retune::restoreBands(r, input, fade, ratio, nullptr, count, frames, c.rate);
        if (!c.runs)
        {
            EXPECT_EQ(r, result);
            continue;
        }
        for (size_t j = 0; j < count; ++j)
        {
            if (fade[j] == 0.0)
            {
                ASSERT_EQ(r[j], result[j]) << j;
            }
            ASSERT_TRUE(std::isfinite(r[j])) << j;
        }
        EXPECT_NE(r[4500], result[4500]);
    }
}

// The bands are worked out only around the weighted stretches; each must
// come out as the whole segment's filtering gives it. The whole-segment
// reference weights every other sample by 1e-300: too little to move any
// sample, enough to make the whole segment one stretch.
TEST(RestoreBands, StretchesFarApartComeOutAsTheWholeSegmentWould)
{
    const size_t count = 110250, frames = 251; // 2.5 s
    const auto input = noise(count, 7);
    const auto voice = sine(330.0, count);
    std::vector<float> result(count);
    std::vector<double> fade(count, 0.0), whole(count, 1e-300);
    for (size_t j = 0; j < count; ++j)
    {
        const bool weighted = (j >= 4410 && j < 17640) || (j >= 44100 && j < 66150); // 0.1-0.4 s, 1-1.5 s
        fade[j] = weighted ? 0.5 + 0.5 * std::sin(0.001 * static_cast<double>(j)) : 0.0;
        whole[j] = weighted ? fade[j] : 1e-300;
        result[j] = static_cast<float>(weighted ? 0.4 * input[j] + 0.2 * voice[j] : input[j] + 0.05 * voice[j]);
    }
    const std::vector<double> ratio(count, std::pow(2.0, 0.3 / 12.0));

    auto apart = result, reference = result;
    voice::retune::restoreBands(apart, input, fade, ratio, nullptr, count, frames, kRate);
    voice::retune::restoreBands(reference, input, whole, ratio, nullptr, count, frames, kRate);
    double worst = 0.0, moved = 0.0;
    for (size_t j = 0; j < count; ++j)
    {
        worst = std::max(worst, static_cast<double>(std::abs(apart[j] - reference[j])));
        moved = std::max(moved, static_cast<double>(std::abs(apart[j] - result[j])));
        if (fade[j] == 0.0)
        {
            ASSERT_EQ(apart[j], result[j]) << j;
        }
    }
    EXPECT_GT(moved, 0.01);
    EXPECT_LT(worst, 1e-6);
}

namespace
{

/** The bands restored the plain way, with every filter and power sweep over
    the whole segment, to hold the product's against. Frames (10 ms) with a
    formant shift other than 0 in `shift` (may be null) are left out of the
    mid band. */
std::vector<float> restoredOverTheWholeSegment(std::vector<float> result, const std::vector<double>& input,
                                               const std::vector<double>& fade, const std::vector<double>& ratio,
                                               const std::vector<double>* shift, size_t count)
{
    auto shifted = [&](size_t j) {
        if (shift == nullptr || shift->empty())
            return false;
        const auto f =
            std::min(static_cast<size_t>(std::llround(static_cast<double>(j) / kRate / 0.01)), shift->size() - 1);
        return (*shift)[f] != 0.0;
    };
    std::vector<double> s(count), g2(count, 0.0);
    for (size_t j = 0; j < count; ++j)
    {
        s[j] = 12.0 * std::log2(std::max(ratio[j], 1e-9));
        if (fade[j] > 0.0)
            g2[j] = fade[j] * std::clamp(1.5 - std::abs(s[j]), 0.0, 1.0);
    }
    auto chain = [](double highPass, double lowPass) {
        auto c = voice::retune::butterworth(true, highPass, kRate);
        if (lowPass > 0.0)
            for (const auto& q : voice::retune::butterworth(false, lowPass, kRate))
                c.push_back(q);
        return c;
    };
    auto filtered = [](std::vector<double> v, const std::vector<voice::retune::Biquad>& c) {
        voice::retune::zeroPhaseFilter(v, c);
        return v;
    };
    auto power = [&](const std::vector<double>& v, double seconds) {
        return voice::retune::meanPower(v, seconds, count, kRate);
    };
    auto asDoubles = [&] { return std::vector<double>(result.begin(), result.end()); };
    auto add = [&](size_t j, double v) { result[j] = static_cast<float>(static_cast<double>(result[j]) + v); };

    const auto upper = chain(2500.0, 11000.0), mid = chain(1500.0, 8000.0), top = chain(7000.0, 0.0);
    {
        const auto o = filtered(input, upper), y = filtered(asDoubles(), upper);
        const auto o1 = power(o, 0.0015), o2 = power(o, 0.04), y1 = power(y, 0.0015), y2 = power(y, 0.04);
        for (size_t j = 0; j < count; ++j)
            if (g2[j] > 0.0)
            {
                const double r = std::sqrt((o1[j] / o2[j]) / (y1[j] / y2[j]));
                add(j, g2[j] * (r < 0.25 ? -0.75 : std::min(r, 4.0) - 1.0) * y[j]);
            }
    }
    {
        const auto y = filtered(asDoubles(), mid);
        const auto po = power(filtered(input, mid), 0.1), py = power(y, 0.1);
        for (size_t j = 0; j < count; ++j)
            if (g2[j] > 0.0 && !shifted(j))
                add(j,
                    g2[j] *
                        (std::clamp(std::sqrt(po[j] / py[j]), std::pow(10.0, -1.5 / 20.0), std::pow(10.0, 1.5 / 20.0)) -
                         1.0) *
                        y[j]);
    }
    const auto o = filtered(input, top), y = filtered(asDoubles(), top);
    for (size_t j = 0; j < count; ++j)
        if (fade[j] > 0.0 && 1.0 - 2.0 * std::abs(s[j]) > 0.0)
            add(j, fade[j] * std::min(1.0 - 2.0 * std::abs(s[j]), 1.0) * (o[j] - y[j]));
    return result;
}

} // namespace

// Where the pitch moves by more than a semitone and a half nothing is
// restored, and the bands are worked out only around the weighted stretches:
// the short glides through a small move, here two about 350 ms apart, and a
// small move within 100 ms of each end of the segment. The samples must be
// those of every filter and power sweep run over the whole segment: the two
// ways differ by about 1e-13 before the float store, so within 1e-9 (below a
// float step at this level) they are the same floats. A result far under the
// input's level in the mid band gets at most 1.5 dB back there, and frames
// with a formant shift none.
TEST(RestoreBands, GlidesApartComeOutAsTheWholeSegmentWould)
{
    const size_t count = 110250, frames = 251; // 2.5 s
    // The pitch move in semitones: (time, move) corners, linear between.
    const double corners[][2] = { { 0.0, 0.2 },  { 0.1, 0.2 }, { 0.2, 3.0 }, { 0.8, 3.0 }, { 0.9, -3.0 },
                                  { 1.2, -3.0 }, { 1.3, 3.0 }, { 2.3, 3.0 }, { 2.4, 0.1 }, { 2.5, 0.1 } };
    // The result is not the input scaled: its bands carry another noise as
    // well, so every band's gain moves.
    const auto input = noise(count, 11), other = noise(count, 12);
    const auto voice = sine(247.0, count);
    std::vector<double> fade(count), ratio(count);
    for (size_t j = 0; j < count; ++j)
    {
        const double t = static_cast<double>(j) / kRate;
        size_t c = 0;
        while (c + 2 < std::size(corners) && t >= corners[c + 1][0])
            ++c;
        const double a = (t - corners[c][0]) / (corners[c + 1][0] - corners[c][0]);
        ratio[j] = std::pow(2.0, (corners[c][1] + a * (corners[c + 1][1] - corners[c][1])) / 12.0);
        fade[j] = 0.75 + 0.25 * std::sin(0.001 * static_cast<double>(j));
    }
    // A formant shift over the first glide and the last 100 ms.
    std::vector<double> shift(frames, 0.0);
    for (size_t i = 0; i < frames; ++i)
        shift[i] = i < 15 || i >= 240 ? 2.0 : 0.0;

    struct Case
    {
        const char* what;
        double inputPart, otherPart; // the result's mix of the input and the other noise
        const std::vector<double>* shift;
    };
    const Case cases[] = {
        { "a result at about the input's level", 0.6, 0.8, nullptr },
        { "a result 11 dB under the input in the mid band: 1.5 dB back", 0.2, 0.2, nullptr },
        { "frames with a formant shift: no mid band", 0.2, 0.2, &shift },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<float> result(count);
        for (size_t j = 0; j < count; ++j)
            result[j] = static_cast<float>(c.inputPart * input[j] + c.otherPart * other[j] + 0.3 * voice[j]);
        auto restored = result;
        voice::retune::restoreBands(restored, input, fade, ratio, c.shift, count, frames, kRate);
        const auto reference = restoredOverTheWholeSegment(result, input, fade, ratio, c.shift, count);
        double worst = 0.0, moved = 0.0;
        size_t unlike = 0;
        for (size_t j = 0; j < count; ++j)
        {
            worst = std::max(worst, static_cast<double>(std::abs(restored[j] - reference[j])));
            moved = std::max(moved, static_cast<double>(std::abs(reference[j] - result[j])));
            unlike += restored[j] != reference[j] ? 1 : 0;
        }
        EXPECT_GT(moved, 0.01);
        EXPECT_LT(worst, 1e-9) << unlike << " samples differ";
    }
}

namespace
{

/** Runs the indexes backwards on four threads, so any sweep that leaned on
    another's order or shared a buffer would show. */
const voice::retune::ParallelFor kThreaded = [](size_t count, const std::function<void(size_t)>& body) {
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = count - 1 - t; i < count; i -= 4)
                body(i);
        });
    for (auto& thread : threads)
        thread.join();
};

} // namespace

TEST(ZeroPhaseFilter, InBlocksOfTimeMatchesTheWholePass)
{
    // Lengths around the block size: one block, a short last block, many.
    const std::vector<voice::retune::Biquad> band = [] {
        auto c = voice::retune::butterworth(true, 1500.0, kRate);
        for (const auto& q : voice::retune::butterworth(false, 8000.0, kRate))
            c.push_back(q);
        return c;
    }();
    for (const size_t count : { size_t(3000), size_t(8193), size_t(150001) })
        for (const auto& chain : { band, voice::retune::butterworth(true, 7000.0, kRate) })
        {
            SCOPED_TRACE(count);
            auto whole = noise(count, 5);
            for (size_t j = count / 3; j < count / 2; ++j)
                whole[j] = 0.0; // silence in the middle
            auto serial = whole, threaded = whole;
            voice::retune::zeroPhaseFilter(whole, chain);
            voice::retune::zeroPhaseFilter(serial, chain, nullptr);
            voice::retune::zeroPhaseFilter(threaded, chain, &kThreaded);
            EXPECT_EQ(threaded, serial);
            double worst = 0.0;
            for (size_t j = 0; j < count; ++j)
                worst = std::max(worst, std::abs(serial[j] - whole[j]));
            EXPECT_LT(worst, 1e-12);
        }
}

TEST(ResidualShaping, ThreadedExecutorGivesTheSerialResult)
{
    const auto& executor = kThreaded;
    const size_t count = 40000, frames = 91; // several spans and blocks of time
    const auto input = noise(count);
    const auto harmonics = sine(220.0, count);
    std::vector<double> fade(count, 0.0), small(count), large(count);
    for (size_t j = 2000; j < 36000; ++j)
        fade[j] = 1.0;
    for (size_t j = 0; j < count; ++j)
    {
        small[j] = std::pow(2.0, (j < count / 2 ? 0.2 : -0.6) / 12.0); // bands restored
        large[j] = std::pow(2.0, (j < count / 2 ? 5.0 : -4.0) / 12.0); // pulse envelope
    }
    const std::vector<unsigned char> voiced(frames, 1), mask(frames, 1);
    std::vector<double> shift(frames, 0.0);
    shift[12] = 2.0;

    auto serial = input, threaded = input;
    voice::retune::shapeResidual(serial, harmonics, large, voiced, mask, &shift, count, frames, kRate);
    voice::retune::shapeResidual(threaded, harmonics, large, voiced, mask, &shift, count, frames, kRate, &executor);
    EXPECT_EQ(threaded, serial);
    EXPECT_NE(serial, input);

    std::vector<float> result(count);
    for (size_t j = 0; j < count; ++j)
        result[j] = static_cast<float>(0.5 * input[j] + 0.3 * harmonics[j]);
    const std::vector<double>* formants[] = { nullptr, &shift };
    for (const auto* formant : formants)
    {
        SCOPED_TRACE(formant == nullptr ? "no formant shift" : "formant shift");
        auto a = result, b = result;
        voice::retune::restoreBands(a, input, fade, small, formant, count, frames, kRate);
        voice::retune::restoreBands(b, input, fade, small, formant, count, frames, kRate, &executor);
        EXPECT_EQ(b, a);
        EXPECT_NE(a, result);
    }
}

} // namespace residual_shaping_test
