/*
 * Turns samples and a pitch per 10 ms frame into voice-quality curves, and a pitch line alone into
 * vibrato figures. Both measuring passes cut a 40 ms window around a voiced frame and write only
 * the values they can work out, so callers fill the curves with NaN beforehand. The block-wise
 * entry point runs both passes on overlapping slices of the take and copies back just the middle
 * of each slice. The vibrato measure works on the deviation from a smoothed pitch line and needs
 * no samples. Nothing is kept between calls.
 */
#include "voicelib/retune/TakeTraits.h"

#include "voicelib/notes/Units.h"
#include "voicelib/retune/Fft.h"
#include "voicelib/retune/FrameMapping.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

namespace voice::retune
{
namespace
{
// Marks a frame without a value. NaN never compares equal, not even to itself, so tests for it
// have to use std::isnan.
constexpr float notMeasured = std::numeric_limits<float>::quiet_NaN();

int64_t nearest(double x)
{
    return static_cast<int64_t>(std::llround(x));
}

/** The first sample of a window of n samples centred on frame i's sample,
    or -1 when it does not lie wholly inside [0, count). */
int64_t windowStart(size_t i, size_t n, size_t count, double sampleRate)
{
    // At 44100 Hz the window has 1764 samples, so frame 2, centred on sample 882, starts at 0 and
    // is the first that fits; frames 0 and 1 give -1.
    const int64_t start = nearest(sampleRate * static_cast<double>(i) * kFrameSeconds) - static_cast<int64_t>(n / 2);
    if (start < 0 || start + static_cast<int64_t>(n) > static_cast<int64_t>(count))
        return -1;
    return start;
}

using Spectrum = std::vector<std::complex<double>>;

/** The unnormalised forward transform of `frame` zero-padded to `size`. */
void forward(const std::vector<double>& frame, size_t size, Spectrum& out)
{
    out.assign(size, {});
    for (size_t n = 0; n < frame.size() && n < size; ++n)
        out[n] = frame[n];
    fft(out, false);
}

/** Fills odd frames l (with l + 1 inside) that are voiced, unmeasured and sit
    between two measured frames with their neighbours' mean. */
void fillOddFrames(std::vector<float>& curve, const std::vector<double>& pitchHz)
{
    // Only odd frames are written and only even ones are read, so a filled value never feeds
    // another fill and a gap wider than one odd frame stays NaN.
    for (size_t l = 1; l + 1 < curve.size(); l += 2)
        if (std::isnan(curve[l]) && pitchHz[l] > 0.0 && !std::isnan(curve[l - 1]) && !std::isnan(curve[l + 1]))
            curve[l] = 0.5f * (curve[l - 1] + curve[l + 1]);
}

/** Harmonicity (dB) of the best corrected autocorrelation r. */
float harmonicityOf(double best)
{
    // The clamp keeps the logarithm finite and limits the result to about -40..+40 dB: r = 0.5
    // gives 0 dB, and the starting value of -1 used by periodicityInto lands on the lower end. The
    // corrected r can also exceed 1, which ends at the upper limit.
    const double r = std::clamp(best, 0.0001, 0.9999);
    return static_cast<float>(10.0 * std::log10(r / (1.0 - r)));
}

/** periodicity into `out` (pitchHz.size() NaN values); false when `stop`
    said to stop, then the frames not reached stay NaN. */
bool periodicityInto(const float* samples, size_t count, const std::vector<double>& pitchHz, double sampleRate,
                     std::vector<float>& out, const std::function<bool()>& stop)
{
    // Unusable input counts as finished, with the values left NaN; false is reserved for a stop
    // request.
    if (samples == nullptr || !(sampleRate > 0.0))
        return true;
    const auto n = static_cast<size_t>(0.04 * sampleRate);
    if (n < 2)
        return true;

    std::vector<double> window(n);
    for (size_t k = 0; k < n; ++k)
        window[k] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(k) / static_cast<double>(n - 1));
    // The window's own autocorrelation, made once for every lag it has: n^2
    // products, so a high rate asks about stopping while it is made.
    std::vector<double> rw(n + 1, 0.0);
    for (size_t lag = 0; lag < n; ++lag)
    {
        if (lag % 256 == 0 && stop && stop())
            return false;
        for (size_t k = 0; k + lag < n; ++k)
            rw[lag] += window[k] * window[k + lag];
    }

