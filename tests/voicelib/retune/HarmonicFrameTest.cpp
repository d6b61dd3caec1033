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

// One frame of a steady voice run through the frame context as the segment
// renderer sets it up: frame 5 of 11, the fit's window of four periods
// around its centre, the grain's of one 10 ms hop each side, the new phase
// track the source track times a constant ratio, and no level smoothing.
constexpr size_t kFrames = 11, kFrame = 5;

struct Voice
{
    double rate, hz, ceiling; ///< sample rate; the voice's pitch and harmonic ceiling, Hz
    size_t count, centre;     ///< samples in the segment; the frame's centre sample
    size_t half;              ///< two periods: the fit's window is 2 half + 1 samples
    size_t hop;               ///< the grain hop H, 10 ms
    size_t noiseFft;          ///< the noise test's transform: a power of two of four windows or more
    int harmonics;            ///< below the ceiling
    size_t window() const { return 2 * half + 1; }
};
// The fit's window from sample 1764 to 2646, the grain's too; 19 harmonics.
constexpr Voice kLow { 44100.0, 200.0, 3900.0, 4410, 2205, 441, 441, 4096, 19 };
// The fit's window of 193 samples, its noise measured in 1024 bins; the
// grain's of 961; 10 harmonics under the ceiling.
constexpr Voice kHigh { 48000.0, 1000.0, 10500.0, 4800, 2400, 96, 480, 1024, 10 };

std::vector<double> sourceTrack(const Voice& v)
{
    std::vector<double> phase(v.count);
    for (size_t n = 0; n < v.count; ++n)
        phase[n] = 2.0 * std::numbers::pi * v.hz * static_cast<double>(n + 1) / v.rate;
    return phase;
}

/** The fit's Hann window over the frame's four periods. */
std::vector<double> hann(const Voice& v)
{
    std::vector<double> w(v.window());
    for (size_t m = 0; m < w.size(); ++m)
        w[m] =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(w.size() - 1));
    return w;
}

/** White noise in the frame's window (zero elsewhere) with its own fit taken
    out, so that the frame's fit of harmonics plus this noise finds the
    harmonics exactly and leaves the noise as its residual. */
std::vector<double> noiseOutsideTheModel(const Voice& v, double halfWidth)
{
    const auto phase = sourceTrack(v);
    const auto w = hann(v);
    const size_t n = v.window(), first = v.centre - v.half;
    std::vector<double> raw(n), phi(n), w2(n);
    std::mt19937_64 random(7);
    for (size_t m = 0; m < n; ++m)
    {
        raw[m] = halfWidth * (2.0 * static_cast<double>(random() >> 11) * 0x1p-53 - 1.0);
        phi[m] = phase[first + m] - phase[v.centre];
        w2[m] = w[m] * w[m];
    }
    std::vector<double> coef;
    EXPECT_TRUE(voice::retune::harmonicFit(raw.data(), phi.data(), w2.data(), static_cast<int>(n),
                                           static_cast<unsigned>(v.harmonics), coef, nullptr));
    std::vector<double> noise(v.count, 0.0);
    const auto kf = static_cast<size_t>(v.harmonics);
    for (size_t m = 0; m < n; ++m)
    {
        double fitted = 0.0;
        for (size_t k = 1; k <= kf; ++k)
            fitted += coef[k - 1] * std::cos(static_cast<double>(k) * phi[m]) +
                      coef[kf + k - 1] * std::sin(static_cast<double>(k) * phi[m]);
        noise[first + m] = raw[m] - fitted;
    }
    return noise;
}

/** The amplitude at which harmonic k of a frame over `noise` stands `db` over
    the noise: the median magnitude of the windowed noise's spectrum in the
    voice's noise bins within half a harmonic spacing of the harmonic,
    against the harmonic's windowed amplitude (sum of the window times half
    its amplitude), each bin summed plainly. */
