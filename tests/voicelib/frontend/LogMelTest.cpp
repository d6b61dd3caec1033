/*
 * Checks the log-mel front end against a slow, separate computation of single frames, with the
 * default settings and with another mel scale, no norm and a smaller transform. A shared helper
 * computes the library's whole result once and compares chosen frames with the reference in each
 * band. The other tests fix the layout, the frame count, the floor for silence, the polling of the
 * callback and the refusal of unusable settings.
 */
#include "voicelib/frontend/LogMel.h"

#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace
{

// A direct reading of the recipe: mirrored framing, periodic Hann, an O(N^2)
// DFT, triangles from mel-spaced edges, log with a floor. Written without
// sharing a line with the library, so that an error in the library's FFT,
// filter bank or layout shows up as a mismatch.
double refHzToMel(double f, bool htk)
{
    if (htk)
        return 2595.0 * std::log10(1.0 + f / 700.0);
    // The Slaney scale is linear below 1000 Hz, at 200 / 3 Hz per mel, and logarithmic above. 1000
    // Hz is mel 15 and 6400 Hz is mel 42, so both branches meet at 1000 Hz.
    return f < 1000.0 ? f / (200.0 / 3.0) : 1000.0 / (200.0 / 3.0) + std::log(f / 1000.0) / (std::log(6.4) / 27.0);
}

// Inverse of refHzToMel for the same htk flag. Mixing the flags would put the triangle edges at
// wrong frequencies.
double refMelToHz(double m, bool htk)
{
    if (htk)
        return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0);
    const double breakMel = 1000.0 / (200.0 / 3.0);
    return m < breakMel ? m * 200.0 / 3.0 : 1000.0 * std::exp((m - breakMel) * std::log(6.4) / 27.0);
}

// Computes the log value of each band for frame t alone. The signal must hold at least one sample.
// The transform costs about n * n / 2 steps per frame, so long signals are compared on a few
// frames only.
std::vector<double> referenceFrame(const std::vector<float>& x, size_t t, const voice::MelConfig& c)
{
    const int n = c.fftSize;
    const long count = static_cast<long>(x.size());
    std::vector<double> frame(n);
    for (int i = 0; i < n; ++i)
    {
        // The frame is centred on sample t * hop, so with an fftSize of 512 frame 0 begins at
        // -256.
        long s = static_cast<long>(t) * c.hop - n / 2 + i;
        // Reflect step by step until inside.
        if (count == 1)
            s = 0;
        // The mirror does not repeat the end sample: with 3 samples, -1 becomes 1, and -4 becomes
        // 4 and then 0. With a single sample both mirrors only flip the sign and the loop would
        // never end, hence the case above.
        while (s < 0 || s >= count)
            s = s < 0 ? -s : 2 * (count - 1) - s;
        frame[i] = (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n)) * x[s];
    }
    const int bins = n / 2 + 1;
    std::vector<double> mag(bins);
    for (int k = 0; k < bins; ++k)
    {
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i)
        {
            // Reducing k * i modulo n drops whole turns, which leaves the angle's sine and cosine
            // the same and keeps precision at large products.
            const double a = -2.0 * std::numbers::pi * static_cast<double>((static_cast<long>(k) * i) % n) / n;
            re += frame[i] * std::cos(a);
            im += frame[i] * std::sin(a);
        }
        mag[k] = std::hypot(re, im);
    }
    const double lo = refHzToMel(c.minHz, c.htk), hi = refHzToMel(c.maxHz, c.htk);
    std::vector<double> out(c.bands);
    for (int b = 0; b < c.bands; ++b)
    {
        // The edges are bands + 2 points evenly spaced in mel. Band b uses points b, b + 1 and b +
        // 2, so neighbouring triangles overlap, and the last one ends at maxHz.
        const double e0 = refMelToHz(lo + (hi - lo) * b / (c.bands + 1), c.htk);
        const double e1 = refMelToHz(lo + (hi - lo) * (b + 1) / (c.bands + 1), c.htk);
        const double e2 = refMelToHz(lo + (hi - lo) * (b + 2) / (c.bands + 1), c.htk);
        double s = 0;
        for (int k = 0; k < bins; ++k)
        {
            const double f = c.sampleRate * k / n;
            // The lower of the rising and the falling line, cut at zero. Both are 1 at e1, and
            // outside e0..e2 one of them is negative.
            double w = std::max(0.0, std::min((f - e0) / (e1 - e0), (e2 - f) / (e2 - e1)));
            // A triangle of height 2 / (e2 - e0) has area 1, so wide bands do not gain level from
            // their width.
            if (c.slaneyNorm)
                w *= 2.0 / (e2 - e0);
            s += mag[k] * static_cast<float>(w);
        }
        // The floor keeps the logarithm finite when a band holds no energy.
        out[b] = std::log(std::max(s, c.floor));
    }
    return out;
}

