/*
 * Checks two sample-rate converters: a plain one that polls a callback and divides by the sum of
 * its weights, and an hq one with a longer kernel and a lower cut-off that leaves its sum as it
 * is. Both are compared with a tap-by-tap evaluation of the formula. Lengths, constant level and
 * the passing or stopping of tones are then checked without that reference. The rest covers
 * polling, work split over threads and the refusal of bad rates.
 */
#include "voicelib/frontend/Resample.h"

#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <thread>

namespace
{

// Direct evaluation of the windowed-sinc converter, tap by tap, straight from
// its definition (table, linear lookup, normalisation), for comparison with
// the library's rearranged inner loop.
double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int i = 2; i <= 46; i += 2)
    {
        // Power series of the modified Bessel function I0, where each term is the last times (x /
        // i) squared. For x = 2 the terms are 1, 1, 0.25 and 0.028. The loop ends once a term no
        // longer matters, or after 23 terms.
        term *= (x / i) * (x / i);
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

// The hq flag switches the kernel constants, the table's precision, the rounding of the length and
// the normalisation together, so one function serves as reference for both converters.
std::vector<float> referenceResample(const std::vector<float>& x, double from, double to, bool hq)
{
    const double ratio = to / from;
    // The cut-off as a fraction of the input's Nyquist frequency. It falls with the ratio when the
    // rate is lowered, to remove what the new rate cannot hold, and the half-width h, in input
    // samples, grows to match. From 44100 to 16000 the plain kernel has c of about 0.363 and h =
    // 33.075.
    const double c = (hq ? 0.955 : 1.0) * std::min(ratio, 1.0);
    const double h = (hq ? 32.0 : 12.0) / c;
    const double beta = hq ? 9.0 : 8.6;
    const int S = hq ? 512 : 128;
    // The table covers the width 2h at S entries per input sample. The two extra entries give the
    // interpolation below a right neighbour at the far edge: h = 33.075 and S = 128 need 8468 + 2
    // entries.
    const size_t entries = static_cast<size_t>(std::ceil(2 * h * S)) + 2;
    std::vector<double> table(entries);
    for (size_t j = 0; j < entries; ++j)
    {
        const double u = double(j) / S - h;
        const double y = c * u;
        const double sinc = y == 0 ? 1.0 : std::sin(std::numbers::pi * y) / (std::numbers::pi * y);
        const double r = u / h;
        // A sinc under a Kaiser window. The factor c keeps the gain near 1 for a steady input. The
        // last entries lie beyond h, where 1 - r * r is negative, so without the max the square
        // root would be NaN.
        table[j] = c * sinc * besselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(beta);
        if (hq)
            table[j] = static_cast<float>(table[j]);
    }
    const size_t n = hq ? static_cast<size_t>(std::round(ratio * x.size()))
                        : static_cast<size_t>(std::floor(x.size() * to / from + 0.5));
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
    {
        // The output's position in input samples: from 32000 to 16000, output 5 sits at 10. The
        // loop below visits the input samples within h of it, cut off at both ends of the signal.
        const double p = i / ratio;
        double sum = 0, ws = 0;
        for (long k = std::max(0L, long(std::ceil(p - h))); k <= std::min(long(x.size()) - 1, long(std::floor(p + h)));
             ++k)
        {
            // The distance becomes a table position, with 0 at p - k = -h and the kernel's centre
            // at h * S. The lookup is linear between j and j + 1, so a j without a right neighbour
            // is skipped.
            const double pos = (h + (p - k)) * S;
            const long j = long(pos);
            if (j < 0 || j + 1 >= long(entries))
                continue;
            const double diff = hq ? double(float(table[j + 1]) - float(table[j])) : table[j + 1] - table[j];
            const double w = table[j] + (pos - j) * diff;
            sum += w * x[k];
            ws += w;
        }
        // Dividing by the sum of the weights restores the level where the kernel hangs over an
        // end; the limit avoids dividing by almost nothing. The hq sum is not divided, so its
        // level drops at the ends.
        out[i] = hq ? float(sum) : (ws > 1e-6 ? float(sum / ws) : 0.0f);
    }
    return out;
}

std::vector<float> randomSignal(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (auto& v : x)
        v = u(rng);
    return x;
}

// Peak level in dB of a tone's steady middle part.
double peakDb(const std::vector<float>& y)
{
    double peak = 0;
    // The first and last quarters are left out because the tone's abrupt start and end excite the
    // filter, which would hide how well the steady tone is stopped.
    for (size_t i = y.size() / 4; i < 3 * y.size() / 4; ++i)
        peak = std::max(peak, double(std::abs(y[i])));
    // The lower limit keeps the logarithm finite: an all-zero signal reads as -600 dB.
    return 20.0 * std::log10(std::max(peak, 1e-30));
}

} // namespace

