/*
 * Learns how the band envelope of a take changes with sung pitch. formantCurve picks steady frames
 * and reads their harmonic peaks, harmonicEnvelope resamples the peaks onto the mel bands, and
 * envelopeShape condenses each envelope into six coefficients. Once enough frames are collected,
 * kMeans groups them by those coefficients and fitSlopes fits a line per class and band. The band
 * table has to be filled first, because harmonicEnvelope sizes its outputs from it. No state
 * outlives a call: everything travels in Measured and in the returned curve.
 */
#include "voicelib/retune/FormantCurve.h"

#include "voicelib/notes/Units.h"
#include "voicelib/retune/Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numeric>

namespace voice::retune
{
namespace
{

constexpr int kBands = 48;
constexpr int kClasses = 4;
constexpr int kShape = 6;
constexpr size_t kWindow = 2048;
// Equals 20 / ln 10, so multiplying a natural-log amplitude by it gives decibels.
constexpr double kDbPerNeper = 8.685889638;

int64_t nearest(double x)
{
    return static_cast<int64_t>(std::llround(x));
}

double mel(double hz)
{
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}

std::vector<double> bandTable()
{
    std::vector<double> bands(kBands);
    const double lo = mel(100.0);
    // Dividing by 49 for 48 bands leaves both ends out: the first centre lies one step above 100
    // Hz, at about 146 Hz, and the last one step below 12 kHz, at about 11.3 kHz.
    const double step = (mel(12000.0) - lo) / 49.0;
    for (int j = 0; j < kBands; ++j)
        bands[static_cast<size_t>(j)] = 700.0 * (std::pow(10.0, (lo + (j + 1) * step) / 2595.0) - 1.0);
    return bands;
}

// Walks the length of a, so b must be at least as long.
double squaredDistance(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0.0;
    for (size_t k = 0; k < a.size(); ++k)
        sum += (a[k] - b[k]) * (a[k] - b[k]);
    return sum;
}

/** The measured frames of a take, in parallel arrays. */
struct Measured
{
    // Index f means the same frame in all four vectors, so a frame has to be pushed to each of
    // them or to none.
    std::vector<std::vector<double>> envelope;
    std::vector<std::vector<unsigned char>> valid;
    std::vector<std::vector<double>> shape;
    // Rounded to whole MIDI notes, which lets fitSlopes group frames by plain equality.
    std::vector<int64_t> note;
};

// Alternates between assigning frames to the nearest centre and moving each centre to the mean of
// its members. Needs at least one frame, since the seeds index into the sorted order; formantCurve
// calls it with 50 or more.
std::vector<int> kMeans(const Measured& m, std::vector<std::vector<double>>& centres)
{
    const size_t count = m.shape.size();
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t { 0 });
    // The stable sort keeps ties in frame order, so the same frames give the same seeds and class
    // numbers.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return m.shape[a][0] < m.shape[b][0]; });
    centres.clear();
    // Seeds sit in the middle of four equal quarters of the first coefficient's ranking: with 50
    // frames they are ranks 6, 18, 31 and 43.
    for (const size_t eighths : { size_t { 1 }, size_t { 3 }, size_t { 5 }, size_t { 7 } })
        centres.push_back(m.shape[order[count * eighths / 8]]);

    std::vector<int> labels(count, 0);
    for (int iteration = 0; iteration < 30; ++iteration)
    {
        for (size_t f = 0; f < count; ++f)
        {
            double best = 1e300;
            for (int c = 0; c < kClasses; ++c)
            {
                const double d = squaredDistance(m.shape[f], centres[static_cast<size_t>(c)]);
                // The strict comparison gives a tie to the lower class number.
                if (d < best)
                {
                    best = d;
                    labels[f] = c;
                }
            }
        }
        for (int c = 0; c < kClasses; ++c)
        {
            std::vector<double> sum(kShape, 0.0);
            size_t members = 0;
            for (size_t f = 0; f < count; ++f)
                if (labels[f] == c)
                {
                    ++members;
                    for (int k = 0; k < kShape; ++k)
                        sum[static_cast<size_t>(k)] += m.shape[f][static_cast<size_t>(k)];
                }
            // A class that lost its members keeps its previous centre; averaging here would divide
            // by zero.
            if (members == 0)
                continue;
            for (auto& v : sum)
                v /= static_cast<double>(members);
            centres[static_cast<size_t>(c)] = sum;
        }
    }
    return labels;
}

} // namespace

