#include "voicelib/retune/HarmonicFrame.h"
#include "voicelib/retune/PitchScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace
{

constexpr double kDbPerNeper = 8.685889638;

voice::retune::FormantCurve twoClassCurve()
{
    voice::retune::FormantCurve curve;
    curve.bandHz = { 1000.0, 2000.0, 3000.0 };
    curve.centroids = { std::vector<double>(6, 0.0), std::vector<double>(6, 0.0) };
    curve.slopes = { { 6.0, 12.0, 0.0 }, { -3.0, -3.0, -3.0 } };
    curve.lowNote = { 55.0, 50.0 };
    curve.highNote = { 67.0, 70.0 };
    return curve;
}

} // namespace

TEST(EnvelopeAt, ReadsALocalLineAndFallsAboveTheLastPoint)
{
    using voice::retune::envelopeAt;
    EXPECT_EQ(envelopeAt({}, {}, 500.0, 80.0), 0.0);

    // One point: its value at or below it, then -12 dB per octave.
    EXPECT_DOUBLE_EQ(envelopeAt({ 200.0 }, { -1.0 }, 50.0, 80.0), -1.0);
    EXPECT_DOUBLE_EQ(envelopeAt({ 200.0 }, { -1.0 }, 200.0, 80.0), -1.0);
    EXPECT_NEAR(envelopeAt({ 200.0 }, { -1.0 }, 800.0, 80.0), -1.0 - 24.0 / kDbPerNeper, 1e-12);

    // Points on a straight line are read back exactly between them.
    const std::vector<double> hz = { 100, 200, 300, 400, 500, 600 };
    std::vector<double> level;
    for (const double f : hz)
        level.push_back(2.0 - 0.004 * f);
    EXPECT_NEAR(envelopeAt(hz, level, 350.0, 40.0), 2.0 - 0.004 * 350.0, 1e-9);
    // A peak is never overshot: the value stays within the levels seen.
    const std::vector<double> peaked = { 0.0, 0.0, 3.0, 0.0, 0.0, 0.0 };
    const double atPeak = envelopeAt(hz, peaked, 300.0, 40.0);
    EXPECT_LE(atPeak, 3.0);
    EXPECT_GE(atPeak, 0.0);
}

TEST(FormantClass, NearestCentroidWithTiesToTheLowerClass)
{
    auto curve = twoClassCurve();
    const std::vector<double> hz = { 200, 400, 600, 800 };
    const std::vector<double> flat = { 0, 0, 0, 0 };
    EXPECT_EQ(voice::retune::formantClass(curve, hz, flat), 0); // equal distances
    curve.centroids[0][0] = 50.0;
    EXPECT_EQ(voice::retune::formantClass(curve, hz, flat), 1);
    EXPECT_EQ(voice::retune::formantClass(curve, {}, {}), -1);
    curve.centroids.clear();
    EXPECT_EQ(voice::retune::formantClass(curve, hz, flat), -1);
}