    std::vector<double> y(n);
    std::vector<double> rx;
    for (size_t i = 0; i < pitchHz.size(); ++i)
    {
        // Each frame costs up to a tenth of n^2 products: asking each time
        // keeps a stop prompt whatever the pitch and the rate.
        if (stop && stop())
            return false;
        const double f0 = pitchHz[i];
        if (!(f0 > 0.0) || !std::isfinite(f0))
            continue;
        const int64_t start = windowStart(i, n, count, sampleRate);
        if (start < 0)
            continue;

        // The mean goes before windowing because a constant offset correlates with itself at every
        // lag and would make noise look periodic.
        double mean = 0.0;
        for (size_t k = 0; k < n; ++k)
            mean += samples[static_cast<size_t>(start) + k];
        mean /= static_cast<double>(n);
        double energy = 0.0;
        for (size_t k = 0; k < n; ++k)
        {
            y[k] = (samples[static_cast<size_t>(start) + k] - mean) * window[k];
            energy += y[k] * y[k];
        }
        // This is the sum over the window, not a mean. It is also the autocorrelation at lag 0,
        // which divides below, so silence must leave here.
        if (energy <= 1e-12)
            continue;

        // A period the window cannot hold (a pitch below 1 / (0.95 * 40 ms),
        // or a damaged tiny one whose period has no integer size) has no lag
        // where the window overlaps itself: r stays at its start.
        const double period = sampleRate / f0;
        double best = -1.0;
        if (!(0.95 * period < static_cast<double>(n)))
        {
            out[i] = harmonicityOf(best);
            continue;
        }
        // rx at the whole lags the interpolation touches, computed once each;
        // from lag n on both rx and the window's rw are 0.
        const auto lowLag = static_cast<size_t>(std::floor(0.95 * period));
        const auto highLag = std::min(static_cast<size_t>(std::floor(1.05 * period)) + 1, n);
        rx.assign(highLag - lowLag + 1, 0.0);
        for (size_t m = lowLag; m <= highLag; ++m)
        {
            double sum = 0.0;
            for (size_t k = 0; k + m < n; ++k)
                sum += y[k] * y[k + m];
            rx[m - lowLag] = sum;
        }
        const auto windowAt = [&rw, n](size_t m) { return m <= n ? rw[m] : 0.0; };

        // Searches in quarter-sample steps, since a period is rarely a whole number of samples:
        // for a period of 220.5 that is 89 lags from 209.475 up to 231.475. Each lag is derived
        // from the step number, so rounding errors do not add up.
        for (int step = 0;; ++step)
        {
            const double a = 0.95 * period + 0.25 * step;
            if (a > 1.05 * period || a >= static_cast<double>(n))
                break;
            const auto m = static_cast<size_t>(std::floor(a));
            // Keeps both interpolation reads, m and m + 1, inside rx.
            if (m < lowLag || m + 1 > highLag)
                continue;
            const double frac = a - static_cast<double>(m);
            const double rwa = windowAt(m) + frac * (windowAt(m + 1) - windowAt(m));
            // Close to lag n the window hardly overlaps itself and its autocorrelation falls to 0,
            // which could not divide the signal's.
            if (rwa <= 0.0)
                continue;
            const double rxa = rx[m - lowLag] + frac * (rx[m + 1 - lowLag] - rx[m - lowLag]);
            // Both autocorrelations are taken relative to their lag 0. Dividing by the window's
            // share undoes the fall that windowing alone causes at longer lags, so low voices are
            // not rated noisier for their long period.
            best = std::max(best, (rxa / energy) / (rwa / rw[0]));
        }
        out[i] = harmonicityOf(best);
    }
    return true;
}

/** traitBlock into `block` (four curves of pitchHz.size() NaN values); false
    when `stop` said to stop, then the frames not reached stay NaN. */
bool traitBlockInto(const float* samples, size_t count, const std::vector<double>& pitchHz, double sampleRate,
                    TraitBlock& block, const std::function<bool()>& stop)
{
    const size_t frames = pitchHz.size();
    if (samples == nullptr || !(sampleRate > 0.0))
        return true;
    const auto n = static_cast<size_t>(0.04 * sampleRate);
    if (n < 2)
        return true;

    // Rounds the window up to a power of two, at least 64: 1764 samples at 44100 Hz give 2048 for
    // the cepstrum and 4096 for the spectral measures, whose bins are then about 10.77 Hz apart.
    const auto order = static_cast<int>(std::ceil(std::log2(static_cast<double>(std::max<size_t>(n, 64)))));
    const size_t size = size_t { 1 } << order; // cepstrum
    const size_t size2 = size * 2;             // spectral measures
    std::vector<double> window(n);
    for (size_t k = 0; k < n; ++k)
    {
        // Single precision, as the measures were tuned with.
        const float w =
            0.5f - 0.5f * std::cos(2.0f * static_cast<float>(kPi) * static_cast<float>(k) / static_cast<float>(n));
        window[k] = w;
    }

    // Quefrency range: 1 ms to 1/70 s; the peak from 1/1100 s on.
    const auto qMin = std::max<int64_t>(static_cast<int64_t>(0.001 * sampleRate), 1);
    // The cepstrum of a real frame is mirrored about size / 2, so the range ends below that. At
    // 44100 Hz it runs from 44 to 630 samples. At very low rates it can be empty, which the check
    // before the cepstrum handles.
    const auto qMax = std::min<int64_t>(static_cast<int64_t>(sampleRate / 70.0), static_cast<int64_t>(size / 2) - 1);
    const auto qPeakFrom = static_cast<int64_t>(sampleRate / 1100.0);

    const double binHz = sampleRate / static_cast<double>(size2);
    const auto half = static_cast<int64_t>(size2 / 2);
    const auto bin = [binHz, half](double hz) {
        return std::clamp<int64_t>(static_cast<int64_t>(hz / binHz), 0, half);
    };
    // Bins are rounded down and the upper ones are exclusive in the sums below. At 44100 Hz the
    // total covers bins 4 to 742 and the ring band 232 to 370.
    const int64_t k50 = bin(50.0), k2500 = bin(2500.0), k4000 = bin(4000.0);
    const int64_t kTop = bin(std::min(sampleRate / 2.0 - 1.0, 8000.0));

    std::vector<double> frame(n);
    Spectrum spectrum, cepstrum;
    std::vector<double> power(static_cast<size_t>(half) + 1);
    std::vector<double> levels;

    // The step of two relies on even frames here being even frames of the take; the odd ones are
    // filled after the loop.
    for (size_t l = 0; l < frames; l += 2)
    {
        if (stop && stop())
            return false;
        const double f0 = pitchHz[l];
        if (!(f0 > 0.0) || !std::isfinite(f0))
            continue;
        const int64_t start = windowStart(l, n, count, sampleRate);
        if (start < 0)
            continue;
        double energy = 0.0;
        for (size_t k = 0; k < n; ++k)
        {
            frame[k] = static_cast<double>(samples[static_cast<size_t>(start) + k]) * window[k];
            energy += frame[k] * frame[k];
        }
        // Unlike the sum tested in periodicityInto, this is a mean square per sample; 1e-8 is -80
        // dB relative to an amplitude of 1.
        if (energy / static_cast<double>(n) < 1e-8)
            continue;

        // Cepstral peak prominence: the inverse transform (scaled by 1 / size)
        // of the log magnitude spectrum.
        if (qMax >= qMin)
        {
            forward(frame, size, spectrum);
            cepstrum.assign(size, {});
            // Writes each level to bin k and its mirror, because an even, real sequence has a real
            // transform; bins 0 and size / 2 are their own mirrors. The 1e-9 keeps the logarithm
            // finite for an empty bin.
            for (size_t k = 0; k <= size / 2; ++k)
            {
                const double level = 20.0 * std::log10(std::abs(spectrum[k]) + 1e-9);
                cepstrum[k] = level;
                if (k > 0 && k < size / 2)
                    cepstrum[size - k] = level;
            }
            fft(cepstrum, true);

            levels.assign(static_cast<size_t>(qMax - qMin + 1), 0.0);
            int64_t peak = -1;
            double sumQ = 0.0, sumD = 0.0, sumQQ = 0.0, sumQD = 0.0;
            for (int64_t q = qMin; q <= qMax; ++q)
            {
                const double c = cepstrum[static_cast<size_t>(q)].real() / static_cast<double>(size);
                const double d = 20.0 * std::log10(std::abs(c) + 1e-9);
                levels[static_cast<size_t>(q - qMin)] = d;
                // The strict comparison keeps the shortest quefrency when two levels tie.
                if (q >= qPeakFrom && (peak < 0 || d > levels[static_cast<size_t>(peak - qMin)]))
                    peak = q;
                const auto qd = static_cast<double>(q);
                sumQ += qd;
                sumD += d;
                sumQQ += qd * qd;
                sumQD += qd * d;
            }
            const auto points = static_cast<double>(qMax - qMin + 1);
            // Denominator of the closed-form least-squares line through (q, level). It is 0 when
            // there is a single point, hence the checks before dividing by it.
            const double denominator = points * sumQQ - sumQ * sumQ;
            if (peak >= 0 && points >= 4.0 && denominator > 0.0)
            {
                const double slope = (points * sumQD - sumQ * sumD) / denominator;
                const double intercept = (sumD - slope * sumQ) / points;
                // The prominence is the height over the line at the peak's own quefrency: a peak
                // at -20 dB where the line reads -35 dB gives 15 dB.
                block.cepstralPeak[l] = static_cast<float>(levels[static_cast<size_t>(peak - qMin)] -
                                                           (slope * static_cast<double>(peak) + intercept));
            }
        }

        // Spectral measures on a transform of twice the size.
        forward(frame, size2, spectrum);
        for (int64_t k = 0; k <= half; ++k)
            power[static_cast<size_t>(k)] = std::norm(spectrum[static_cast<size_t>(k)]);
        double total = 0.0, centre = 0.0, band = 0.0;
        for (int64_t k = k50; k < kTop; ++k)
        {
            const double p = power[static_cast<size_t>(k)];
            total += p;
            centre += p * static_cast<double>(k) * binHz;
            if (k >= k2500 && k < k4000)
                band += p;
        }
        if (total > 0.0)
        {
            // The band is part of the total, so the value is at most 0 dB apart from the tiny
            // floor: a quarter of the power gives about -6 dB, and an empty band -120 dB.
            block.ring[l] = static_cast<float>(10.0 * std::log10(band / total + 1e-12));
            // A mean frequency of 1600 Hz over a pitch of 200 Hz gives 3 octaves.
            block.brightness[l] = static_cast<float>(std::log2((centre / total) / f0));
        }

        // Harmonics 1..5; the next one only while this one is below Nyquist
        // (with 100 Hz to spare) and heard.
        double levelDb[6] = {};
        bool allFive = false;
        for (int h = 1; h <= 5; ++h)
        {
            const double hz = h * f0;
            // Bins wholly within 3 % of the harmonic, never bin 0. At 44100 Hz the third harmonic
            // of 200 Hz spans 582 to 618 Hz, bins 55 to 57.
            const int64_t lo = std::max<int64_t>(static_cast<int64_t>(std::ceil(0.97 * hz / binHz)), 1);
            const int64_t hi = std::min<int64_t>(static_cast<int64_t>(std::floor(1.03 * hz / binHz)), half);
            double ph = 0.0;
            if (lo <= hi)
            {
                for (int64_t k = lo; k <= hi; ++k)
                    ph = std::max(ph, power[static_cast<size_t>(k)]);
            }
            else
            {
                // At low pitches the band can fall between two bins: 80 Hz at 44100 Hz gives lo =
                // 8 and hi = 7, so the nearest bin, 7, is read instead.
                ph = power[static_cast<size_t>(std::clamp<int64_t>(nearest(hz / binHz), 1, half))];
            }
            levelDb[h] = 10.0 * std::log10(ph + 1e-20);
            const bool usable = hz < sampleRate / 2.0 - 100.0 && ph > 0.0;
            if (h == 5)
                allFive = usable;
            if (!usable)
                break;
        }
        // An early break leaves allFive false, so the tilt stays NaN rather than averaging levels
        // that were never measured.
        if (allFive)
            block.harmonicTilt[l] =
                static_cast<float>((levelDb[2] + levelDb[3] + levelDb[4] + levelDb[5]) / 4.0 - levelDb[1]);
    }

    fillOddFrames(block.cepstralPeak, pitchHz);
    fillOddFrames(block.ring, pitchHz);
    fillOddFrames(block.brightness, pitchHz);
    fillOddFrames(block.harmonicTilt, pitchHz);
    return true;
}
} // namespace