void fitSlopes(const std::vector<std::vector<double>>& envelopeDb, const std::vector<std::vector<unsigned char>>& valid,
               const std::vector<int64_t>& frameNote, const std::vector<int>& labels, FormantCurve& curve)
{
    // Every class gets a full row of zeros, so a class or band without enough notes reads as "no
    // change with pitch" and can still be indexed.
    curve.slopes.assign(kClasses, std::vector<double>(kBands, 0.0));
    curve.lowNote.assign(kClasses, 0.0);
    curve.highNote.assign(kClasses, 0.0);
    for (int c = 0; c < kClasses; ++c)
    {
        std::vector<int64_t> notes;
        for (size_t f = 0; f < labels.size(); ++f)
            if (labels[f] == c)
                notes.push_back(frameNote[f]);
        // std::unique drops only adjacent repeats, hence the sort before it.
        std::sort(notes.begin(), notes.end());
        notes.erase(std::unique(notes.begin(), notes.end()), notes.end());

        for (size_t b = 0; b < kBands; ++b)
        {
            std::vector<double> xs, ys;
            for (const int64_t note : notes)
            {
                double sum = 0.0;
                int frames = 0;
                for (size_t f = 0; f < labels.size(); ++f)
                    if (labels[f] == c && frameNote[f] == note && valid[f][b] != 0)
                    {
                        sum += envelopeDb[f][b];
                        ++frames;
                    }
                // Each note becomes one averaged point, so a long-held note weighs no more in the
                // line than one that just reaches 10 frames.
                if (frames >= 10)
                {
                    // Pitch is counted in octaves from note 60 (note 72 gives 1.0), which makes
                    // the slope come out in dB per octave.
                    xs.push_back(static_cast<double>(note - 60) / 12.0);
                    ys.push_back(sum / frames);
                }
            }
            if (xs.size() < 3)
                continue;
            const double lo = 12.0 * *std::min_element(xs.begin(), xs.end()) + 60.0;
            const double hi = 12.0 * *std::max_element(xs.begin(), xs.end()) + 60.0;
            const auto cls = static_cast<size_t>(c);
            // Two zeros mean that no band of this class has set the range yet. Without this first
            // assignment the minimum below would stay at 0.
            if (curve.lowNote[cls] == 0.0 && curve.highNote[cls] == 0.0)
            {
                curve.lowNote[cls] = lo;
                curve.highNote[cls] = hi;
            }
            curve.lowNote[cls] = std::min(curve.lowNote[cls], lo);
            curve.highNote[cls] = std::max(curve.highNote[cls], hi);

            // Ordinary least squares around the means. Notes 60, 66 and 72 at -10, -8 and -6 dB
            // give x = 0, 0.5, 1, num = 2 and den = 0.5, so the slope is 4 dB per octave.
            const double n = static_cast<double>(xs.size());
            const double mx = std::accumulate(xs.begin(), xs.end(), 0.0) / n;
            const double my = std::accumulate(ys.begin(), ys.end(), 0.0) / n;
            double num = 0.0, den = 0.0;
            for (size_t p = 0; p < xs.size(); ++p)
            {
                num += (xs[p] - mx) * (ys[p] - my);
                den += (xs[p] - mx) * (xs[p] - mx);
            }
            if (den > 1e-9)
                curve.slopes[cls][b] = num / den;
        }
    }
}

void harmonicEnvelope(const std::vector<double>& harmonicHz, const std::vector<double>& harmonicLogAmp,
                      const FormantCurve& curve, std::vector<double>& envelopeDb, std::vector<unsigned char>& valid,
                      double f0)
{
    const size_t bands = curve.bandHz.size();
    envelopeDb.assign(bands, 0.0);
    valid.assign(bands, 0);
    const size_t n = std::min(harmonicHz.size(), harmonicLogAmp.size());
    if (n == 0)
        return;

    double referenceSum = 0.0;
    int referenceBands = 0;
    for (size_t b = 0; b < bands; ++b)
    {
        const double fb = curve.bandHz[b];
        double level;
        // Bands outside the harmonics hold the nearest end's level, so every band has a number
        // even where it is not valid.
        if (fb <= harmonicHz[0])
            level = harmonicLogAmp[0];
        else if (fb >= harmonicHz[n - 1])
            level = harmonicLogAmp[n - 1];
        else
        {
            // fb lies strictly between the first and last harmonic here, so the search lands on an
            // index from 1 to n - 1 and above - 1 exists.
            const size_t above = static_cast<size_t>(
                std::upper_bound(harmonicHz.begin(), harmonicHz.begin() + static_cast<std::ptrdiff_t>(n), fb) -
                harmonicHz.begin());
            const size_t below = above - 1;
            const double span = harmonicHz[above] - harmonicHz[below];
            const double t = span > 0.0 ? (fb - harmonicHz[below]) / span : 0.0;
            level = harmonicLogAmp[below] + t * (harmonicLogAmp[above] - harmonicLogAmp[below]);
        }
        envelopeDb[b] = level * kDbPerNeper;
        // The flag affects fitSlopes only; envelopeShape and the reference mean use the level of
        // an invalid band as well.
        valid[b] = (1.3 * f0 <= fb && fb <= harmonicHz[n - 1]) ? 1 : 0;
        if (fb >= 1500.0 && fb <= 5000.0)
        {
            referenceSum += envelopeDb[b];
            ++referenceBands;
        }
    }
    // With no band in the reference range the levels stay absolute, which avoids dividing by zero.
    if (referenceBands > 0)
    {
        const double mean = referenceSum / referenceBands;
        for (auto& level : envelopeDb)
            level -= mean;
    }
}