TEST(Resample, LengthsFollowEachConvertersRounding)
{
    struct Case
    {
        size_t count;
        double from, to;
        size_t plain, hq;
    } cases[] = {
        { 44100, 44100, 16000, 16000, 16000 }, // floor(16000 + 0.5)
        { 1, 48000, 16000, 0, 0 },             // a third of a sample rounds to none
        { 3, 32000, 16000, 2, 2 },             // 1.5: up (plain), away from zero (hq)
        { 5, 32000, 16000, 3, 3 },             // 2.5
        { 1000, 16000, 48000, 3000, 3000 },
        { 441, 44100, 16000, 160, 160 },
        { 7, 44100, 16000, 3, 3 }, // 2.54
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " samples " << c.from << " -> " << c.to);
        const std::vector<float> x(c.count, 0.25f);
        int polls = 0;
        EXPECT_EQ(voice::resample(
                      x.data(), x.size(), [&] { ++polls; }, c.from, c.to)
                      .size(),
                  c.plain);
        // These outputs are all shorter than 65536 samples, so a non-empty one polls once and an
        // empty one not at all.
        EXPECT_EQ(polls, c.plain > 0 ? 1 : 0);
        EXPECT_EQ(voice::resampleHq(x.data(), x.size(), c.from, c.to).size(), c.hq);
    }
}

TEST(Resample, EqualRatesAndEmptyInputsAreCopiesWithoutPolling)
{
    const auto x = randomSignal(1000, 1);
    int polls = 0;
    EXPECT_EQ(voice::resample(
                  x.data(), x.size(), [&] { ++polls; }, 44100, 44100),
              x);
    EXPECT_EQ(voice::resampleHq(x.data(), x.size(), 48000, 48000), x);
    EXPECT_TRUE(voice::resample(
                    nullptr, 0, [&] { ++polls; }, 44100, 16000)
                    .empty());
    EXPECT_TRUE(voice::resampleHq(nullptr, 0, 44100, 16000).empty());
    EXPECT_EQ(polls, 0);
}

TEST(Resample, AgreesWithTheDirectFormula)
{
    const auto x = randomSignal(3000, 2);
    const std::pair<double, double> rates[] = {
        { 44100, 16000 }, { 48000, 16000 }, { 16000, 44100 }, { 22050, 16000 }
    };
    // The pairs cover a whole-number ratio (48000 to 16000), fractional ones and a rising rate,
    // where the cut-off no longer depends on the ratio.
    for (const auto& [from, to] : rates)
        for (bool hq : { false, true })
        {
            SCOPED_TRACE(testing::Message() << from << " -> " << to << (hq ? " hq" : ""));
            const auto got = hq ? voice::resampleHq(x.data(), x.size(), from, to)
                                : voice::resample(x.data(), x.size(), {}, from, to);
            const auto want = referenceResample(x, from, to, hq);
            // The lengths must agree first, since the loop reads want at got's indices.
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], want[i], 2e-6) << i;
        }
}

TEST(Resample, ConstantInputKeepsItsLevel)
{
    const std::vector<float> x(20000, 0.5f);
    for (double to : { 16000.0, 96000.0 })
    {
        SCOPED_TRACE(to);
        // The plain converter renormalises, so even the first and last samples hold.
        const auto y = voice::resample(x.data(), x.size(), {}, 44100, to);
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], 0.5f, 2e-6) << i;

        // The playback converter holds the level inside; its first output sits
        // on the input's first sample, where half the kernel lies outside.
        const auto z = voice::resampleHq(x.data(), x.size(), 44100, to);
        // A tenth is left out at each end, where part of the unnormalised kernel finds no input.
        for (size_t i = z.size() / 10; i < z.size() * 9 / 10; ++i)
            ASSERT_NEAR(z[i], 0.5f, 1e-3) << i;
        // The centre tap weighs c and the taps on one side (1 - c) / 2, so the first output is
        // about 0.5 * (1 + c) / 2: near 0.34 for 16000 and near 0.49 for 96000. That is why the
        // upper bound lies so close to 0.5.
        EXPECT_LT(z.front(), 0.495f);
        EXPECT_GT(z.front(), 0.2f);
    }
}