// The weak noise puts energy into bands that the two tones do not reach, and the seed makes the
// signal repeatable.
std::vector<float> noiseAndTones(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.05f, 0.05f);
    auto x = svtest::makeTone(220.0, 0.3, 16000.0, count);
    const auto y = svtest::makeTone(3150.0, 0.1, 16000.0, count);
    for (size_t i = 0; i < count; ++i)
        x[i] += y[i] + u(rng);
    return x;
}

// Each entry in frames must be below the frame count of x. A failed ASSERT ends only this helper,
// so a test that calls it in a loop goes on with its next case.
void expectFramesMatchReference(const std::vector<float>& x, const voice::MelConfig& c, std::vector<size_t> frames)
{
    const auto mel = voice::logMel(x.data(), x.size(), c, {});
    const size_t total = voice::frameCount(x.size(), c);
    ASSERT_EQ(mel.size(), total * static_cast<size_t>(c.bands));
    for (size_t t : frames)
    {
        SCOPED_TRACE("frame " + std::to_string(t));
        const auto ref = referenceFrame(x, t, c);
        for (int b = 0; b < c.bands; ++b)
            ASSERT_NEAR(mel[static_cast<size_t>(b) * total + t], ref[b], 2e-5 * std::max(1.0, std::abs(ref[b])))
                << "band " << b;
    }
}

} // namespace

TEST(LogMel, MatchesDirectDftOnEdgeAndInteriorFrames)
{
    // 16077 samples are no multiple of the hop of 160. They give 101 frames, the last centred on
    // sample 16000.
    const auto x = noiseAndTones(16000 + 77, 3);
    const voice::MelConfig c;
    const size_t last = voice::frameCount(x.size(), c) - 1;
    // Frame 0 mirrors its left half, frame 3 still reaches before the start,
    // 50 lies inside, the last frames reach past the end.
    expectFramesMatchReference(x, c, { 0, 3, 50, last - 2, last });
}

TEST(LogMel, MatchesDirectDftWithSlaneyScaleAndNoNorm)
{
    const auto x = noiseAndTones(4000, 5);
    voice::MelConfig c;
    c.htk = false;
    c.slaneyNorm = false;
    c.fftSize = 512;
    c.bands = 40;
    // Frame 25 is the last one: 4000 / 160 + 1 gives 26 frames.
    expectFramesMatchReference(x, c, { 0, 7, 25 });
}

TEST(LogMel, ShortInputsMirrorRepeatedly)
{
    // Signals shorter than half a window reflect many times over.
    for (size_t n : { size_t { 1 }, size_t { 2 }, size_t { 3 }, size_t { 200 } })
    {
        SCOPED_TRACE(n);
        auto x = noiseAndTones(n, 7);
        // A fixed first sample gives the one-sample signal a clear level, whatever the tones and
        // noise start with.
        x[0] = 0.7f;
        std::vector<size_t> frames;
        for (size_t t = 0; t < voice::frameCount(n, {}); ++t)
            frames.push_back(t);
        expectFramesMatchReference(x, {}, frames);
    }
}