std::vector<float> periodicity(const float* samples, size_t count, const std::vector<double>& pitchHz,
                               double sampleRate)
{
    std::vector<float> out(pitchHz.size(), notMeasured);
    // With an empty stop function the pass cannot be interrupted, so its result needs no check.
    periodicityInto(samples, count, pitchHz, sampleRate, out, {});
    return out;
}

TraitBlock traitBlock(const float* samples, size_t count, const std::vector<double>& pitchHz, double sampleRate)
{
    TraitBlock block;
    for (auto* curve : { &block.cepstralPeak, &block.ring, &block.brightness, &block.harmonicTilt })
        curve->assign(pitchHz.size(), notMeasured);
    traitBlockInto(samples, count, pitchHz, sampleRate, block, {});
    return block;
}

bool measureTraitCurves(const float* samples, size_t count, double sampleRate, const std::vector<double>& pitchHz,
                        TraitCurves& curves, const std::function<bool()>& stop)
{
    const size_t frames = pitchHz.size();
    for (auto* curve :
         { &curves.harmonicity, &curves.cepstralPeak, &curves.ring, &curves.brightness, &curves.harmonicTilt })
        curve->assign(frames, notMeasured);
    if (samples == nullptr || !(sampleRate > 0.0))
        return true;

    // Both sizes must stay even: a slice then starts on an even frame, and the even frames
    // measured inside it match those of the take. They are also multiples of 100 frames, so slices
    // start on whole seconds and, at a whole-number sample rate, frame centres round as they would
    // over the whole take.
    constexpr size_t blockFrames = 2000;
    constexpr size_t context = 100;
    for (size_t w = 0; w < frames; w += blockFrames)
    {
        if (stop && stop())
            return false;
        const size_t e = std::min(w + blockFrames, frames);
        const size_t a = w >= context ? w - context : 0;
        const size_t b = std::min(e + context, frames);
        // Frames of leading context to skip when copying back. The block at w = 2000 starts its
        // slice at frame 1900, so its first result is at index 100; the first block has no context
        // before it.
        const size_t margin = std::min(w, context);
        const int64_t s0 = nearest(sampleRate * kFrameSeconds * static_cast<double>(a));
        const int64_t s1 =
            std::min(nearest(sampleRate * kFrameSeconds * static_cast<double>(b)), static_cast<int64_t>(count));
        // The pitch line reaches past the samples. Later blocks start later still, so the
        // remaining frames stay NaN and the measurement counts as complete.
        if (s1 <= s0)
            break;

        const std::vector<double> pitch(pitchHz.begin() + static_cast<std::ptrdiff_t>(a),
                                        pitchHz.begin() + static_cast<std::ptrdiff_t>(b));
        const float* from = samples + s0;
        const auto span = static_cast<size_t>(s1 - s0);
        std::vector<float> harmonicity(pitch.size(), notMeasured);
        TraitBlock block;
        for (auto* curve : { &block.cepstralPeak, &block.ring, &block.brightness, &block.harmonicTilt })
            curve->assign(pitch.size(), notMeasured);
        // On a stop the current block is dropped whole, while blocks already copied keep their
        // values in the curves.
        if (!periodicityInto(from, span, pitch, sampleRate, harmonicity, stop) ||
            !traitBlockInto(from, span, pitch, sampleRate, block, stop))
            return false;
        for (size_t i = w; i < e; ++i)
        {
            const size_t l = margin + (i - w);
            curves.harmonicity[i] = harmonicity[l];
            curves.cepstralPeak[i] = block.cepstralPeak[l];
            curves.ring[i] = block.ring[l];
            curves.brightness[i] = block.brightness[l];
            curves.harmonicTilt[i] = block.harmonicTilt[l];
        }
    }
    return true;
}