double amplitudeOver(const Voice& v, const std::vector<double>& noise, int k, double db)
{
    const auto w = hann(v);
    double sw = 0.0;
    for (const double x : w)
        sw += x;
    const double binHz = v.rate / static_cast<double>(v.noiseFft);
    const auto centreBin = static_cast<int>(std::lround(v.hz * k / binHz));
    const int half = static_cast<int>(std::trunc(0.5 * v.hz / binHz));
    std::vector<double> magnitudes;
    for (int b = centreBin - half; b <= centreBin + half; ++b)
    {
        std::complex<double> sum = 0.0;
        for (size_t m = 0; m < w.size(); ++m)
            sum +=
                noise[v.centre - v.half + m] * w[m] *
                std::polar(1.0, -2.0 * std::numbers::pi * b * static_cast<double>(m) / static_cast<double>(v.noiseFft));
        magnitudes.push_back(std::abs(sum));
    }
    std::sort(magnitudes.begin(), magnitudes.end());
    const double median = magnitudes[magnitudes.size() / 2]; // an odd count
    return 2.0 * median * std::pow(10.0, db / 20.0) / sw;
}

struct OneFrame
{
    const Voice& v;
    std::vector<double> x, sourcePhase, newPhase, refinedHz, pitchRatio, maxHz, formantShift, tri, zeroGain;
    std::vector<unsigned char> active;
    std::vector<voice::retune::HarmonicFrame> frames;
    std::vector<double> gainDb;
    std::vector<unsigned char> gainSet;
    std::vector<voice::retune::HarmonicGrain> grains;
    std::vector<std::vector<double>> outputs;
    std::atomic<size_t> analysed { 0 };
    voice::retune::FrameContext ctx;

    /** x[n] = sum of amplitude[k - 1] cos(k sourcePhase[n] + 0.4 k^2), plus
        `noise` when given; `shift` semitones of formant shift on every frame
        (0: none given), and `curve` when not null. */
    OneFrame(const Voice& given, const std::vector<double>& amplitude, const std::vector<double>& noise, double ratio,
             double shift, const voice::retune::FormantCurve* curve)
        : v(given), x(v.count, 0.0), sourcePhase(sourceTrack(v)), newPhase(v.count), refinedHz(kFrames, v.hz),
          pitchRatio(kFrames, ratio), maxHz(kFrames, v.ceiling), formantShift(kFrames, shift), tri(2 * v.hop + 1),
          zeroGain(kFrames, 0.0), active(kFrames, 1), frames(kFrames), gainDb(kFrames, 0.0), gainSet(kFrames, 0)
    {
        for (size_t n = 0; n < v.count; ++n)
        {
            newPhase[n] = ratio * sourcePhase[n];
            for (size_t k = 1; k <= amplitude.size(); ++k)
                x[n] += amplitude[k - 1] * std::cos(static_cast<double>(k) * sourcePhase[n] + 0.4 * k * k);
            x[n] += noise.empty() ? 0.0 : noise[n];
        }
        for (size_t m = 0; m < tri.size(); ++m)
            tri[m] = 1.0 - std::abs(static_cast<double>(m) / static_cast<double>(v.hop) - 1.0);
        ctx.sampleRate = v.rate;
        ctx.count = v.count;
        ctx.samples = &x;
        ctx.activeMask = &active;
        ctx.refinedHz = &refinedHz;
        ctx.pitchRatio = &pitchRatio;
        ctx.maxHz = &maxHz;
        ctx.formantShift = shift != 0.0 ? &formantShift : nullptr;
        ctx.sourcePhase = &sourcePhase;
        ctx.newPhase = &newPhase;
        ctx.hop = static_cast<int32_t>(v.hop);
        ctx.tri = &tri;
        ctx.curve = curve;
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

    /** The source's harmonics `source[e]` at `amplitude[e]` (with their phases
        0.4 source[e]^2) at sample j, under the grain's triangular window. */
    double windowed(const std::vector<int32_t>& source, const std::vector<double>& amplitude, size_t j) const
    {
        double sum = 0.0;
        for (size_t e = 0; e < source.size(); ++e)
        {
            const double h = source[e];
            sum += amplitude[e] * std::cos(h * sourcePhase[j] + 0.4 * h * h);
        }
        return tri[j + v.hop - v.centre] * sum;
    }

    /** New harmonics `harmonics[e]` at `amplitude[e]`, each in the phase of the
        source harmonic `source[e]` it rebuilds, along the new phase track at
        sample j, under the grain's triangular window. */
    double rebuilt(const std::vector<int32_t>& harmonics, const std::vector<int32_t>& source,
                   const std::vector<double>& amplitude, size_t j) const
    {
        double sum = 0.0;
        for (size_t e = 0; e < harmonics.size(); ++e)
        {
            const double w = source[e];
            sum += amplitude[e] * std::cos(harmonics[e] * newPhase[j] + 0.4 * w * w);
        }
        return tri[j + v.hop - v.centre] * sum;
    }
};

/** A-weighting of IEC 61672 squared, 1 at 1 kHz: the loudness weight of a
    harmonic's power. */
double loudnessWeight(double f)
{
    const double f2 = f * f;
    const double ra =
        148693636.0 * f2 * f2 /
        ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 148693636.0));
    return ra * ra * std::pow(10.0, 0.2);
}

} // namespace oneframe
} // namespace

