/*
 * Analyses one voiced frame into harmonics and rebuilds it at a new pitch as a windowed grain.
 * analyseFrame fits harmonics to the samples, rejects those lost in noise, stores the fitted
 * source part, and derives each new harmonic's amplitude and phase from the survivors through
 * envelopeAt, formantClass and formantCorrection. It also writes a gain per frame; synthesiseGrain
 * later reads the smoothed gains, so these must be ready before it runs. Frames communicate
 * through the arrays in FrameContext: each call writes the entries of its own index, apart from
 * the shared progress count.
 */
#include "voicelib/retune/HarmonicFrame.h"

#include "voicelib/notes/Units.h"
#include "voicelib/retune/Fft.h"
#include "voicelib/retune/HarmonicKernels.h"
#include "voicelib/retune/PitchScale.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace voice::retune
{
namespace
{

constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDbPerNeper = 8.685889638;
// Upper limit on the harmonics fitted per frame, however low the pitch is.
constexpr int kMaxFitHarmonics = 240;

int64_t nearest(double x)
{
    return static_cast<int64_t>(std::llround(x));
}

/** Linear interpolation of the points' log amplitudes at f, holding the ends. */
double lerpPoints(const std::vector<double>& hz, const std::vector<double>& logAmp, double f)
{
    const size_t n = std::min(hz.size(), logAmp.size());
    if (n == 0)
        return 0.0;
    if (f <= hz[0])
        return logAmp[0];
    if (f >= hz[n - 1])
        return logAmp[n - 1];
    const size_t above =
        static_cast<size_t>(std::upper_bound(hz.begin(), hz.begin() + static_cast<std::ptrdiff_t>(n), f) - hz.begin());
    const size_t below = above - 1;
    const double span = hz[above] - hz[below];
    const double t = span > 0.0 ? (f - hz[below]) / span : 0.0;
    return logAmp[below] + t * (logAmp[above] - logAmp[below]);
}

/** A-weighting of IEC 61672, squared and normalised to 0 dB at 1 kHz. */
double loudnessWeight(double f)
{
    const double f2 = f * f;
    const double ra =
        148693636.0 * f2 * f2 /
        ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 148693636.0));
    // The curve itself is about -2 dB at 1 kHz; the factor 10^0.2 adds 2 dB in power to bring it
    // to 0.
    return ra * ra * std::pow(10.0, 0.2);
}

/** The median of the magnitudes whose squares `power` holds (the mean of the
    two middle ones for an even count). The square root is monotonic, so the
    middle elements are found among the squares and only they are rooted. */
double medianMagnitude(std::vector<double>& power)
{
    const size_t n = power.size();
    const size_t mid = n / 2;
    // Reorders the caller's vector, so analyseFrame passes a copy of the bins. The vector must not
    // be empty.
    std::nth_element(power.begin(), power.begin() + static_cast<std::ptrdiff_t>(mid), power.end());
    const double upper = std::sqrt(power[mid]);
    if (n % 2 == 1)
        return upper;
    // After the partial sort everything before mid is no larger than power[mid], so the largest of
    // that part is the lower middle element.
    const double lower = std::sqrt(*std::max_element(power.begin(), power.begin() + static_cast<std::ptrdiff_t>(mid)));
    return 0.5 * (lower + upper);
}

/** Whether a harmonic of windowed amplitude `level` stands 6 dB above the
    median magnitude of the n bins whose squares `power` holds, where the
    bins settle it by a clear margin: 1 when at least the upper middle bin
    lies 0.1 % below the level less 6 dB, -1 when at least the lower middle
    bin lies 0.1 % above it, 0 when it is close and the median itself must
    be found. Counting against a bound costs a pass over the bins; the
    median's partial sort costs several, for the same answer. */