std::vector<double> pitchDeviation(const std::vector<double>& pitchHz, double startSeconds, double endSeconds)
{
    const auto frames = static_cast<int64_t>(pitchHz.size());
    // The small slack absorbs division error: 0.07 / 0.01 comes out just above 7 and would
    // otherwise round up to frame 8.
    const double first = std::ceil(startSeconds / kFrameSeconds - 1e-9);
    const double last = std::ceil(endSeconds / kFrameSeconds - 1e-9);
    if (!std::isfinite(first) || !std::isfinite(last))
        return {};
    // Clamped while still a double, because converting a value outside the integer's range is
    // undefined.
    const auto i0 = static_cast<int64_t>(std::clamp(first, 0.0, static_cast<double>(frames)));
    const auto i1 = static_cast<int64_t>(std::clamp(last, 0.0, static_cast<double>(frames)));
    if (i1 <= i0)
        return {};

    std::vector<double> out(static_cast<size_t>(i1 - i0), 0.0);
    int64_t i = i0;
    while (i < i1)
    {
        if (!(pitchHz[static_cast<size_t>(i)] > 0.0))
        {
            ++i;
            continue;
        }
        int64_t j = i;
        // A run also ends at the edge of the span, so pitch outside the note never influences its
        // smoothed line.
        while (j < i1 && pitchHz[static_cast<size_t>(j)] > 0.0)
            ++j;
        if (j - i > 14)
        {
            std::vector<double> midi;
            for (int64_t k = i; k < j; ++k)
                midi.push_back(hzToMidi(pitchHz[static_cast<size_t>(k)]));
            const std::vector<double> smooth = gaussianSmooth(midi.data(), midi.size(), 9.0);
            // Semitones times 100 are cents. Subtracting the smoothed line removes slow drift and
            // glides and leaves the faster movement.
            for (int64_t k = i; k < j; ++k)
                out[static_cast<size_t>(k - i0)] =
                    (midi[static_cast<size_t>(k - i)] - smooth[static_cast<size_t>(k - i)]) * 100.0;
        }
        i = j;
    }
    return out;
}