// The frame analysis and the grain synthesis through the frame context, on
// one frame of a steady voice whose harmonics are known.
TEST(HarmonicFrame, AnalysesOneFrameAndSynthesisesItsGrain)
{
    using namespace oneframe;
    // Falling harmonics 1..19.
    std::vector<double> falling;
    for (int k = 1; k <= kLow.harmonics; ++k)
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
    const auto noise = noiseOutsideTheModel(kLow, 0.1);
    std::vector<double> straddling;
    for (int k = 1; k <= kLow.harmonics; ++k)
    {
        const double db = k == 1 ? -20.0 : k == 3 ? 6.005 : k == 5 ? 5.995 : k % 2 == 0 ? 7.0 : 5.0;
        straddling.push_back(amplitudeOver(kLow, noise, k, db));
    }
    // At 1000 Hz every harmonic but the first lies a hair off the line, over
    // it for the even ones, as the noise reads in 1024 bins (four windows of
    // 193 samples); in fewer bins some would fall on the other side.
    const auto highNoise = noiseOutsideTheModel(kHigh, 0.1);
    std::vector<double> highStraddling;
    for (int k = 1; k <= kHigh.harmonics; ++k)
        highStraddling.push_back(amplitudeOver(kHigh, highNoise, k, k == 1 ? -20.0 : k % 2 == 0 ? 6.005 : 5.995));

    std::vector<int32_t> all, belowCeiling, standing = { 1 }, highStanding = { 1 };
    for (int k = 1; k <= kLow.harmonics; ++k)
        all.push_back(k);
    for (int k = 1; 400 * k < 3900; ++k)
        belowCeiling.push_back(k);
    standing.push_back(3);
    for (int k = 2; k <= kLow.harmonics; k += 2)
        standing.push_back(k);
    std::sort(standing.begin(), standing.end());
    for (int k = 2; k <= kHigh.harmonics; k += 2)
        highStanding.push_back(k);
    // The source's amplitudes of the harmonics k * multiple.
    auto sourceOf = [](const std::vector<double>& amplitude, const std::vector<int32_t>& harmonics, int multiple) {
        std::vector<double> a;
        for (const int32_t k : harmonics)
            a.push_back(amplitude[static_cast<size_t>(k * multiple) - 1]);
        return a;
    };

    const auto curve = twoClassCurve();
    // The linear interpolation of the points' log amplitudes at f, holding the ends.
    auto between = [](const std::vector<double>& hz, const std::vector<double>& level, double f) {
        if (f <= hz.front())
            return level.front();
        if (f >= hz.back())
            return level.back();
        const auto above = static_cast<size_t>(std::upper_bound(hz.begin(), hz.end(), f) - hz.begin());
        const double t = (f - hz[above - 1]) / (hz[above] - hz[above - 1]);
        return level[above - 1] + t * (level[above] - level[above - 1]);
    };
    struct Moved
    {
        std::vector<int32_t> harmonics;
        std::vector<double> amplitudes;
        double gainDb;
        double loudnessDb; // the loudness term before its 9 dB clamp
    };
    // The new harmonics of the 200 Hz voice, every source harmonic standing,
    // moved by `ratio` with `semitones` of formant shift (blend h =
    // min(2 |s|, 1)), under `applied` (class 0: its centroids tie) or no
    // formant curve. New harmonic k rebuilds source harmonic W = the nearest
    // to ratio * k; it reads the source's envelope at its own frequency U /
    // 2^(s / 12), by the local line fit with W's own deviation from it
    // (faded by the distance between U and W's frequency), weighted 1 - h,
    // and by the straight line between the harmonics, weighted h. The level
    // holds the harmonic energy (of the unshifted frame) within 3 dB and the
    // A-weighted loudness of a shifted frame within 9 dB.
    auto moved = [&](const std::vector<double>& amplitude, double ratio, double semitones,
                     const voice::retune::FormantCurve* applied) {
        std::vector<double> hz, level;
        double every = 0.0;
        for (int k = 1; k <= kLow.harmonics; ++k)
        {
            hz.push_back(200.0 * k);
            level.push_back(std::log(amplitude[static_cast<size_t>(k - 1)]));
            every += amplitude[static_cast<size_t>(k - 1)] * amplitude[static_cast<size_t>(k - 1)];
        }
        const double fs = std::pow(2.0, semitones / 12.0), h = std::min(2.0 * std::abs(semitones), 1.0);
        const double sourceNote = 12.0 * std::log2(200.0 / 440.0) + 69.0;
        const double targetNote = sourceNote + 12.0 * std::log2(ratio);
        using voice::retune::envelopeAt;
        Moved out;
        double energy = 0.0, unshifted = 0.0, unshiftedLoudness = 0.0, loudness = 0.0;
        for (int k = 1; k <= kLow.harmonics; ++k)
        {
            const double f = 200.0 * ratio * k;
            if (!(f < kLow.ceiling))
                continue;
            const int w = std::min(kLow.harmonics, static_cast<int>(std::nearbyint(ratio * k)));
            const double fw = 200.0 * w;
            const double corr =
                applied != nullptr
                    ? (1.0 - h) * voice::retune::formantCorrection(*applied, 0, f, sourceNote, targetNote) / kDbPerNeper
                    : 0.0;
            const double detail = std::exp(-std::abs(f - fw) / 200.0) *
                                  (level[static_cast<size_t>(w - 1)] - envelopeAt(hz, level, fw, 80.0));
            const double a = std::exp(h == 0.0 ? corr + envelopeAt(hz, level, f, 80.0) + detail
                                               : corr + (1.0 - h) * (envelopeAt(hz, level, f / fs, 80.0) + detail) +
                                                     h * between(hz, level, f / fs));
            const double a0 = std::exp(corr + envelopeAt(hz, level, f, 80.0) + detail);
            out.harmonics.push_back(k);
            out.amplitudes.push_back(a);
            energy += a * a;
            unshifted += a0 * a0;
            unshiftedLoudness += loudnessWeight(f) * a0 * a0;
            loudness += loudnessWeight(f) * a * a;
        }
        out.loudnessDb = 10.0 * std::log10(unshiftedLoudness / loudness);
        out.gainDb = h == 0.0 ? std::clamp(10.0 * std::log10(every / energy), -3.0, 3.0)
                              : std::clamp(10.0 * std::log10(every / unshifted), -3.0, 3.0) +
                                    std::clamp(out.loudnessDb, -9.0, 9.0);
        return out;
    };
    auto formantShifted = [&](double semitones) { return moved(falling, 2.0, semitones, &curve); };
    const auto quarter = formantShifted(0.25), half = formantShifted(0.5);
    // Harmonics louder at the even numbers: each stands off the envelope, and
    // a new harmonic between two source ones keeps its detail faded.
    std::vector<double> uneven;
    for (int k = 1; k <= kLow.harmonics; ++k)
        uneven.push_back((k % 2 == 0 ? 0.5 : 0.2) / k);
    const auto fifth = moved(uneven, 1.5, 0.0, nullptr);
    // A curve applies from 4.75 semitones of move.
    const double over = std::pow(2.0, 4.76 / 12.0), under = std::pow(2.0, 4.74 / 12.0);
    const auto overGate = moved(falling, over, 0.0, &curve), underGate = moved(falling, under, 0.0, nullptr);
    // Two octaves of formant shift, either way (down on a steeper voice): the
    // loudness would move by more than 9 dB.
    std::vector<double> steep;
    for (int k = 1; k <= kLow.harmonics; ++k)
        steep.push_back(0.5 / (k * k));
    const auto twoUp = moved(falling, 2.0, 24.0, nullptr), twoDown = moved(steep, 2.0, -24.0, nullptr);
    EXPECT_LT(twoUp.loudnessDb, -9.5);
    EXPECT_GT(twoDown.loudnessDb, 9.5);

    struct Case
    {
        const char* what;
        const Voice& at;
        const std::vector<double>& amplitude;
        const std::vector<double>& noise;
        double ratio, formantShift;
        const voice::retune::FormantCurve* curve;
        std::vector<int32_t> harmonics; // the grain's new harmonics
        bool dropped;                   // harmonics fell under the noise: ratio 1 over those that stayed
        std::vector<double> amplitudes; // of the new harmonics
        double gainDb;                  // the level compensation of the frame
    };
    const std::vector<double> none;
    const Case cases[] = {
        // The fitted source comes back whole: every harmonic at its own
        // amplitude and phase, and the same energy (no level change).
        { "ratio 1 rebuilds the fitted source", kLow, falling, none, 1.0, 0.0, nullptr, all, false,
          sourceOf(falling, all, 1), 0.0 },
        // New harmonic k, at twice the frequency, is the source's harmonic
        // 2k: its amplitude, and its phase along the doubled phase track; the
        // harmonics at or above the ceiling go, and the energy lost with the
        // odd ones is made up, within 3 dB.
        { "an octave up takes harmonic 2k for k", kLow, falling, none, 2.0, 0.0, nullptr, belowCeiling, false,
          sourceOf(falling, belowCeiling, 2), std::clamp(10.0 * std::log10(every / even), -3.0, 3.0) },
        // Harmonics over 6 dB out of the noise stay, the others go (their
        // energy goes too), but harmonic 1 stays however weak.
        { "the 6 dB noise line, harmonic 1 kept", kLow, straddling, noise, 1.0, 0.0, nullptr, standing, true,
          sourceOf(straddling, standing, 1), 0.0 },
        { "the 6 dB noise line at 1000 Hz and 48 kHz", kHigh, highStraddling, highNoise, 1.0, 0.0, nullptr,
          highStanding, true, sourceOf(highStraddling, highStanding, 1), 0.0 },
        { "a quarter semitone of formant shift: h = 0.5, half the curve", kLow, falling, none, 2.0, 0.25, &curve,
          belowCeiling, false, quarter.amplitudes, quarter.gainDb },
        { "half a semitone of formant shift: h = 1, no curve", kLow, falling, none, 2.0, 0.5, &curve, belowCeiling,
          false, half.amplitudes, half.gainDb },
        { "a fifth up: the detail of harmonics between the source's fades", kLow, uneven, none, 1.5, 0.0, nullptr,
          fifth.harmonics, false, fifth.amplitudes, fifth.gainDb },
        { "a move of 4.76 semitones takes the formant curve", kLow, falling, none, over, 0.0, &curve,
          overGate.harmonics, false, overGate.amplitudes, overGate.gainDb },
        { "a move of 4.74 semitones does not", kLow, falling, none, under, 0.0, &curve, underGate.harmonics, false,
          underGate.amplitudes, underGate.gainDb },
        { "two octaves of formant shift up: loudness held within 9 dB", kLow, falling, none, 2.0, 24.0, nullptr,
          twoUp.harmonics, false, twoUp.amplitudes, twoUp.gainDb },
        { "two octaves of formant shift down: loudness held within 9 dB", kLow, steep, none, 2.0, -24.0, nullptr,
          twoDown.harmonics, false, twoDown.amplitudes, twoDown.gainDb },
    };
    // Each row is checked whole: a failed assertion ends its row only.
    auto check = [&](const Case& tc) {
        const Voice& v = tc.at;
        const OneFrame f(v, tc.amplitude, tc.noise, tc.ratio, tc.formantShift, tc.curve);
        const auto& record = f.frames[kFrame];
        ASSERT_TRUE(record.valid);
        const auto& grain = record.grain;
        EXPECT_EQ(grain.frame, 5);
        EXPECT_EQ(grain.centre, static_cast<int64_t>(v.centre));
        EXPECT_EQ(grain.start, static_cast<int64_t>(v.centre - v.hop));
        EXPECT_EQ(grain.end, static_cast<int64_t>(v.centre + v.hop + 1));
        ASSERT_EQ(grain.harmonics, tc.harmonics);
        EXPECT_EQ(f.gainSet[kFrame], 1);
        EXPECT_NEAR(f.gainDb[kFrame], tc.gainDb, 1e-9);
        for (size_t e = 0; e < grain.harmonics.size(); ++e)
            EXPECT_NEAR(grain.amplitudes[e], tc.amplitudes[e], 1e-9) << "harmonic " << grain.harmonics[e];
        // The source part holds every fitted harmonic that stayed (a dropped
        // one leaves it as it leaves the level); the grain the new harmonics,
        // each in the phase of the source harmonic it rebuilds, at the new
        // pitch.
        const auto& stayed = tc.dropped ? tc.harmonics : all;
        std::vector<int32_t> source;
        for (const int32_t k : grain.harmonics)
            source.push_back(std::min(v.harmonics, static_cast<int>(std::nearbyint(tc.ratio * k))));
        const auto stayedAmplitudes = sourceOf(tc.amplitude, stayed, 1);
        const size_t span = 2 * v.hop + 1;
        ASSERT_EQ(record.sourcePart.size(), span);
        ASSERT_EQ(f.outputs.size(), 1u);
        ASSERT_EQ(f.outputs[0].size(), span);
        double sourceOff = 0.0, grainOff = 0.0;
        for (size_t m = 0; m < span; ++m)
        {
            const size_t j = v.centre - v.hop + m;
            sourceOff = std::max(sourceOff, std::abs(record.sourcePart[m] - f.windowed(stayed, stayedAmplitudes, j)));
            grainOff =
                std::max(grainOff, std::abs(f.outputs[0][m] - f.rebuilt(grain.harmonics, source, tc.amplitudes, j)));
        }
        EXPECT_LT(sourceOff, 1e-9);
        EXPECT_LT(grainOff, 1e-9);
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.what);
        check(tc);
    }
}