int clearOfMedian(const double* power, size_t n, double level)
{
    // 10^0.3 is about 1.995, which is 6 dB in amplitude. Very small bounds go to the exact path,
    // where the 1e-12 floor is taken into account.
    const double bound = level / std::pow(10.0, 0.3);
    if (!(bound > 1e-6))
        return 0;
    // Squared because the bins hold squares; this spares a root per bin.
    const double below = (bound / 1.001) * (bound / 1.001), above = (bound * 1.001) * (bound * 1.001);
    const size_t mid = n / 2;
    const size_t lower = n % 2 == 1 ? mid : mid - 1;
    size_t under = 0, over = 0;
    for (size_t i = 0; i < n; ++i)
    {
        under += power[i] < below ? 1 : 0;
        over += power[i] > above ? 1 : 0;
    }
    // With n = 6 the middle bins are ranks 2 and 3. Four bins under the bound put rank 3 below it,
    // and four over it put rank 2 above it.
    if (under >= mid + 1)
        return 1;
    if (over >= n - lower)
        return -1;
    return 0;
}

/** |X[k]|^2 for k = 0..M/2 of the M-point transform of the real x[0..n)
    (zero above n): the even and odd samples go in as one complex sequence
    of M/2 points, whose transform splits into the two halves' spectra. */
void realPowers(const double* x, size_t n, size_t M, std::vector<double>& power)
{
    // Per-thread buffers: the transform is large enough that fresh memory
    // for every frame would cost page faults; the post-transform twiddles
    // e^(-2 pi i k / M), k = 0..M/2, are kept for the last size.
    struct Scratch
    {
        std::vector<std::complex<double>> in, z;
        std::vector<double> angle, c, s;
        size_t twiddleSize = 0;
    };
    // One set of buffers per thread, so concurrent frames do not share them and the twiddles need
    // rebuilding only when M changes.
    thread_local Scratch scratch;
    const size_t h = M / 2;
    auto& in = scratch.in;
    in.resize((n + 1) / 2);
    // Sample pairs become real and imaginary parts; an odd n gets a zero as its last partner.
    for (size_t m = 0; 2 * m < n; ++m)
        in[m] = { x[2 * m], 2 * m + 1 < n ? x[2 * m + 1] : 0.0 };
    auto& z = scratch.z;
    z.resize(h);
    fftOfPadded(in.data(), std::min(in.size(), h), z);
    if (scratch.twiddleSize != M)
    {
        scratch.angle.resize(h + 1);
        scratch.c.resize(h + 1);
        scratch.s.resize(h + 1);
        for (size_t k = 0; k <= h; ++k)
            scratch.angle[k] = -2.0 * kPi * static_cast<double>(k) / static_cast<double>(M);
        sinCosTable(scratch.angle.data(), h + 1, scratch.c.data(), scratch.s.data());
        scratch.twiddleSize = M;
    }
    const double* c = scratch.c.data();
    const double* s = scratch.s.data();
    power.resize(h + 1);
    // Separates the even and odd spectra using bin k and its mirror h - k, then adds the odd one
    // turned by the twiddle for k.
    auto bin = [&](size_t k, std::complex<double> a, std::complex<double> zb) {
        const std::complex<double> b = std::conj(zb);
        // even part (a + b) / 2, odd part (a - b) / 2i
        const double er = 0.5 * (a.real() + b.real()), ei = 0.5 * (a.imag() + b.imag());
        const double or_ = 0.5 * (a.imag() - b.imag()), oi = -0.5 * (a.real() - b.real());
        const double xr = er + (c[k] * or_ - s[k] * oi);
        const double xi = ei + (c[k] * oi + s[k] * or_);
        power[k] = xr * xr + xi * xi;
    };
    // The half-size transform repeats after h points, so bins 0 and h both come from z[0] and
    // differ only in their twiddle.
    bin(0, z[0], z[0]);
    for (size_t k = 1; k < h; ++k)
        bin(k, z[k], z[h - k]);
    bin(h, z[0], z[0]);
}

} // namespace