TEST(FormantCorrection, SlopeTimesTheClampedMoveInOctaves)
{
    const auto curve = twoClassCurve();
    using voice::retune::formantCorrection;
    struct Case
    {
        const char* what;
        int cls;
        double hz, source, target, db;
    } cases[] = {
        { "an octave up inside the range", 0, 1000.0, 55.0, 67.0, 12.0 * 0.75 * 6.0 / 12.0 },
        { "between two bands", 0, 1500.0, 55.0, 67.0, 0.75 * 9.0 },
        { "below the first band holds it", 0, 10.0, 55.0, 67.0, 0.75 * 6.0 },
        { "notes clamped into the class range", 0, 1000.0, 40.0, 90.0, 0.75 * 6.0 },
        { "both notes above the range: no move", 0, 1000.0, 80.0, 90.0, 0.0 },
        { "second class", 1, 2000.0, 60.0, 54.0, -6.0 * 0.75 * -3.0 / 12.0 },
        { "no class", -1, 1000.0, 55.0, 67.0, 0.0 },
        { "class beyond the table", 2, 1000.0, 55.0, 67.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(formantCorrection(curve, c.cls, c.hz, c.source, c.target), c.db, 1e-12);
    }
}

namespace
{
// Named apart from the other files of the unity build.
namespace oneframe
{

// One frame of a steady 200 Hz voice run through the frame context as the
// segment renderer sets it up: frame 5 of 11 (centre sample 2205, the fit's
// window of four periods from sample 1764 to 2646, the grain's from 1764 to
// 2646 too), the harmonic ceiling at 3900 Hz (19 harmonics), the new phase
// track the source track times a constant ratio, and no level smoothing.
constexpr double kRate = 44100.0, kHz = 200.0;
constexpr size_t kFrames = 11, kFrame = 5, kCount = 4410, kCentre = 2205, kHalf = 441, kWindow = 2 * kHalf + 1;
constexpr int kHarmonics = 19;

std::vector<double> sourceTrack()
{
    std::vector<double> phase(kCount);
    for (size_t n = 0; n < kCount; ++n)
        phase[n] = 2.0 * std::numbers::pi * kHz * static_cast<double>(n + 1) / kRate;
    return phase;
}

/** The fit's Hann window over the frame's four periods. */
std::vector<double> hann()
{
    std::vector<double> w(kWindow);
    for (size_t m = 0; m < kWindow; ++m)
        w[m] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(m) / (kWindow - 1));
    return w;
}

/** White noise in the frame's window (zero elsewhere) with its own fit taken
    out, so that the frame's fit of harmonics plus this noise finds the
    harmonics exactly and leaves the noise as its residual. */
std::vector<double> noiseOutsideTheModel(double halfWidth)
{
    const auto phase = sourceTrack();
    const auto w = hann();
    std::vector<double> raw(kWindow), phi(kWindow), w2(kWindow);
    std::mt19937_64 random(7);
    for (size_t m = 0; m < kWindow; ++m)
    {
        raw[m] = halfWidth * (2.0 * static_cast<double>(random() >> 11) * 0x1p-53 - 1.0);
        phi[m] = phase[kCentre - kHalf + m] - phase[kCentre];
        w2[m] = w[m] * w[m];
    }
    std::vector<double> coef;
    EXPECT_TRUE(voice::retune::harmonicFit(raw.data(), phi.data(), w2.data(), static_cast<int>(kWindow), kHarmonics,
                                           coef, nullptr));
    std::vector<double> noise(kCount, 0.0);
    for (size_t m = 0; m < kWindow; ++m)
    {
        double fitted = 0.0;
        for (int k = 1; k <= kHarmonics; ++k)
            fitted += coef[static_cast<size_t>(k - 1)] * std::cos(k * phi[m]) +
                      coef[static_cast<size_t>(kHarmonics + k - 1)] * std::sin(k * phi[m]);
        noise[kCentre - kHalf + m] = raw[m] - fitted;
    }
    return noise;
}

/** The amplitude at which harmonic k of a frame over `noise` stands `db` over
    the noise: the median magnitude of the windowed noise's 4096-point
    spectrum within half a harmonic spacing of the harmonic, against the
    harmonic's windowed amplitude (sum of the window times half its
    amplitude), each bin summed plainly. */
double amplitudeOver(const std::vector<double>& noise, int k, double db)
{
    const auto w = hann();
    double sw = 0.0;
    for (const double v : w)
        sw += v;
    const double binHz = kRate / 4096.0;
    const auto centreBin = static_cast<int>(std::lround(kHz * k / binHz));
    const int half = static_cast<int>(std::trunc(0.5 * kHz / binHz));
    std::vector<double> magnitudes;
    for (int b = centreBin - half; b <= centreBin + half; ++b)
    {
        std::complex<double> sum = 0.0;
        for (size_t m = 0; m < kWindow; ++m)
            sum += noise[kCentre - kHalf + m] * w[m] *
                   std::polar(1.0, -2.0 * std::numbers::pi * b * static_cast<double>(m) / 4096.0);
        magnitudes.push_back(std::abs(sum));
    }
    std::sort(magnitudes.begin(), magnitudes.end());
    const double median = magnitudes[magnitudes.size() / 2]; // an odd count
    return 2.0 * median * std::pow(10.0, db / 20.0) / sw;
}

struct OneFrame
{
    std::vector<double> x, sourcePhase, newPhase, refinedHz, pitchRatio, maxHz, tri, zeroGain;
    std::vector<unsigned char> active;
    std::vector<voice::retune::HarmonicFrame> frames;
    std::vector<double> gainDb;
    std::vector<unsigned char> gainSet;
    std::vector<voice::retune::HarmonicGrain> grains;
    std::vector<std::vector<double>> outputs;
    std::atomic<size_t> analysed { 0 };
    voice::retune::FrameContext ctx;

    /** x[n] = sum of amplitude[k - 1] cos(k sourcePhase[n] + 0.4 k^2), plus
        `noise` when given. */
    OneFrame(const std::vector<double>& amplitude, const std::vector<double>& noise, double ratio)
        : x(kCount, 0.0), sourcePhase(sourceTrack()), newPhase(kCount), refinedHz(kFrames, kHz),
          pitchRatio(kFrames, ratio), maxHz(kFrames, 3900.0), tri(2 * kHalf + 1), zeroGain(kFrames, 0.0),
          active(kFrames, 1), frames(kFrames), gainDb(kFrames, 0.0), gainSet(kFrames, 0)
    {
        for (size_t n = 0; n < kCount; ++n)
        {
            newPhase[n] = ratio * sourcePhase[n];
            for (size_t k = 1; k <= amplitude.size(); ++k)
                x[n] += amplitude[k - 1] * std::cos(static_cast<double>(k) * sourcePhase[n] + 0.4 * k * k);
            x[n] += noise.empty() ? 0.0 : noise[n];
        }
        for (size_t m = 0; m < tri.size(); ++m)
            tri[m] = 1.0 - std::abs(static_cast<double>(m) / kHalf - 1.0);
        ctx.sampleRate = kRate;
        ctx.count = kCount;
        ctx.samples = &x;
        ctx.activeMask = &active;
        ctx.refinedHz = &refinedHz;
        ctx.pitchRatio = &pitchRatio;
        ctx.maxHz = &maxHz;
        ctx.sourcePhase = &sourcePhase;
        ctx.newPhase = &newPhase;
        ctx.hop = static_cast<int32_t>(kHalf);
        ctx.tri = &tri;
        ctx.activeFrames = kFrames;
        ctx.analysed = &analysed;
        ctx.frames = &frames;
        ctx.gainDb = &gainDb;
        ctx.gainSet = &gainSet;
        voice::retune::analyseFrame(ctx, kFrame);
        if (frames[kFrame].valid)
        {
            grains.push_back(frames[kFrame].grain);
            outputs.resize(1);
            ctx.grains = &grains;
            ctx.smoothedGainDb = &zeroGain;
            ctx.grainOutputs = &outputs;
            voice::retune::synthesiseGrain(ctx, 0);
        }
    }

    /** The source's harmonics k * multiple for k = 1..highest at sample j,
        under the grain's triangular window. */
    double windowedSource(const std::vector<double>& amplitude, size_t j, int multiple, int highest) const
    {
        double v = 0.0;
        for (int k = 1; k <= highest && static_cast<size_t>(k * multiple) <= amplitude.size(); ++k)
        {
            const double h = static_cast<double>(k * multiple);
            v += amplitude[static_cast<size_t>(k * multiple) - 1] * std::cos(h * sourcePhase[j] + 0.4 * h * h);
        }
        return tri[j + kHalf - kCentre] * v;
    }
};

} // namespace oneframe
} // namespace