// How many harmonics a frame fits and rebuilds: those under its ceiling,
// counted at 60 Hz for any lower pitch, at most 240, and none at all (no
// analysis) when even the first lies over the ceiling. The voice has
// harmonics up to half the sample rate, so every count shows.
TEST(HarmonicFrame, CountsTheHarmonicsUnderTheCeiling)
{
    using namespace oneframe;
    struct Case
    {
        const char* what;
        double hz, ceiling;
        int harmonics; // -1: no analysis
    };
    const Case cases[] = {
        { "60 Hz under 6030 Hz: 100", 60.0, 6030.0, 100 },
        { "59 Hz counts as 60 Hz: 100, not 102", 59.0, 6030.0, 100 },
        { "60 Hz under 14430 Hz: all 240 fitted", 60.0, 14430.0, 240 },
        { "60 Hz under 14490 Hz: 240 of 241 fitted", 60.0, 14490.0, 240 },
        { "200 Hz under 201 Hz: one", 200.0, 201.0, 1 },
        { "200 Hz under 199 Hz: none, no analysis", 200.0, 199.0, -1 },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.what);
        const auto half = static_cast<size_t>(std::trunc(2.0 * 44100.0 / tc.hz));
        const Voice v { 44100.0, tc.hz, tc.ceiling, 4410, 2205, half, 441, 0, 0 };
        std::vector<double> amplitude;
        for (int k = 1; tc.hz * k < 22050.0; ++k)
            amplitude.push_back(0.5 / k);
        const OneFrame f(v, amplitude, {}, 1.0, 0.0, nullptr);
        const auto& record = f.frames[kFrame];
        EXPECT_EQ(record.valid, tc.harmonics >= 0);
        EXPECT_EQ(f.gainSet[kFrame], tc.harmonics > 0 ? 1 : 0);
        std::vector<int32_t> expected;
        for (int k = 1; k <= tc.harmonics; ++k)
            expected.push_back(k);
        EXPECT_EQ(record.grain.harmonics, expected);
    }
}