// Fits a straight line to the log amplitudes near f with Gaussian weights and returns its value
// there. pointHz must ascend, because the neighbourhood is found by binary search.
double envelopeAt(const std::vector<double>& pointHz, const std::vector<double>& pointLogAmp, double f,
                  double bandwidth)
{
    const size_t n = std::min(pointHz.size(), pointLogAmp.size());
    if (n == 0)
        return 0.0;
    // The fit is made inside the range of the points; a frequency above them gets its fall-off at
    // the end instead of an extrapolated line.
    const double e = std::clamp(f, pointHz[0], pointHz[n - 1]);

    double s0 = 0.0, s1 = 0.0, s2 = 0.0, sy = 0.0, sly = 0.0;
    double lowest = 0.0, highest = 0.0;
    bool seen = false, strong = false;
    const double reach = 3.0 * bandwidth;
    const auto first = std::lower_bound(pointHz.begin(), pointHz.begin() + static_cast<std::ptrdiff_t>(n), e - reach);
    for (auto it = first; it != pointHz.begin() + static_cast<std::ptrdiff_t>(n) && *it <= e + reach; ++it)
    {
        const size_t p = static_cast<size_t>(it - pointHz.begin());
        // Distances are measured from e, so the line's value at e is simply its intercept.
        const double l = pointHz[p] - e;
        const double w = std::exp(-0.5 * l * l / (bandwidth * bandwidth));
        const double y = pointLogAmp[p];
        seen = true;
        s0 += w;
        s1 += w * l;
        s2 += w * l * l;
        sy += w * y;
        sly += w * l * y;
        if (w > 0.001)
        {
            lowest = strong ? std::min(lowest, y) : y;
            highest = strong ? std::max(highest, y) : y;
            strong = true;
        }
    }

    // Removed harmonics can leave a hole wider than three bandwidths on both sides; plain
    // interpolation bridges it.
    if (!seen || s0 <= 0.0)
        return lerpPoints(pointHz, pointLogAmp, e);
    const double d = s2 * s0 - s1 * s1;
    // The intercept needs points at different distances. With a single point the determinant
    // vanishes, and the weighted mean is used instead.
    double value = (s2 > 0.0 && d > 1e-9 * s0 * s2) ? (sy * s2 - sly * s1) / d : sy / s0;
    // Near an edge or on uneven points the line can overshoot; the result is held between the
    // lowest and highest level that took part.
    if (strong)
        value = std::clamp(value, lowest, highest);
    // Above the last point the level falls by 12 dB per octave, expressed in natural-log units.
    if (f > pointHz[n - 1])
        value += std::log2(f / pointHz[n - 1]) * (-12.0 / kDbPerNeper);
    return value;
}

int formantClass(const FormantCurve& curve, const std::vector<double>& pointHz, const std::vector<double>& pointLogAmp)
{
    if (curve.centroids.empty() || pointHz.empty())
        return -1;
    std::vector<double> envelope;
    std::vector<unsigned char> valid;
    // Uses the same two steps as the learning in formantCurve, so the shape is comparable with the
    // centroids. analyseFrame always keeps harmonic 1, so its first point is the fundamental and
    // serves as f0.
    harmonicEnvelope(pointHz, pointLogAmp, curve, envelope, valid, pointHz[0]);
    const auto shape = envelopeShape(envelope);
    int best = -1;
    double bestDistance = 1e300;
    for (size_t c = 0; c < curve.centroids.size(); ++c)
    {
        double d = 0.0;
        for (size_t k = 0; k < shape.size() && k < curve.centroids[c].size(); ++k)
            d += (shape[k] - curve.centroids[c][k]) * (shape[k] - curve.centroids[c][k]);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = static_cast<int>(c);
        }
    }
    return best;
}

double formantCorrection(const FormantCurve& curve, int cls, double f, double sourceNote, double targetNote)
{
    if (cls < 0 || static_cast<size_t>(cls) >= curve.slopes.size() || curve.bandHz.empty())
        return 0.0;
    const auto c = static_cast<size_t>(cls);
    const double lo = c < curve.lowNote.size() ? curve.lowNote[c] : 0.0;
    const double hi = c < curve.highNote.size() ? curve.highNote[c] : 0.0;
    // Both notes are held inside the range the class was measured in, so the slope is not
    // extrapolated. A class without measurements has lo = hi = 0, which makes the difference, and
    // so the correction, zero.
    auto clampNote = [&](double note) { return note < lo ? lo : (note > hi ? hi : note); };
    const double s = clampNote(sourceNote);
    const double t = clampNote(targetNote);

    const auto& bands = curve.bandHz;
    const auto& row = curve.slopes[c];
    const size_t n = std::min(bands.size(), row.size());
    if (n == 0)
        return 0.0;
    double slope;
    if (f <= bands[0])
        slope = row[0];
    else if (f >= bands[n - 1])
        slope = row[n - 1];
    else
    {
        const size_t above = static_cast<size_t>(
            std::upper_bound(bands.begin(), bands.begin() + static_cast<std::ptrdiff_t>(n), f) - bands.begin());
        const size_t below = above - 1;
        slope = row[below] + (f - bands[below]) / (bands[above] - bands[below]) * (row[above] - row[below]);
    }
    // Result in dB. From note 60 to 72, both in range, a slope of 4 dB per octave at strength 0.75
    // gives 12 * 0.75 * 4 / 12 = 3 dB.
    return (t - s) * curve.strength * slope / 12.0;
}