std::vector<double> envelopeShape(const std::vector<double>& envelopeDb)
{
    std::vector<double> shape(kShape, 0.0);
    const size_t n = envelopeDb.size();
    if (n == 0)
        return shape;
    const double scale = std::sqrt(2.0 / static_cast<double>(n));
    // Starting at k = 1 makes the result independent of a constant added to all bands, because
    // each of these cosines sums to zero over the 48 bands.
    for (int k = 1; k <= kShape; ++k)
    {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += envelopeDb[i] * std::cos(kPi * k * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        shape[static_cast<size_t>(k - 1)] = scale * sum;
    }
    return shape;
}

FormantCurve formantCurve(const float* samples, size_t count, const std::vector<double>& pitchHz, double sampleRate,
                          double excludeNote)
{
    FormantCurve curve;
    curve.bandHz = bandTable();

    const size_t frames = pitchHz.size();
    // These returns still hand back the band centres. The negated comparison also rejects a NaN
    // sample rate.
    if (frames < 7 || samples == nullptr || !(sampleRate > 0.0))
        return curve;

    std::vector<double> midi(frames, 0.0);
    for (size_t i = 0; i < frames; ++i)
        if (pitchHz[i] > 0.0)
            midi[i] = hzToMidi(pitchHz[i]);

    std::vector<double> window(kWindow);
    for (size_t n = 0; n < kWindow; ++n)
        window[n] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(n) / kWindow);
    const double binHz = sampleRate / kWindow;
    // At 44.1 kHz the limit is 12600 Hz; at 16 kHz it is 0.45 * 16000 = 7200 Hz, below Nyquist.
    const double ceilingHz = std::min(0.45 * sampleRate, 12600.0);

    Measured measured;
    std::vector<std::complex<double>> spectrum(kWindow);
    std::vector<double> harmonicHz, harmonicLog;
    // The bounds leave three frames on either side, so the seven-frame window stays inside the
    // array.
    for (size_t i = 3; i + 3 < frames; i += 2)
    {
        const auto first = midi.begin() + static_cast<std::ptrdiff_t>(i - 3);
        const auto [lowest, highest] = std::minmax_element(first, first + 7);
        // Unvoiced frames hold 0 in midi, so a single one among the seven brings the minimum to 0
        // and rejects the window.
        if (!(*lowest > 0.0) || *highest - *lowest > 0.35)
            continue;
        if (excludeNote >= 0.0 && std::abs(midi[i] - excludeNote) < 0.5)
            continue;

        // Starting 1024 samples early puts the window's peak on the frame's centre. Near the ends
        // start may be negative or run past the take; those samples read as zero.
        const int64_t start = nearest(sampleRate * static_cast<double>(i) * kFrameSeconds) - 1024;
        for (size_t n = 0; n < kWindow; ++n)
        {
            const int64_t at = start + static_cast<int64_t>(n);
            const double v = (at >= 0 && at < static_cast<int64_t>(count)) ? samples[at] : 0.0;
            spectrum[n] = { v * window[n], 0.0 };
        }
        fft(spectrum, false);

        const double f0 = pitchHz[i];
        harmonicHz.clear();
        harmonicLog.clear();
        for (int k = 1; k * f0 < ceilingHz; ++k)
        {
            // Looks for the peak within 0.3 f0 of the harmonic. With f0 = 200 Hz and 44.1 kHz, k =
            // 2 spans 340 to 460 Hz, which is bins 16 to 21. Bin 0 is left out, and 1023 is the
            // last bin below Nyquist.
            const int64_t loRaw = nearest(f0 * (k - 0.3) / binHz);
            const int64_t lo = std::max<int64_t>(loRaw, 1);
            const int64_t hi = nearest(f0 * (k + 0.3) / binHz);
            int64_t bin = lo;
            double amplitude = 1e-12;
            if (!(lo > hi || loRaw > 1023))
            {
                double best = std::abs(spectrum[static_cast<size_t>(lo)]);
                for (int64_t b = lo + 1; b <= std::min<int64_t>(hi, 1023); ++b)
                {
                    const double mag = std::abs(spectrum[static_cast<size_t>(b)]);
                    if (mag > best)
                    {
                        best = mag;
                        bin = b;
                    }
                }
                // The small offset keeps the logarithm finite for digital silence.
                amplitude = best + 1e-12;
            }
            harmonicHz.push_back(static_cast<double>(bin) * binHz);
            harmonicLog.push_back(std::log(amplitude));
        }
        if (harmonicHz.size() < 3)
            continue;

        std::vector<double> envelope;
        std::vector<unsigned char> valid;
        harmonicEnvelope(harmonicHz, harmonicLog, curve, envelope, valid, f0);
        // The shape has to be taken before the envelope is moved away on the next line.
        measured.shape.push_back(envelopeShape(envelope));
        measured.envelope.push_back(std::move(envelope));
        measured.valid.push_back(std::move(valid));
        measured.note.push_back(nearest(midi[i]));
    }

    // The empty centroids left here are what formantClass reads as "no class".
    if (measured.shape.size() < 50)
        return curve;

    const std::vector<int> labels = kMeans(measured, curve.centroids);
    fitSlopes(measured.envelope, measured.valid, measured.note, labels, curve);
    return curve;
}

} // namespace voice::retune
