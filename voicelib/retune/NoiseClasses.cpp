/*
 * Turns samples into two measures per frame, level and high share, and then into classes by a
 * chain of passes over one class vector. Each pass reads what the earlier ones left, so their
 * order matters: breaths are marked and cleared after voiced runs, sibilants are marked and
 * bridged, short runs are dropped, and phone times are applied last. The level thresholds are
 * relative to the noise floor of the same take, so a frame's class depends on the whole input.
 */
#include "voicelib/retune/NoiseClasses.h"

#include "voicelib/notes/Units.h"
#include "voicelib/retune/Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace voice::retune
{

namespace
{
constexpr size_t kWindow = 1024;
constexpr unsigned char kSibilant = 1;
constexpr unsigned char kBreath = 2;

int64_t nearest(double x)
{
    return std::llround(x);
}

// The 2 % quantile of the levels above -100 dB (of all levels when none is),
// interpolated linearly between order statistics.
double noiseFloor(const std::vector<double>& levelDb)
{
    std::vector<double> v;
    for (double l : levelDb)
        if (l > -100.0)
            v.push_back(l);
    if (v.empty())
        v = levelDb;
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size();
    // The rank is fractional: 26 levels give p = 0.5, halfway between the two lowest, and 101
    // levels give p = 2, the third lowest.
    const double p = static_cast<double>(m - 1) * 0.02;
    const size_t i0 = static_cast<size_t>(p);
    // With a single level both indexes stay at 0.
    const size_t i1 = std::min(i0 + 1, m - 1);
    return v[i0] + (v[i1] - v[i0]) * (p - static_cast<double>(i0));
}

// Calls visit(b, e) for each maximal run of `kind`, e being one past its last frame. The scan has
// already moved to e by then, so the visitor may overwrite the run it is given, as the callers
// here do.
template <typename Visit>
void forEachRun(const std::vector<unsigned char>& classes, unsigned char kind, Visit visit)
{
    const size_t n = classes.size();
    size_t i = 0;
    while (i < n)
    {
        if (classes[i] != kind)
        {
            ++i;
            continue;
        }
        const size_t b = i;
        while (i < n && classes[i] == kind)
            ++i;
        visit(b, i);
    }
}
} // namespace

void dropShortRuns(std::vector<unsigned char>& classes, unsigned char kind, size_t minFrames)
{
    forEachRun(classes, kind, [&](size_t b, size_t e) {
        if (e - b < minFrames)
            std::fill(classes.begin() + static_cast<std::ptrdiff_t>(b),
                      classes.begin() + static_cast<std::ptrdiff_t>(e), 0);
    });
}

std::vector<unsigned char> classifyNoise(const std::vector<double>& levelDb, const std::vector<double>& highShare,
                                         const std::vector<double>& pitchHz, const NoisePhones* phones)
{
    const size_t n = pitchHz.size();
    std::vector<unsigned char> c(n, 0);
    // Measures of a different length cannot be matched to the pitch frames, so every frame stays
    // 0.
    if (n == 0 || levelDb.size() != n || highShare.size() != n)
        return c;
    const double floorDb = noiseFloor(levelDb);
    const auto voiced = [&](size_t i) { return pitchHz[i] > 0.0; };

    // With a floor of -60 dB a breath must be above -56 dB. The share limit of 0.6 is the
    // complement of the sibilant test below, so no frame passes both.
    for (size_t i = 0; i < n; ++i)
        if (!voiced(i) && levelDb[i] > floorDb + 4.0 && highShare[i] <= 0.6)
            c[i] = kBreath;

    // A voice's release is not a breath.
    size_t i = 0;
    while (i < n)
    {
        if (!voiced(i))
        {
            ++i;
            continue;
        }
        while (i < n && voiced(i))
            ++i;
        // When a voiced run ends with frame 9, i is 10 and frames 10 to 15 lose a breath mark. i
        // itself stays put, so a voiced run starting within those six frames is still found.
        for (size_t k = i; k < std::min(i + 6, n); ++k)
            if (c[k] == kBreath)
                c[k] = 0;
    }

    for (size_t k = 0; k < n; ++k)
        if (!voiced(k) && levelDb[k] > floorDb + 10.0 && highShare[k] > 0.6)
            c[k] = kSibilant;

    // A dull frame inside a sibilant belongs to it.
    for (size_t k = 0; k + 2 < n; ++k)
        if (c[k] == kSibilant && c[k + 1] == kBreath && (c[k + 2] == kSibilant || (k + 3 < n && c[k + 3] == kSibilant)))
            c[k + 1] = kSibilant;

    // Lengths are checked after the bridging above, so two sibilant frames around one dull frame
    // count as a run of three and stand.
    dropShortRuns(c, kSibilant, 3);
    dropShortRuns(c, kBreath, 15);

    if (phones == nullptr)
        return c;

    // Sibilant runs stand only where the recogniser heard a sibilant.
    const std::vector<double>& sibilant = phones->sibilant;
    // The run is widened by 50 ms on both sides to allow for loose phone times: frames 100 to 109
    // accept a phone from 0.95 s to 1.15 s. With no sibilant phones at all, every sibilant run is
    // cleared.
    forEachRun(c, kSibilant, [&](size_t b, size_t e) {
        const double from = static_cast<double>(b) * kFrameSeconds - 0.05;
        const double to = static_cast<double>(e) * kFrameSeconds + 0.05;
        const bool heard =
            std::any_of(sibilant.begin(), sibilant.end(), [&](double t) { return t >= from && t <= to; });
        if (!heard)
            std::fill(c.begin() + static_cast<std::ptrdiff_t>(b), c.begin() + static_cast<std::ptrdiff_t>(e), 0);
    });

    // Sibilants the recogniser heard but the measures missed, where the frames
    // are at least a little noisy and bright.
    const int64_t frames = static_cast<int64_t>(n);
    // Looser than the first sibilant test (3 dB instead of 10, a share of 0.25 instead of 0.6),
    // because a phone time already vouches for the sound.
    const auto candidate = [&](int64_t k) {
        const size_t f = static_cast<size_t>(k);
        return !voiced(f) && levelDb[f] > floorDb + 3.0 && highShare[f] > 0.25;
    };
    for (double t : sibilant)
    {
        const int64_t u = nearest(t * 100.0);
        if (u < 0 || u >= frames)
            continue;
        bool near = false;
        // A sibilant within three frames of the phone means it is already covered, and nothing is
        // added.
        for (int64_t k = std::max<int64_t>(u - 3, 0); k < std::min<int64_t>(u + 4, frames); ++k)
            near = near || c[static_cast<size_t>(k)] == kSibilant;
        if (near)
            continue;
        int64_t start = -1, end = -1;
        // Takes the span from the first to the last candidate within four frames of the phone. For
        // u = 100 with candidates 98 and 102 the span is 98 to 102, the frames between included.
        for (int64_t k = std::max<int64_t>(u - 4, 0); k < std::min<int64_t>(u + 5, frames); ++k)
            if (candidate(k))
            {
                if (start < 0)
                    start = k;
                end = k + 1;
            }
        if (start < 0)
            continue;
        // The span then grows outwards over adjoining candidates, past the four-frame search; the
        // fill also replaces breath marks in it.
        while (start > 0 && candidate(start - 1))
            --start;
        while (end < frames && candidate(end))
            ++end;
        std::fill(c.begin() + start, c.begin() + end, kSibilant);
    }
    // Added spans can be as short as one frame, so the length rule is applied again.
    dropShortRuns(c, kSibilant, 3);

    // A breath run with a noise phone well inside it is a consonant.
    const std::vector<double>& noise = phones->noise;
    if (!noise.empty())
        forEachRun(c, kBreath, [&](size_t b, size_t e) {
            // Six frames are taken off each end, so a phone at the edge does not clear the breath:
            // a run of frames 100 to 119 is tested from 1.06 s to 1.14 s.
            const double from = static_cast<double>(b + 6) * kFrameSeconds;
            const double to = (static_cast<double>(e) - 6.0) * kFrameSeconds;
            const bool consonant =
                std::any_of(noise.begin(), noise.end(), [&](double t) { return t >= from && t <= to; });
            if (consonant)
                std::fill(c.begin() + static_cast<std::ptrdiff_t>(b), c.begin() + static_cast<std::ptrdiff_t>(e), 0);
        });
    return c;
}

std::vector<unsigned char> noiseClasses(const float* samples, size_t count, const std::vector<double>& pitchHz,
                                        const NoisePhones* phones, const std::function<bool()>& stop, double sampleRate)
{
    const size_t n = pitchHz.size();
    if (n == 0)
        return {};
    if (samples == nullptr || count == 0 || !(sampleRate > 0.0))
        return std::vector<unsigned char>(n, 0);

    std::vector<double> window(kWindow);
    for (size_t k = 0; k < kWindow; ++k)
        window[k] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(k) / static_cast<double>(kWindow - 1));
    // Bin k lies at k * rate / 1024. At 48000 Hz top is 341 and split 85, so bins 2 to 84 count as
    // low and 85 to 340 as high. The 0.48 limit keeps top below the Nyquist bin, 512.
    const auto top =
        static_cast<size_t>(std::min(0.48 * sampleRate, 16000.0) / sampleRate * static_cast<double>(kWindow));
    const auto split = static_cast<size_t>(4000.0 / sampleRate * static_cast<double>(kWindow));

    std::vector<double> levelDb(n), highShare(n);
    std::vector<std::complex<double>> spectrum(kWindow);
    for (size_t i = 0; i < n; ++i)
    {
        if (i % 4096 == 0 && stop && stop())
            return std::vector<unsigned char>(n, 0);
        // Signed, because the window of frame 0 starts 512 samples before the take; positions
        // outside the take read as zero.
        const int64_t first =
            nearest(static_cast<double>(i) * kFrameSeconds * sampleRate) - static_cast<int64_t>(kWindow / 2);
        double energy = 0.0;
        for (size_t k = 0; k < kWindow; ++k)
        {
            const int64_t j = first + static_cast<int64_t>(k);
            const double x = (j >= 0 && j < static_cast<int64_t>(count)) ? samples[j] * window[k] : 0.0;
            spectrum[k] = { x, 0.0 };
            energy += x * x;
        }
        // The small term keeps the logarithm finite: a silent frame gets -120 dB, which noiseFloor
        // leaves out while any level is above -100 dB.
        levelDb[i] = 10.0 * std::log10(energy / static_cast<double>(kWindow) + 1e-12);
        fft(spectrum, false);
        double high = 0.0, low = 0.0;
        // Through a Hann window a constant offset falls almost wholly in bins 0 and 1, so the sums
        // start at bin 2 to keep it out of the low share.
        for (size_t k = 2; k < top; ++k)
        {
            const double re = spectrum[k].real(), im = spectrum[k].imag();
            const double power = (std::isinf(re) || std::isinf(im)) ? INFINITY : re * re + im * im;
            (k >= split ? high : low) += power;
        }
        // The tiny term gives a silent frame a share of 0 instead of 0 / 0.
        highShare[i] = high / (high + low + 1e-20);
    }
    return classifyNoise(levelDb, highShare, pitchHz, phones);
}

} // namespace voice::retune