// Leaves the record's valid flag untouched on each early return and sets it at the very end, once
// the source part and the grain are complete.
void analyseFrame(const FrameContext& ctx, size_t i)
{
    const auto& active = *ctx.activeMask;
    if (i >= active.size() || active[i] == 0)
        return;

    // Counted before the other exits, so active frames that turn out unusable still advance the
    // progress. fetch_add returns the old value, hence the + 1.
    const size_t done = ctx.analysed->fetch_add(1) + 1;
    if (ctx.progress != nullptr && !ctx.viaExecutor)
        *ctx.progress =
            ctx.activeFrames > 0 ? static_cast<double>(done) * 0.95 / static_cast<double>(ctx.activeFrames) : 0.0;

    const double sr = ctx.sampleRate;
    const auto count = static_cast<int64_t>(ctx.count);
    const int64_t c = nearest(static_cast<double>(i) * kFrameSeconds * sr);
    const double t = (*ctx.refinedHz)[i];
    if (!(t > 0.0))
        return;
    // Two periods on each side of the centre: 44.1 kHz at 220.5 Hz gives u = 400 and a window of
    // 801 samples. A frame whose window does not fit in the take is skipped.
    const auto u = static_cast<int64_t>(std::trunc(2.0 * sr / t));
    if (c - u < 0 || c + u >= count)
        return;

    const double ceiling = (*ctx.maxHz)[i];
    // Treating pitches below 60 Hz as 60 limits the count: a ceiling of 12000 Hz gives 60
    // harmonics at 200 Hz and 200 at 50 Hz.
    const auto K = static_cast<int32_t>(std::trunc(ceiling / std::max(t, 60.0)));
    if (K < 1)
        return;
    const int Kf = std::min(K, kMaxFitHarmonics);
    const auto N = static_cast<size_t>(2 * u + 1);
    const auto uk = static_cast<size_t>(Kf);

    const auto& x = *ctx.samples;
    const auto& sp = *ctx.sourcePhase;
    const auto& np = *ctx.newPhase;
    const auto first = static_cast<size_t>(c - u);
    const double spc = sp[static_cast<size_t>(c)];

    std::vector<double> w(N), w2(N), phi(N), unused(N);
    for (size_t m = 0; m < N; ++m)
        phi[m] = kTwoPi * static_cast<double>(m) / static_cast<double>(N - 1);
    sinCosTable(phi.data(), N, w.data(), unused.data());
    double sw = 0.0;
    for (size_t m = 0; m < N; ++m)
    {
        w[m] = 0.5 - 0.5 * w[m];
        w2[m] = w[m] * w[m];
        sw += w[m];
        // phi has served as the window's angle and now holds the source phase relative to the
        // centre, so the fitted phases apply at sample c.
        phi[m] = sp[first + m] - spc;
    }
    const double* seg = x.data() + first;

    // The fit's own cos and sin of phi serve the residual below.
    const size_t longest = std::max<size_t>(N, static_cast<size_t>(std::max<int64_t>(2 * int64_t { ctx.hop } + 1, 0)));
    std::vector<double> cosPsi(longest), sinPsi(longest), series(longest);
    std::vector<double> coef;
    if (!harmonicFit(seg, phi.data(), w2.data(), static_cast<int>(N), static_cast<unsigned>(Kf), coef, nullptr,
                     cosPsi.data(), sinPsi.data()))
        return;
    std::vector<double> A(uk + 1, 0.0), theta(uk + 1, 0.0);
    for (size_t k = 1; k <= uk; ++k)
    {
        // coef holds Kf cosine terms followed by Kf sine terms. a cos x + b sin x equals A cos(x +
        // theta) with theta = atan2(-b, a); a = 0, b = 1 gives -pi/2, which is the sine.
        const double a = coef[k - 1], b = coef[uk + k - 1];
        A[k] = std::hypot(a, b);
        theta[k] = std::atan2(-b, a);
    }

    // Noise test on the windowed residual of the fit.
    size_t M = 1;
    // Padding to at least four times the window makes the bins finer: N = 801 gives M = 4096.
    while (M < 4 * N)
        M <<= 1;
    harmonicSeries(cosPsi.data(), sinPsi.data(), N, coef.data(), coef.data() + uk, Kf, series.data());
    for (size_t m = 0; m < N; ++m)
        series[m] = (seg[m] - series[m]) * w[m];
    const double binHz = sr / static_cast<double>(M);
    // Half a harmonic spacing on each side, so a harmonic is compared with the residual up to
    // midway to its neighbours, and with at least one bin each way.
    const auto half = std::max<int64_t>(static_cast<int64_t>(std::trunc(0.5 * t / binHz)), 1);
    const auto bins = static_cast<int64_t>(M / 2 + 1);
    std::vector<double> power;
    realPowers(series.data(), N, M, power);
    std::vector<unsigned char> stays(uk + 1, 0);
    std::vector<double> around;
    for (size_t k = 1; k <= uk; ++k)
    {
        const int64_t cb = nearest(t * static_cast<double>(k) / binHz);
        const int64_t lo = std::max<int64_t>(cb - half, 0);
        const int64_t hi = std::min<int64_t>(cb + half + 1, bins);
        bool stands;
        // A sinusoid of amplitude A seen through the window peaks at A times the window's sum over
        // 2, which puts it on the same scale as the residual's bins.
        const int settled =
            lo < hi ? clearOfMedian(power.data() + lo, static_cast<size_t>(hi - lo), sw * A[k] * 0.5) : 0;
        if (settled != 0)
            stands = settled > 0;
        else
        {
            double noise = 1e-12;
            if (lo < hi)
            {
                around.assign(power.begin() + lo, power.begin() + hi);
                noise = medianMagnitude(around) + 1e-12;
            }
            stands = 20.0 * std::log10(sw * A[k] * 0.5 / noise + 1e-12) > 6.0;
        }
        // The fundamental stays whatever its noise, so the point lists below are never empty.
        stays[k] = (k == 1 || stands) ? 1 : 0;
        // Zeroing the amplitude also takes a rejected harmonic out of the source part and out of
        // the energy sum further down.
        if (stays[k] == 0)
            A[k] = 0.0;
    }

    // The fitted source harmonics over the grain span, windowed.
    HarmonicFrame& record = (*ctx.frames)[i];
    const int64_t H = ctx.hop;
    const auto& tri = *ctx.tri;
    const int64_t start = std::max<int64_t>(c - H, 0);
    const int64_t end = std::min<int64_t>(c + H + 1, count);
    record.sourcePart.assign(static_cast<size_t>(std::max<int64_t>(end - start, 0)), 0.0);
    // A_k cos(k psi + theta_k) = A_k cos(theta_k) cos(k psi) - A_k sin(theta_k) sin(k psi)
    std::vector<double> pr(uk), pi(uk);
    for (size_t k = 1; k <= uk; ++k)
    {
        pr[k - 1] = A[k] * std::cos(theta[k]);
        pi[k - 1] = -(A[k] * std::sin(theta[k]));
    }
    const auto span = static_cast<size_t>(std::max<int64_t>(end - start, 0));
    std::vector<double> psi(span);
    for (size_t m = 0; m < span; ++m)
        psi[m] = sp[static_cast<size_t>(start) + m] - spc;
    // Overwrites the fit's cosines and sines, so this has to come after the residual is formed.
    sinCosTable(psi.data(), span, cosPsi.data(), sinPsi.data());
    harmonicSeries(cosPsi.data(), sinPsi.data(), span, pr.data(), pi.data(), Kf, series.data());
    // The weight index is H at the centre sample; clipping the span at the take's ends shifts
    // start but not this alignment.
    for (int64_t j = start; j < end; ++j)
        record.sourcePart[static_cast<size_t>(j - start)] =
            tri[static_cast<size_t>(j + H - c)] * series[static_cast<size_t>(j - start)];

    std::vector<double> pointHz, pointLog;
    for (size_t k = 1; k <= uk; ++k)
        if (stays[k] != 0)
        {
            pointHz.push_back(t * static_cast<double>(k));
            pointLog.push_back(std::log(std::max(A[k], 1e-9)));
        }

    double fs = 1.0, h = 0.0;
    // A missing, too short or non-finite shift leaves fs = 1 and h = 0, which means no formant
    // shift.
    if (ctx.formantShift != nullptr && i < ctx.formantShift->size() && std::isfinite((*ctx.formantShift)[i]))
    {
        const double v = std::clamp((*ctx.formantShift)[i], -24.0, 24.0);
        const double factor = std::pow(2.0, v / 12.0);
        if (factor != 1.0)
        {
            fs = factor;
            // h blends from pitch-related envelope handling to a pure formant shift: 0.25 semitone
            // gives 0.5, and from half a semitone on it is 1.
            h = std::clamp(2.0 * std::abs(12.0 * std::log2(fs)), 0.0, 1.0);
        }
    }

    const double ratio = (*ctx.pitchRatio)[i];
    const double move = 12.0 * std::log2(ratio);
    int cls = -1;
    // At h = 1 the correction would be multiplied by zero, so the class is not looked up.
    if (ctx.curve != nullptr && !ctx.curve->slopes.empty() && h < 1.0 && std::abs(move) >= ctx.curve->minShift - 0.25)
        cls = formantClass(*ctx.curve, pointHz, pointLog);

    const double sourceNote = hzToMidi(t);
    const double targetNote = sourceNote + move;
    const double bw = 0.4 * t;

    HarmonicGrain& grain = record.grain;
    grain.harmonics.clear();
    grain.amplitudes.clear();
    grain.phases.clear();
    double e0 = 0.0, l0 = 0.0, l = 0.0, en = 0.0;
    const double npc = np[static_cast<size_t>(c)];
    for (int k = 1; k <= Kf; ++k)
    {
        const double U = ratio * t * k;
        // Picks the source harmonic nearest to the new frequency, within 1 to Kf. At ratio 1.5, k
        // = 2 takes harmonic 3; at ratio 0.4, k = 1 rounds to 0 and falls back to harmonic 1.
        const double V = std::nearbyint(ratio * k);
        const int W = V > 0.0 ? static_cast<int>(std::min<double>(Kf, V)) : 1;
        const auto uw = static_cast<size_t>(W);
        // Skipping leaves holes in the harmonic list, which synthesiseGrain fills with zeros.
        if (!(U < ceiling) || stays[uw] == 0)
            continue;
        grain.harmonics.push_back(k);

        const double corr =
            cls >= 0 ? (1.0 - h) * formantCorrection(*ctx.curve, cls, U, sourceNote, targetNote) / kDbPerNeper : 0.0;
        const double tw = t * W;
        // How far the source harmonic stands off the smooth envelope. This fades with the distance
        // between new and source frequency: half a spacing away about 61 % of it remains.
        const double detail =
            std::exp(-std::abs(U - tw) / t) * (std::log(std::max(A[uw], 1e-9)) - envelopeAt(pointHz, pointLog, tw, bw));
        double logAmp;
        // Reading the envelope at U / fs moves formants up for fs > 1: with fs = 2 the output at
        // 2000 Hz takes the level found at 1000 Hz.
        if (h == 0.0)
            logAmp = corr + envelopeAt(pointHz, pointLog, U, bw) + detail;
        else if (h == 1.0)
            logAmp = lerpPoints(pointHz, pointLog, U / fs);
        else
            logAmp = corr + (1.0 - h) * (envelopeAt(pointHz, pointLog, U / fs, bw) + detail) +
                     h * lerpPoints(pointHz, pointLog, U / fs);
        const double a = std::exp(logAmp);
        grain.amplitudes.push_back(a);
        // Carries the source harmonic's offset from its own phase track over to the new track.
        // With ratio 1 and equal tracks the result is theta itself, up to whole turns.
        grain.phases.push_back(std::fmod(npc * k - spc * W, kTwoPi) + theta[uw]);
        en += a * a;
        if (h != 0.0)
        {
            // The amplitude this harmonic would have without the formant shift, needed as the
            // reference for both gain terms.
            const double a0 = std::exp(corr + envelopeAt(pointHz, pointLog, U, bw) + detail);
            const double q = loudnessWeight(U);
            e0 += a0 * a0;
            l0 += q * a0 * a0;
            l += q * a * a;
        }
    }

    double es = 0.0;
    for (size_t k = 1; k <= uk; ++k)
        es += A[k] * A[k];
    const double wr = h == 0.0 ? en : e0;
    if (es > 0.0 && wr > 0.0)
    {
        // Matches the energy of the source harmonics within 3 dB; an energy ratio of 2 is 3.01 dB
        // and is held at 3. A formant shift adds a second term that evens out the weighted
        // loudness before and after it, within 9 dB.
        double gain = std::clamp(10.0 * std::log10(es / wr), -3.0, 3.0);
        if (h != 0.0 && l0 > 0.0 && l > 0.0)
            gain += std::clamp(10.0 * std::log10(l0 / l), -9.0, 9.0);
        (*ctx.gainDb)[i] = gain;
        (*ctx.gainSet)[i] = 1;
    }

    grain.frame = static_cast<int64_t>(i);
    grain.centre = c;
    grain.start = start;
    grain.end = end;
    record.valid = true;
}