TEST(LogMel, LayoutIsBandMajor)
{
    // A signal whose second half is silent: frames there hold the floor in
    // every band, the first frames do not. Band b of frame t is at b * F + t.
    auto x = svtest::makeTone(1000.0, 0.5, 16000.0, 16000);
    std::fill(x.begin() + 8000, x.end(), 0.0f);
    const auto mel = voice::logMel(x.data(), x.size(), {}, {});
    const size_t frames = 101;
    ASSERT_EQ(mel.size(), 12928u);
    const float floorValue = static_cast<float>(std::log(1e-5));
    for (size_t b = 0; b < 128; ++b)
    {
        // Frame 100 is centred on the end of the signal, where the mirrored samples are silent
        // too; frame 60 is centred on sample 9600, 1600 samples into the silence.
        EXPECT_EQ(mel[b * frames + 100], floorValue) << b;
        EXPECT_EQ(mel[b * frames + 60], floorValue) << b;
    }
    // The tone's band is far above the floor in frame 10.
    float top = floorValue;
    for (size_t b = 0; b < 128; ++b)
        top = std::max(top, mel[b * frames + 10]);
    EXPECT_GT(top, 0.0f);
}

// The count is the samples divided by the hop, rounded down, plus one, so an empty signal still
// has one frame.
TEST(LogMel, FrameCounts)
{
    const voice::MelConfig c;
    EXPECT_EQ(voice::frameCount(0, c), 1u);
    EXPECT_EQ(voice::frameCount(159, c), 1u);
    EXPECT_EQ(voice::frameCount(160, c), 2u);
    EXPECT_EQ(voice::frameCount(16000, c), 101u);
}

TEST(LogMel, EmptyAndSilentInputsGiveTheFloor)
{
    const float floorValue = static_cast<float>(std::log(1e-5));
    int polls = 0;
    // A null pointer is allowed with a count of 0. The result is one frame of 128 floor values,
    // and the callback is not called.
    const auto empty = voice::logMel(nullptr, 0, {}, [&] { ++polls; });
    ASSERT_EQ(empty.size(), 128u);
    for (float v : empty)
        EXPECT_EQ(v, floorValue);
    EXPECT_EQ(polls, 0);

    const std::vector<float> silence(3000, 0.0f);
    for (float v : voice::logMel(silence.data(), silence.size(), {}, {}))
        ASSERT_EQ(v, floorValue);
}

TEST(LogMel, PollsEvery1024FramesAndStopsWhenItThrows)
{
    const std::vector<float> x(1024 * 160, 0.01f); // 1025 frames: polls before 0 and 1024
    int polls = 0;
    voice::logMel(x.data(), x.size(), {}, [&] { ++polls; });
    EXPECT_EQ(polls, 2);

    const std::vector<float> shorter(1023 * 160, 0.01f); // 1024 frames
    polls = 0;
    voice::logMel(shorter.data(), shorter.size(), {}, [&] { ++polls; });
    EXPECT_EQ(polls, 1);

    // A type of its own shows that the callback's exception reaches the caller unchanged.
    struct Stop
    {};
    EXPECT_THROW(voice::logMel(x.data(), x.size(), {}, [] { throw Stop {}; }), Stop);
}

TEST(LogMel, RefusesSettingsTheTransformCannotTake)
{
    const std::vector<float> x(100, 0.0f);
    voice::MelConfig c;
    c.fftSize = 1000;
    try
    {
        voice::logMel(x.data(), x.size(), c, {});
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "logMel: the FFT size must be a power of two of at least 2");
    }
    // Back to the defaults, so that the hop is the only bad setting. The frame count divides by
    // the hop, so both functions must refuse zero.
    c = {};
    c.hop = 0;
    EXPECT_THROW(voice::logMel(x.data(), x.size(), c, {}), std::runtime_error);
    EXPECT_THROW(voice::frameCount(10, c), std::runtime_error);
}
