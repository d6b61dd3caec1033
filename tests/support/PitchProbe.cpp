/*
 * Turns raw samples into pitch and harmonic levels on a 10 ms grid, frame k being centred at k *
 * 0.01 s. probePitch asks probeLine, which builds the line's frames from a 16 kHz copy but has
 * probePosterior measure the period on the samples at their own rate, then decodes the two
 * together. The resulting pitch goes on to steadyFrames, which picks the frames worth measuring,
 * and both go to probeEnvelopeDb. Nothing is kept between calls, so the caller must pass the same
 * samples and sample rate throughout.
 */
#include "tests/support/PitchProbe.h"

#include "voicelib/frontend/Resample.h"
#include "voicelib/pitch/LineDecode.h"
#include "voicelib/pitch/PitchBins.h"
#include "voicelib/pitch/PitchTrack.h"
#include "voicelib/retune/Fft.h"
#include "voicelib/retune/ResidualShaping.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace svtest
{

// An octave up, 440 against 220, gives 1200, and a lower hz gives a negative result. Both values
// must be above zero.
double centsBetween(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

// A frame's row stays all zero when its windows would reach past either end of the signal or when
// no lag repeats well enough.
std::vector<float> probePosterior(const std::vector<float>& samples, double sampleRate, size_t frames)
{
    std::vector<double> y(samples.begin(), samples.end());
    voice::retune::zeroPhaseFilter(y, voice::retune::butterworth(false, 2000.0, sampleRate));

    // Lags from 1100 Hz down to 55 Hz, rounded outwards: at 48 kHz 43 to 873 samples, with a
    // window of 1440.
    const auto tauMin = static_cast<size_t>(std::floor(sampleRate / 1100.0));
    const auto tauMax = static_cast<size_t>(std::ceil(sampleRate / 55.0));
    const auto window = static_cast<size_t>(std::llround(0.03 * sampleRate));
    std::vector<float> out(frames * voice::kPitchBins, 0.0f);
    // Two more than tauMax, because the parabola reads the lag after the best one, which can be
    // tauMax itself.
    std::vector<double> d(tauMax + 2), cmnd(tauMax + 2);
    const auto n = static_cast<int64_t>(y.size());
    for (size_t k = 0; k < frames; ++k)
    {
        const int64_t c = std::llround(static_cast<double>(k) * 0.01 * sampleRate);
        // Room for the longest lag on both sides. At 48 kHz that is 1158 samples, so frames 0 to 2
        // (up to sample 960) are skipped and frame 3, at 1440, is the first measured.
        if (c - static_cast<int64_t>((window + tauMax + 1) / 2) - 1 < 0 ||
            c + static_cast<int64_t>((window + tauMax + 1) / 2) + 1 >= n)
            continue;
        double running = 0.0;
        for (size_t tau = 1; tau <= tauMax + 1; ++tau)
        {
            // Starting earlier as the lag grows keeps the two windows together centred on the
            // frame at every lag.
            const int64_t s = c - static_cast<int64_t>((window + tau) / 2);
            double sum = 0.0;
            for (size_t j = 0; j < window; ++j)
            {
                const double diff = y[static_cast<size_t>(s) + j] - y[static_cast<size_t>(s) + j + tau];
                sum += diff * diff;
            }
            d[tau] = sum;
            running += sum;
            // The difference over its mean so far, so lag 1 gives 1 and a good period falls
            // towards 0. Digital silence has no mean to divide by and counts as 1, not periodic.
            cmnd[tau] = running > 0.0 ? sum * static_cast<double>(tau) / running : 1.0;
        }
        size_t best = 0;
        // Taking the first dip, not the deepest, keeps twice the period, an octave too low, from
        // winning. The inner loop then walks down to the bottom of that dip.
        for (size_t tau = tauMin; tau <= tauMax; ++tau)
            if (cmnd[tau] < 0.15)
            {
                best = tau;
                while (best + 1 <= tauMax && cmnd[best + 1] < cmnd[best])
                    ++best;
                break;
            }
        // No dip was deep enough, so the lowest lag will do if it is 0.5 or less. 0 can mean none
        // because tauMin is at least 1 from a sample rate of 1100 Hz up.
        if (best == 0)
        {
            best = tauMin;
            for (size_t tau = tauMin; tau <= tauMax; ++tau)
                if (cmnd[tau] < cmnd[best])
                    best = tau;
            if (cmnd[best] > 0.5)
                continue;
        }
        double period = static_cast<double>(best);
        const double l = d[best - 1], m = d[best], r = d[best + 1];
        const double curve = l - 2.0 * m + r;
        // The lowest point of a parabola through three lags: 4, 1, 2 give a curve of 4 and a shift
        // of 0.25. The clamp matters when best is at the end of the range and no true minimum.
        if (curve > 0.0)
            period += std::clamp(0.5 * (l - r) / curve, -0.5, 0.5);
        const double f0 = sampleRate / period;
        const double position = (1200.0 * std::log2(f0 / 10.0) - voice::kPitchBinZeroCents) / voice::kPitchBinCents;
        const double height = std::clamp(1.0 - cmnd[best], 0.0, 1.0);
        float* row = out.data() + k * voice::kPitchBins;
        const auto centre = static_cast<int>(std::lround(position));
        // Eight bins each side are plenty, the Gaussian being about 1e-14 there; bins beyond
        // either end of the row are dropped.
        for (int b = centre - 8; b <= centre + 8; ++b)
            if (b >= 0 && b < static_cast<int>(voice::kPitchBins))
            {
                const double dist = b - position;
                row[b] = static_cast<float>(height * std::exp(-0.5 * dist * dist));
            }
    }
    return out;
}

voice::Line probeLine(const std::vector<float>& samples, double sampleRate)
{
    const auto at16k = voice::resample(samples.data(), samples.size(), {}, sampleRate, 16000.0);
    voice::Line line = voice::rmsLine(at16k);
    // The line decides the number of rows, so the posterior has one for each of its frames.
    const auto posterior = probePosterior(samples, sampleRate, line.frames.size());
    voice::decodeLine(posterior, line, voice::LineDecode {}, 0.3);
    return line;
}

std::vector<double> probePitch(const std::vector<float>& samples, double sampleRate, size_t frames)
{
    const auto line = probeLine(samples, sampleRate);
    std::vector<double> pitch(frames, 0.0);
    for (size_t k = 0; k < frames && k < line.frames.size(); ++k)
        pitch[k] = std::max(line.frames[k].f0, 0.0);
    return pitch;
}

std::vector<size_t> steadyFrames(const std::vector<double>& pitchHz, int reach, double spanCents)
{
    std::vector<size_t> out;
    const auto n = static_cast<int64_t>(pitchHz.size());
    // The first and last `reach` frames lack neighbours and are never listed. One unvoiced
    // neighbour makes lo 0, which rules the frame out before the cents are taken.
    for (int64_t k = reach; k + reach < n; ++k)
    {
        double lo = std::numeric_limits<double>::max(), hi = 0.0;
        for (int64_t m = k - reach; m <= k + reach; ++m)
        {
            lo = std::min(lo, pitchHz[static_cast<size_t>(m)]);
            hi = std::max(hi, pitchHz[static_cast<size_t>(m)]);
        }
        if (lo > 0.0 && centsBetween(hi, lo) <= spanCents)
            out.push_back(static_cast<size_t>(k));
    }
    return out;
}

std::vector<double> probeEnvelopeDb(const std::vector<float>& samples, double sampleRate,
                                    const std::vector<double>& pitchHz, const std::vector<size_t>& frameList,
                                    const std::vector<double>& atHz, double maxHz)
{
    constexpr size_t kSize = 2048;
    std::vector<double> sum(atHz.size(), 0.0);
    std::vector<int> counted(atHz.size(), 0);
    std::vector<std::complex<double>> spectrum(kSize);
    const double binHz = sampleRate / kSize;
    for (const size_t k : frameList)
    {
        const double f0 = k < pitchHz.size() ? pitchHz[k] : 0.0;
        if (!(f0 > 0.0))
            continue;
        const int64_t start =
            std::llround(static_cast<double>(k) * 0.01 * sampleRate) - static_cast<int64_t>(kSize / 2);
        for (size_t i = 0; i < kSize; ++i)
        {
            const int64_t at = start + static_cast<int64_t>(i);
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kSize);
            const double v =
                at >= 0 && at < static_cast<int64_t>(samples.size()) ? samples[static_cast<size_t>(at)] : 0.0;
            spectrum[i] = { v * w, 0.0 };
        }
        voice::retune::fft(spectrum, false);
        std::vector<double> hz, db;
        for (int h = 1; h * f0 < std::min(maxHz, 0.45 * sampleRate); ++h)
        {
            // Looks 0.3 of f0 either side, so neighbouring harmonics never share a search range
            // beyond a rounded bin. At 48 kHz, 220 Hz gives bins 7 to 12 for the first harmonic;
            // bin 0 is left out.
            const auto lo = std::max<int64_t>(std::llround((h - 0.3) * f0 / binHz), 1);
            const auto hi = std::min<int64_t>(std::llround((h + 0.3) * f0 / binHz), kSize / 2);
            double peak = 1e-12;
            for (int64_t b = lo; b <= hi; ++b)
                peak = std::max(peak, std::abs(spectrum[static_cast<size_t>(b)]));
            hz.push_back(h * f0);
            db.push_back(20.0 * std::log10(peak));
        }
        if (hz.size() < 2)
            continue;
        for (size_t a = 0; a < atHz.size(); ++a)
        {
            const double f = atHz[a];
            if (f < hz.front() || f > hz.back())
                continue;
            // f is at least hz.front(), so above is 1 or more and below cannot wrap. At exactly
            // hz.back() the bound is the end, and the min brings it back to the last harmonic.
            const auto above = static_cast<size_t>(std::upper_bound(hz.begin(), hz.end(), f) - hz.begin());
            const size_t i = std::min(above, hz.size() - 1);
            const size_t below = i - 1;
            const double t = (f - hz[below]) / (hz[i] - hz[below]);
            sum[a] += db[below] + t * (db[i] - db[below]);
            ++counted[a];
        }
    }
    std::vector<double> out(atHz.size(), std::numeric_limits<double>::quiet_NaN());
    for (size_t a = 0; a < atHz.size(); ++a)
        if (counted[a] > 0)
            out[a] = sum[a] / counted[a];
    return out;
}

} // namespace svtest