void synthesiseGrain(const FrameContext& ctx, size_t g)
{
    const HarmonicGrain& grain = (*ctx.grains)[g];
    std::vector<double>& out = (*ctx.grainOutputs)[g];
    out.assign(static_cast<size_t>(std::max<int64_t>(grain.end - grain.start, 0)), 0.0);
    // The gain is stored in dB of amplitude: -6 dB becomes a factor of about 0.5.
    const double gain = std::pow(10.0, (*ctx.smoothedGainDb)[static_cast<size_t>(grain.frame)] / 20.0);
    const auto& np = *ctx.newPhase;
    const auto& tri = *ctx.tri;
    const int64_t H = ctx.hop;
    const double centre = np[static_cast<size_t>(grain.centre)];
    const size_t n = grain.harmonics.size();
    // amplitude * cos(phase + k psi) = Re(amplitude e^(i phase) * e^(i k psi)):
    // the powers of e^(i psi) come from one sine and cosine per sample.
    // Harmonics that are not in the list get zero coefficients, so that the
    // sum runs over every power up to the highest one.
    const int top = n > 0 ? grain.harmonics.back() : 0;
    // The list ascends, so its last entry is the highest harmonic and sets the size. An empty list
    // gives top = 0 and no coefficients.
    std::vector<double> re(static_cast<size_t>(top), 0.0), im(static_cast<size_t>(top), 0.0);
    for (size_t e = 0; e < n; ++e)
    {
        // Harmonic k sits at position k - 1, the layout harmonicSeries also gets in analyseFrame.
        const auto k = static_cast<size_t>(grain.harmonics[e] - 1);
        re[k] = grain.amplitudes[e] * std::cos(grain.phases[e]);
        im[k] = -(grain.amplitudes[e] * std::sin(grain.phases[e]));
    }
    const size_t span = out.size();
    std::vector<double> psi(span), cosPsi(span), sinPsi(span), sum(span);
    // Phase relative to the grain's centre, matching analyseFrame, which computed the grain's
    // phases for that sample.
    for (size_t m = 0; m < span; ++m)
        psi[m] = np[static_cast<size_t>(grain.start) + m] - centre;
    sinCosTable(psi.data(), span, cosPsi.data(), sinPsi.data());
    harmonicSeries(cosPsi.data(), sinPsi.data(), span, re.data(), im.data(), top, sum.data());
    for (int64_t j = grain.start; j < grain.end; ++j)
        out[static_cast<size_t>(j - grain.start)] =
            gain * tri[static_cast<size_t>(j + H - grain.centre)] * sum[static_cast<size_t>(j - grain.start)];
}

} // namespace voice::retune