// The frame analysis and the grain synthesis through the frame context, on
// one frame of a steady voice whose harmonics are known.
TEST(HarmonicFrame, AnalysesOneFrameAndSynthesisesItsGrain)
{
    using namespace oneframe;
    // Falling harmonics 1..19.
    std::vector<double> falling;
    for (int k = 1; k <= kHarmonics; ++k)
        falling.push_back(0.5 / k);
    double even = 0.0, every = 0.0;
    for (size_t k = 1; k <= falling.size(); ++k)
    {
        every += falling[k - 1] * falling[k - 1];
        even += k % 2 == 0 && k <= 18 ? falling[k - 1] * falling[k - 1] : 0.0;
    }
    // Over noise the fit leaves whole: the even harmonics stand 7 dB over the
    // noise around them, the odd ones 5 dB, but harmonic 3 a hair over 6 dB
    // and harmonic 5 a hair under it (where the median itself must be
    // found), and the first 20 dB under the noise.
    const auto noise = noiseOutsideTheModel(0.1);
    std::vector<double> straddling;
    for (int k = 1; k <= kHarmonics; ++k)
    {
        const double db = k == 1 ? -20.0 : k == 3 ? 6.005 : k == 5 ? 5.995 : k % 2 == 0 ? 7.0 : 5.0;
        straddling.push_back(amplitudeOver(noise, k, db));
    }

    std::vector<int32_t> all, belowCeiling, standing = { 1 };
    for (int k = 1; k <= kHarmonics; ++k)
        all.push_back(k);
    for (int k = 1; 400 * k < 3900; ++k)
        belowCeiling.push_back(k);
    standing.push_back(3);
    for (int k = 2; k <= kHarmonics; k += 2)
        standing.push_back(k);
    std::sort(standing.begin(), standing.end());

    struct Case
    {
        const char* what;
        const std::vector<double>& amplitude;
        const std::vector<double>& noise;
        double ratio;
        std::vector<int32_t> harmonics; // the grain's new harmonics
        int multiple;                   // new harmonic k rebuilds the source's k * multiple
        double gainDb;                  // the level compensation of the frame
    };
    const std::vector<double> none;
    const Case cases[] = {
        // The fitted source comes back whole: every harmonic at its own
        // amplitude and phase, and the same energy (no level change).
        { "ratio 1 rebuilds the fitted source", falling, none, 1.0, all, 1, 0.0 },
        // New harmonic k, at twice the frequency, is the source's harmonic
        // 2k: its amplitude, and its phase along the doubled phase track; the
        // harmonics at or above the ceiling go, and the energy lost with the
        // odd ones is made up, within 3 dB.
        { "an octave up takes harmonic 2k for k", falling, none, 2.0, belowCeiling, 2,
          std::clamp(10.0 * std::log10(every / even), -3.0, 3.0) },
        // Harmonics over 6 dB out of the noise stay, the others go (their
        // energy goes too), but harmonic 1 stays however weak.
        { "the 6 dB noise line, harmonic 1 kept", straddling, noise, 1.0, standing, 0, 0.0 },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.what);
        const OneFrame f(tc.amplitude, tc.noise, tc.ratio);
        const auto& record = f.frames[kFrame];
        ASSERT_TRUE(record.valid);
        const auto& grain = record.grain;
        EXPECT_EQ(grain.frame, 5);
        EXPECT_EQ(grain.centre, 2205);
        EXPECT_EQ(grain.start, 2205 - 441);
        EXPECT_EQ(grain.end, 2205 + 442);
        EXPECT_EQ(grain.harmonics, tc.harmonics);
        // A dropped harmonic leaves the source part and the level alike; a
        // kept one, at ratio 1, comes back at its own amplitude.
        std::vector<double> kept(tc.amplitude.size(), 0.0);
        for (const int32_t k : grain.harmonics)
            kept[static_cast<size_t>(k - 1)] = tc.amplitude[static_cast<size_t>(k - 1)];
        const int multiple = tc.multiple == 0 ? 1 : tc.multiple;
        const auto& source = tc.multiple == 0 ? kept : tc.amplitude;
        EXPECT_EQ(f.gainSet[kFrame], 1);
        EXPECT_NEAR(f.gainDb[kFrame], tc.gainDb, 1e-9);
        for (size_t e = 0; e < grain.harmonics.size(); ++e)
            EXPECT_NEAR(grain.amplitudes[e], source[static_cast<size_t>(grain.harmonics[e] * multiple) - 1],
                        1e-9)
                << "harmonic " << grain.harmonics[e];
        // The source part holds every fitted harmonic that stayed; the grain
        // those below the ceiling, at the new pitch.
        ASSERT_EQ(record.sourcePart.size(), kWindow);
        ASSERT_EQ(f.outputs.size(), 1u);
        ASSERT_EQ(f.outputs[0].size(), kWindow);
        for (size_t m = 0; m < kWindow; ++m)
        {
            const size_t j = kCentre - kHalf + m;
            ASSERT_NEAR(record.sourcePart[m], f.windowedSource(source, j, 1, kHarmonics), 1e-9) << m;
            ASSERT_NEAR(f.outputs[0][m],
                        f.windowedSource(source, j, multiple, grain.harmonics.empty() ? 0 : grain.harmonics.back()), 1e-9)
                << m;
        }
    }
}