std::pair<double, double> measureVibrato(const std::vector<double>& pitchHz, double startSeconds, double endSeconds)
{
    const std::vector<double> d = pitchDeviation(pitchHz, startSeconds, endSeconds);
    const size_t n = d.size();
    if (n < 30)
        return { 0.0, 0.0 };

    int changes = 0;
    size_t firstChange = 0, lastChange = 0;
    // Skips five frames at each end, where the smoothing has neighbours on one side only. A
    // deviation of 0 counts as not negative, so going from below zero into an unvoiced gap is a
    // change too.
    for (size_t k = 6; k <= n - 6; ++k)
        if ((d[k - 1] < 0.0) != (d[k] < 0.0))
        {
            if (changes == 0)
                firstChange = k;
            lastChange = k;
            ++changes;
        }
    double meanSquare = 0.0;
    for (size_t k = 5; k <= n - 6; ++k)
        meanSquare += d[k] * d[k];
    // Frames 5 to n - 6 are n - 10 values, at least 20 given the length check above.
    meanSquare /= static_cast<double>(n - 10);

    // A sine's mean square is half its squared amplitude: 50 cents gives 1250, and the root of
    // 2500 is 50 again.
    const double depth = std::sqrt(2.0 * meanSquare);
    double rate = 0.0;
    if (changes >= 4 && lastChange > firstChange)
    {
        // Neighbouring crossings are half a cycle apart, so seven of them over 50 frames make 3
        // cycles in 0.5 s, or 6 Hz. An implausible rate is reset to 0 but the depth is still
        // returned.
        rate = (changes - 1) * 0.5 / (static_cast<double>(lastChange - firstChange) * kFrameSeconds);
        if (rate < 3.0 || rate > 9.0)
            rate = 0.0;
    }
    return { rate, depth };
}

} // namespace voice::retune