TEST(Resample, TonesAboveTheNewNyquistAreStopped)
{
    // The analysis converter cuts off at the new Nyquist frequency itself,
    // so its transition band reaches up to about 1.2 times it; the playback
    // converter's lowered cut-off stops everything above the new Nyquist.
    struct Case
    {
        double from, toneHz;
        // False for tones inside the plain converter's transition band, which reaches to about
        // 9600 Hz here. Nothing is asserted about that converter for them, while the hq one must
        // stop each tone.
        bool plainStops;
    } cases[] = {
        { 44100, 8500, false }, { 44100, 9000, false }, { 44100, 10000, true }, { 44100, 15000, true },
        { 44100, 21000, true }, { 48000, 8800, false }, { 48000, 10000, true }, { 48000, 20000, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> 16000, " << c.toneHz << " Hz");
        const auto tone = svtest::makeTone(c.toneHz, 1.0, c.from, 48000);
        if (c.plainStops)
        {
            EXPECT_LT(peakDb(voice::resample(tone.data(), tone.size(), {}, c.from, 16000)), -60.0);
        }
        // The tones have an amplitude of 1, or 0 dB, so -60 dB means that less than a thousandth
        // is left.
        EXPECT_LT(peakDb(voice::resampleHq(tone.data(), tone.size(), c.from, 16000)), -60.0);
    }
    // Tones well inside the band pass at their level.
    for (double hz : { 100.0, 1000.0, 5000.0 })
    {
        SCOPED_TRACE(hz);
        const auto pass = svtest::makeTone(hz, 1.0, 44100.0, 44100);
        EXPECT_NEAR(peakDb(voice::resample(pass.data(), pass.size(), {}, 44100, 16000)), 0.0, 0.05);
        EXPECT_NEAR(peakDb(voice::resampleHq(pass.data(), pass.size(), 44100, 16000)), 0.0, 0.05);
    }
}

// The callback runs once per started block of 65536 outputs: 131073 outputs are two full blocks
// and one sample, hence three polls.
TEST(Resample, PollsOnceEvery65536Outputs)
{
    struct Case
    {
        size_t outputs;
        int polls;
    } cases[] = { { 65536, 1 }, { 65537, 2 }, { 131073, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.outputs);
        const std::vector<float> x(c.outputs * 2, 0.1f); // 32 kHz to 16 kHz halves the count
        int polls = 0;
        EXPECT_EQ(voice::resample(
                      x.data(), x.size(), [&] { ++polls; }, 32000, 16000)
                      .size(),
                  c.outputs);
        EXPECT_EQ(polls, c.polls);
    }
    struct Stop
    {};
    const std::vector<float> x(1000, 0.1f);
    // Even this short output of 363 samples polls once, so the callback can stop it, and its
    // exception must arrive unchanged.
    EXPECT_THROW(voice::resample(
                     x.data(), x.size(), [] { throw Stop {}; }, 44100, 16000),
                 Stop);
}

TEST(Resample, SplitOverThreadsEqualsTheSingleThreadResult)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: nothing is split";
    // 524,288 samples halve to 262,144 outputs (split); two samples fewer give
    // 262,143 (computed on the calling thread). Outputs away from the end read
    // the same input, so they must agree bit for bit, chunk edges included.
    const auto x = randomSignal(524288, 3);
    const auto split = voice::resampleHq(x.data(), x.size(), 32000, 16000);
    const auto whole = voice::resampleHq(x.data(), x.size() - 2, 32000, 16000);
    ASSERT_EQ(split.size(), 262144u);
    ASSERT_EQ(whole.size(), 262143u);
    // The last 64 outputs are left out because the kernel there can reach the two samples that
    // only the longer input has. At this ratio h is 32 / 0.4775, about 67 input samples or 34
    // outputs, so 64 leaves a margin.
    for (size_t i = 0; i + 64 < whole.size(); ++i)
        ASSERT_EQ(split[i], whole[i]) << i;
}

TEST(Resample, RefusesRatesThatAreNotPositive)
{
    const std::vector<float> x(100, 0.1f);
    try
    {
        voice::resample(x.data(), x.size(), {}, 0.0, 16000);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "resample: the sample rates must be positive numbers");
    }
    EXPECT_THROW(voice::resampleHq(x.data(), x.size(), 44100, -1.0), std::runtime_error);
    // Comparisons with NAN are false, so a check written as rate <= 0 would let it through; the
    // refusal has to cover it as well.
    EXPECT_THROW(voice::resampleHq(x.data(), x.size(), NAN, NAN), std::runtime_error);
}
