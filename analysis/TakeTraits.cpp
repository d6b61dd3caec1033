/*
 * Measures voice qualities of a take as curves per frame, values per note and means per take, with
 * NaN (or -1 for some means) where nothing could be measured. A new result sets off the
 * measurements that need only the analysis: pitch, tone, ring and the harmonic ladders of the
 * notes. Phones then group those ladders by vowel, while separately supplied traits give the air
 * curve and, when measureTake is called, the smoothed curves, jitter, shimmer and vibrato. Result,
 * phones and traits can arrive at different times, so each step checks that what it combines is
 * present. Frame curves share the take grid, on which f0 frame i sits at i plus the f0 offset.
 */
#include "analysis/TakeTraits.h"

#include "render/RetunerCore.h"
#include "voicelib/notes/Units.h"
#include "voicelib/retune/TakeTraits.h"

#include <algorithm>
#include <cmath>

namespace
{
using voice::kFrameSeconds;              // the take grid
constexpr double kColumnSeconds = 0.005; // spectrum columns
constexpr size_t kBands = 200;           // spectrum bands per column
constexpr size_t kHarmonicBytes = 32;    // harmonics bytes per f0 frame
constexpr size_t kLadderSize = 10;       // harmonics in a ladder
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Spectrum bands: band j is centred on 50 * 320^(j/199) Hz.
constexpr size_t kBodyFirst = 72, kBodyLast = 127;  // about 0.40..1.98 kHz
constexpr size_t kRingFirst = 134, kRingLast = 147; // about 2.43..3.54 kHz

// Logarithmic spacing: band 0 lies at 50 Hz and band 199 at 16000 Hz.
double bandHz(size_t band)
{
    return 50.0 * std::pow(320.0, static_cast<double>(band) / 199.0);
}

/** Linear power of a spectrum byte. */
const std::array<double, 256>& bytePower()
{
    // Bytes span 60 dB: 0 becomes -60 dB, a power of 1e-6, and 255 becomes 0 dB, a power of 1.
    // Built on the first call, then only read.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t {};
        for (size_t b = 0; b < t.size(); ++b)
            t[b] = std::pow(10.0, (static_cast<double>(b) / 255.0 * 60.0 - 60.0) / 10.0);
        return t;
    }();
    return table;
}

/** The bands whose centre lies within 100..5000 Hz, for the level of a column. */
std::pair<size_t, size_t> levelBands()
{
    // Starts inverted so that the first match sets both ends. With the present spacing the result
    // is bands 24 to 158, about 100 to 4875 Hz.
    size_t first = kBands, last = 0;
    for (size_t j = 0; j < kBands; ++j)
    {
        const double hz = bandHz(j);
        if (hz >= 100.0 && hz <= 5000.0)
        {
            first = std::min(first, j);
            last = std::max(last, j);
        }
    }
    return { first, last };
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Demands the exact size, because frames are later addressed by index without a further check. The
// harmonics pointer must not be null.
bool harmonicsUsable(const AnalysisResult& r)
{
    return r.harmonics->size() == kHarmonicBytes * r.f0.size();
}

// One whole column is enough here; columnAt then refuses times beyond the columns that exist.
bool spectrumUsable(const AnalysisResult& r)
{
    return r.spectrum->size() >= kBands;
}

/** Take frame of f0 frame 0: round(f0Start / 0.01), never below 0. */
size_t f0Offset(const AnalysisResult& r)
{
    return static_cast<size_t>(std::max<long long>(0, std::llround(r.f0Start / kFrameSeconds)));
}

/** The spectrum column nearest `seconds`, or -1 when there is none. */
long long columnAt(const AnalysisResult& r, double seconds)
{
    // Rounds to the nearest column: 0.013 s is 2.6 columns and gives column 3.
    const long long c = std::llround(seconds / kColumnSeconds);
    const long long columns = static_cast<long long>(r.spectrum->size() / kBands);
    return c >= 0 && c < columns ? c : -1;
}

/** The mean of the numbers of a curve; `none` when it has none. */
double meanOf(const std::vector<float>& curve, double none)
{
    double sum = 0.0;
    size_t count = 0;
    for (const float v : curve)
        if (!std::isnan(v))
        {
            sum += v;
            ++count;
        }
    return count > 0 ? sum / static_cast<double>(count) : none;
}

/** Tone of one f0 frame: the tilt of its harmonic levels in dB per octave,
    mapped to 0..1; NaN with fewer than four harmonics or no fit. */
float toneOfFrame(const uint8_t* bytes, double f0)
{
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int m = 0;
    // Stops at 10 kHz or after 32 harmonics, whichever comes first. An f0 of 3000 Hz leaves three
    // harmonics, too few for a fit.
    for (size_t k = 1; k <= kHarmonicBytes && static_cast<double>(k) * f0 <= 10000.0; ++k)
    {
        const uint8_t b = bytes[k - 1];
        // A zero byte is left out of the fit; counted as -40 dB it would bend the slope.
        if (b == 0)
            continue;
        const double x = std::log2(static_cast<double>(k) * f0);
        // Level in dB below full scale: byte 255 is 0 dB, and each step down is 40/255 dB.
        const double y = (static_cast<double>(b) - 255.0) * 40.0 / 255.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++m;
    }
    if (m < 4)
        return kNaN;
    // Least-squares line of level over log2 of frequency, so the slope comes out in dB per octave.
    // The test is written negated so that a NaN fails it too.
    const double d = m * sxx - sx * sx;
    if (!(d > 1e-9))
        return kNaN;
    const double slope = (m * sxy - sx * sy) / d;
    if (std::isnan(slope))
        return kNaN;
    // A tilt of -24 dB per octave or steeper gives 0, -15 gives 0.5, and -6 or flatter gives 1.
    return static_cast<float>(clamp01((slope + 24.0) / 18.0));
}

/** Ring of one spectrum column, 0..1. */
float ringOfColumn(const uint8_t* column)
{
    const auto& power = bytePower();
    double body = 0.0, band = 0.0;
    for (size_t j = kBodyFirst; j <= kBodyLast; ++j)
        body += power[column[j]];
    for (size_t j = kRingFirst; j <= kRingLast; ++j)
        band += power[column[j]];
    // Means rather than sums, since the body has 56 bands and the ring only 14.
    body /= static_cast<double>(kBodyLast - kBodyFirst + 1);
    band /= static_cast<double>(kRingLast - kRingFirst + 1);
    const double db = 10.0 * std::log10((band + 1e-12) / (body + 1e-12));
    // A ring 30 dB below the body gives 0, 17.5 dB below gives 0.5, and 5 dB below or stronger
    // gives 1.
    return static_cast<float>(clamp01((db + 30.0) / 25.0));
}

/** A note's ladder: the mean level of harmonics 1..10 over the loud f0 frames
    of the note less 30 ms at each end, from five such frames on. */
TakeTraits::Ladder noteLadder(const AnalysisResult& r, const voice::Note& note)
{
    // Stays wholly NaN when too few frames count, so a ladder is either complete or empty. The hop
    // must be above zero, which setResult checks before it calls.
    TakeTraits::Ladder ladder = TakeTraits::unmeasuredLadder();
    const double hop = r.f0Hop;
    // Rounded inwards, so that no frame from the 30 ms margins gets in. A note too short for its
    // margins ends with last below first and the loop does not run.
    const double first = std::max(0.0, std::ceil((note.start + 0.03 - r.f0Start) / hop));
    const double last = std::floor((note.start + note.length - 0.03 - r.f0Start) / hop);
    const double frames = static_cast<double>(r.f0.size());
    std::array<double, kLadderSize> sums {};
    int counted = 0;
    for (double f = first; f <= last && f < frames; f += 1.0)
    {
        const uint8_t* bytes = r.harmonics->data() + static_cast<size_t>(f) * kHarmonicBytes;
        // A frame counts when its strongest harmonic reaches byte 250, about -0.8 dB; quieter
        // frames would pull the mean down.
        if (*std::max_element(bytes, bytes + kHarmonicBytes) < 250)
            continue;
        for (size_t k = 0; k < kLadderSize; ++k)
            sums[k] += static_cast<double>(bytes[k]) / 255.0 * 40.0 - 40.0;
        ++counted;
    }
    if (counted >= 5)
        for (size_t k = 0; k < kLadderSize; ++k)
            ladder[k] = static_cast<float>(sums[k] / counted);
    return ladder;
}

// Testing the first harmonic is enough, because noteLadder fills all ten or none.
bool hasLadder(const TakeTraits::Ladder& ladder)
{
    return !std::isnan(ladder[0]);
}

/** Frame vibrato of one unbroken run of cents [first, first + length):
    writes rate and depth over the run and adds to the phrase weights. */
void runVibrato(const std::vector<double>& cents, size_t first, size_t length, size_t offset, TakeTraits& t,
                double& total, double& weighted)
{
    constexpr size_t kHalf = 12; // the 25-frame moving mean the pitch is detrended against
    if (length < 2 * kHalf + 1)
        return;
    std::vector<double> d;
    d.reserve(length - 2 * kHalf);
    // Only frames with 12 neighbours on both sides are detrended, so d is 24 shorter than the run.
    // This removes slow glides and leaves the oscillation.
    for (size_t m = first + kHalf; m + kHalf < first + length; ++m)
    {
        double sum = 0.0;
        for (size_t k = m - kHalf; k <= m + kHalf; ++k)
            sum += cents[k];
        d.push_back(cents[m] - sum / static_cast<double>(2 * kHalf + 1));
    }
    const size_t count = d.size();
    // With the 24 frames lost above, a run needs at least 64 frames to be measured.
    if (count < 40)
        return;
    double mean = 0.0;
    for (const double v : d)
        mean += v;
    mean /= static_cast<double>(count);
    double energy = 0.0;
    for (double& v : d)
    {
        // Centres the detrended pitch; a leftover offset would raise the correlation at every lag.
        v -= mean;
        energy += v * v;
    }
    // A perfectly flat run has no energy to divide by, and so no vibrato.
    if (!(energy > 0.0))
        return;
    size_t bestLag = 0;
    // The starting value is also the threshold: a lag must correlate above 0.3 to count, or the
    // run is left unmeasured.
    double bestR = 0.3;
    // Lags of 12 to 28 frames of 10 ms cover rates from about 8.3 down to 3.6 Hz.
    for (size_t lag = 12; lag < std::min<size_t>(count, 29); ++lag)
    {
        double s = 0.0;
        for (size_t m = 0; m + lag < count; ++m)
            s += d[m] * d[m + lag];
        // Divided by the full energy although longer lags sum fewer products, which favours the
        // shorter of two equally good periods.
        const double r = s / energy;
        if (r > bestR)
        {
            bestR = r;
            bestLag = lag;
        }
    }
    if (bestLag == 0)
        return;
    // The RMS of a sine times the square root of 2 is its amplitude, so depth is the swing to one
    // side in cents.
    const double depth = std::sqrt(energy / static_cast<double>(count)) * std::sqrt(2.0);
    // A lag of 20 frames gives 5 Hz.
    const double rate = (1.0 / kFrameSeconds) / static_cast<double>(bestLag); // a period of bestLag frames
    const size_t n = t.vibratoRate.size();
    // Writes over the whole run, including the 12 frames at each end that detrending left out.
    for (size_t i = first; i < first + length && i + offset < n; ++i)
    {
        t.vibratoRate[i + offset] = static_cast<float>(rate);
        t.vibratoDepth[i + offset] = static_cast<float>(depth);
    }
    // Reached only by runs with vibrato, so runs without it do not dilute the mean depth of the
    // take.
    total += static_cast<double>(length);
    weighted += depth * static_cast<double>(length);
}
} // namespace

TakeTraits::Ladder TakeTraits::unmeasuredLadder()
{
    Ladder l;
    l.fill(kNaN);
    return l;
}

std::array<double, TakeTraits::kTraitCount> TakeTraits::nanMeans()
{
    std::array<double, kTraitCount> m;
    m.fill(std::numeric_limits<double>::quiet_NaN());
    return m;
}

std::array<TakeTraits::Ladder, TakeTraits::kVowelClasses> TakeTraits::unmeasuredVowels()
{
    std::array<Ladder, kVowelClasses> v;
    v.fill(unmeasuredLadder());
    return v;
}

// Rebuilds what depends on the result alone. Phones for a result with another id must be set after
// this call, which drops the ones held.
void TakeTraits::setResult(std::shared_ptr<const AnalysisResult> newResult)
{
    if (result == nullptr || newResult == nullptr || result->id != newResult->id)
        phones = nullptr;
    // A copy of the same analysis (an undo, a note operation) keeps the Air
    // lane: its curves are the same, and the Retuner tags them with the copy
    // once it has it. Any other result has no curves until they are its own.
    const bool sameAnalysis = !air.empty() && newResult != nullptr && newResult->id != 0 && newResult->id == airOf;
    // The comparisons above must come first: the move leaves newResult null.
    result = std::move(newResult);
    if (!sameAnalysis)
        buildAir();
    pitch.clear();
    noteDeviations.clear();
    noteVibrato.clear();
    tone.clear();
    ring.clear();
    toneMean = -1.0;
    ringMean = -1.0;
    noteLadders.clear();
    ladder = unmeasuredLadder();

    if (result != nullptr)
    {
        const AnalysisResult& r = *result;
        const size_t frames = static_cast<size_t>(std::floor(r.length / kFrameSeconds)) + 2;
        // Made before the note loop, since deviation and vibrato are both measured on it.
        pitch = RetunerCore::framePitch(r, frames);
        for (const voice::Note& note : r.notes)
        {
            // The per-note lists follow the order of r.notes, so one index serves them all.
            noteDeviations.push_back(voice::retune::pitchDeviation(pitch, note.start, note.start + note.length));
            const auto [rate, depth] = voice::retune::measureVibrato(pitch, note.start, note.start + note.length);
            noteVibrato.push_back({ rate, depth });
        }

        const size_t offset = f0Offset(r);
        // Extended by the offset so that the index is a take frame; the frames before the first f0
        // stay NaN.
        tone.assign(r.f0.size() + offset, kNaN);
        ring.assign(r.f0.size() + offset, kNaN);
        const bool withHarmonics = harmonicsUsable(r);
        const bool withSpectrum = spectrumUsable(r);
        for (size_t i = 0; i < r.f0.size(); ++i)
        {
            const double f0 = r.f0[i];
            // Unvoiced frames, and a NaN pitch, are skipped and keep NaN in both curves.
            if (!(f0 > 0.0))
                continue;
            if (withHarmonics)
                tone[i + offset] = toneOfFrame(r.harmonics->data() + i * kHarmonicBytes, f0);
            if (withSpectrum)
            {
                const long long c = columnAt(r, r.f0Start + static_cast<double>(i) * r.f0Hop);
                if (c >= 0)
                    ring[i + offset] = ringOfColumn(r.spectrum->data() + static_cast<size_t>(c) * kBands);
            }
        }
        toneMean = meanOf(tone, -1.0);
        ringMean = meanOf(ring, -1.0);

        noteLadders.assign(r.notes.size(), unmeasuredLadder());
        if (withHarmonics && r.f0Hop > 0.0)
        {
            std::array<double, kLadderSize> sums {};
            int measuredNotes = 0;
            for (size_t n = 0; n < r.notes.size(); ++n)
            {
                noteLadders[n] = noteLadder(r, r.notes[n]);
                if (!hasLadder(noteLadders[n]))
                    continue;
                // The take's ladder is the mean of the note ladders, so a long note weighs no more
                // than a short one.
                for (size_t k = 0; k < kLadderSize; ++k)
                    sums[k] += noteLadders[n][k];
                ++measuredNotes;
            }
            if (measuredNotes > 0)
                for (size_t k = 0; k < kLadderSize; ++k)
                    ladder[k] = static_cast<float>(sums[k] / measuredNotes);
        }
    }
    // Also without a result or ladders: the vowels of the notes replaced must
    // not stay.
    resetMeasures();
}

void TakeTraits::setPhones(std::shared_ptr<const Analysis::PhoneLine> newPhones)
{
    phones = std::move(newPhones);
    resetMeasures();
}

// Refreshes only the air curve. The other curves taken from the traits change when measureTake
// runs.
void TakeTraits::setTraits(std::shared_ptr<const RetunerTraits> newTraits)
{
    traits = std::move(newTraits);
    buildAir();
}

void TakeTraits::buildAir()
{
    // Cleared before the check, so a mismatch leaves no air curve rather than an old one.
    air.clear();
    airMean = -1.0;
    airOf = 0;
    // Curves measured on another take (the one before, whose measurement
    // ended after this take came) must not be drawn under this one.
    if (traits == nullptr || result == nullptr || traits->result != result.get())
        return;
    // Remembered so that setResult can recognise a later copy of this analysis by its id, although
    // the copy is another object.
    airOf = result->id;
    air.resize(traits->harmonicity.size());
    for (size_t k = 0; k < air.size(); ++k)
    {
        const float hnr = traits->harmonicity[k];
        // Less harmonicity means more air: 26 gives 0, 16 gives 0.5, and 6 or lower gives 1.
        air[k] = std::isnan(hnr) ? kNaN : static_cast<float>(clamp01((26.0 - hnr) / 20.0));
    }
    airMean = meanOf(air, -1.0);
}

void TakeTraits::measureTake()
{
    // Lowered first, so every early return leaves the take marked as unmeasured. It is raised
    // again only after all the curves are in place.
    measured = false;
    if (result == nullptr || traits == nullptr || traits->result != result.get() || traits->cepstralPeak.empty())
        return;
    const AnalysisResult& r = *result;
    const RetunerTraits& t = *traits;
    const size_t f0Frames = r.f0.size();
    const size_t offset = f0Offset(r);
    // The longest of the curves sets the common length, so each copy below fits and the shorter
    // ones end in NaN.
    const size_t n = std::max(
        { t.ring.size(), t.harmonicTilt.size(), t.cepstralPeak.size(), t.brightness.size(), f0Frames + offset });

    Curves rawCurves;
    const auto copyCurve = [n](std::vector<float>& into, const std::vector<float>& from) {
        into.assign(n, kNaN);
        std::copy(from.begin(), from.end(), into.begin());
    };
    copyCurve(rawCurves.ringing, t.ring);
    copyCurve(rawCurves.pressed, t.harmonicTilt);
    copyCurve(rawCurves.clear, t.cepstralPeak);
    copyCurve(rawCurves.bright, t.brightness);

    // Pitch in cents and level in dB per f0 frame, NaN where there is none.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> cents(f0Frames, nan), level(f0Frames, nan);
    const bool withSpectrum = spectrumUsable(r);
    const auto [levelFirst, levelLast] = levelBands();
    const auto& power = bytePower();
    for (size_t i = 0; i < f0Frames; ++i)
    {
        if (!(r.f0[i] > 0.0f))
            continue;
        // 440 Hz gives 0 and 880 Hz gives 1200.
        cents[i] = 100.0 * (voice::hzToMidi(static_cast<double>(r.f0[i])) - 69.0); // cents from A 440
        if (!withSpectrum)
            continue;
        const long long c = columnAt(r, r.f0Start + static_cast<double>(i) * r.f0Hop);
        if (c < 0)
            continue;
        const uint8_t* column = r.spectrum->data() + static_cast<size_t>(c) * kBands;
        double sum = 0.0;
        // Powers are summed before the logarithm is taken, because dB values cannot simply be
        // added.
        for (size_t j = levelFirst; j <= levelLast; ++j)
            sum += power[column[j]];
        level[i] = 10.0 * std::log10(sum + 1e-12);
    }

    // Frame-to-frame jitter: the second difference of the pitch and the level.
    std::vector<float> rawJitter(n, kNaN), rawShimmer(n, kNaN);
    for (size_t i = 1; i + 1 < f0Frames; ++i)
    {
        const size_t at = i + offset;
        if (at >= n || std::isnan(cents[i - 1]) || std::isnan(cents[i]) || std::isnan(cents[i + 1]))
            continue;
        // A steady glide cancels out: 100, 110, 120 cents gives 0, while 100, 110, 105 gives 15. A
        // gap in any of the three frames leaves NaN.
        rawJitter[at] = static_cast<float>(std::abs(cents[i - 1] - 2.0 * cents[i] + cents[i + 1]));
        if (!std::isnan(level[i - 1]) && !std::isnan(level[i]) && !std::isnan(level[i + 1]))
            rawShimmer[at] = static_cast<float>(std::abs(level[i - 1] - 2.0 * level[i] + level[i + 1]));
    }

    Curves smoothCurves;
    // A median over up to 41 frames with at least 10 numbers removes outliers, then a mean over up
    // to 101 frames evens out the rest.
    smoothLane(smoothCurves.ringing, rawCurves.ringing, 20, 10, 50);
    smoothLane(smoothCurves.pressed, rawCurves.pressed, 20, 10, 50);
    smoothLane(smoothCurves.clear, rawCurves.clear, 20, 10, 50);
    smoothLane(smoothCurves.bright, rawCurves.bright, 20, 10, 50);
    std::vector<float> smoothJitter, smoothShimmer;
    // A mean half-width of 0 stops after the median; the steady curve gets its averaging further
    // down.
    smoothLane(smoothJitter, rawJitter, 20, 10, 0);
    smoothLane(smoothShimmer, rawShimmer, 20, 10, 0);

    rawCurves.steady.assign(n, kNaN);
    for (size_t k = 0; k < n; ++k)
        if (!std::isnan(smoothJitter[k]) && !std::isnan(smoothShimmer[k]))
            rawCurves.steady[k] = -(std::log(smoothJitter[k] + 0.001f) + std::log(smoothShimmer[k] + 0.001f));
    // A median half-width of 0 passes each value through unchanged, so only the mean acts.
    smoothLane(smoothCurves.steady, rawCurves.steady, 0, 1, 50);

    // Frame vibrato over every unbroken run of pitch of 60 frames or more.
    vibratoRate.assign(n, kNaN);
    vibratoDepth.assign(n, kNaN);
    double total = 0.0, weighted = 0.0;
    for (size_t i = 0; i < f0Frames;)
    {
        if (std::isnan(cents[i]))
        {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < f0Frames && !std::isnan(cents[end]))
            ++end;
        if (end - i >= 60)
            runVibrato(cents, i, end - i, offset, *this, total, weighted);
        i = end;
    }
    // Weighted by run length: 100 frames at depth 30 and 300 at depth 50 give 45.
    vibratoDepthMean = total > 0.0 ? weighted / total : nan;

    // Must be taken before smoothCurves is moved away below.
    means = { meanOf(smoothCurves.ringing, nan), meanOf(smoothCurves.pressed, nan), meanOf(smoothCurves.clear, nan),
              meanOf(smoothCurves.bright, nan), meanOf(smoothCurves.steady, nan) };
    raw = std::move(rawCurves);
    smooth = std::move(smoothCurves);
    jitter = std::move(smoothJitter);
    shimmer = std::move(smoothShimmer);
    measured = true;
}

// Groups the note ladders by the vowel sung. It reads noteLadders, so setResult calls it only
// after filling them.
void TakeTraits::resetMeasures()
{
    noteVowels.clear();
    vowelLadders = unmeasuredVowels();
    vowelNotes.fill(0);
    if (result == nullptr || phones == nullptr)
        return;

    std::array<std::array<double, kLadderSize>, kVowelClasses> sums {};
    for (size_t n = 0; n < result->notes.size(); ++n)
    {
        const voice::Note& note = result->notes[n];
        const uint8_t v = noteVowelClass(phones->times, phones->vowels, note.start, note.length);
        // Added before any skip, so noteVowels keeps one entry per note even where the note has no
        // vowel or no ladder.
        noteVowels.push_back(v);
        if (v == 0 || v >= kVowelClasses || n >= noteLadders.size() || !hasLadder(noteLadders[n]))
            continue;
        for (size_t k = 0; k < kLadderSize; ++k)
            sums[v][k] += noteLadders[n][k];
        ++vowelNotes[v];
    }
    for (size_t v = 1; v < kVowelClasses; ++v)
        if (vowelNotes[v] > 2)
            for (size_t k = 0; k < kLadderSize; ++k)
                vowelLadders[v][k] = static_cast<float>(sums[v][k] / vowelNotes[v]);
}

// Running median, then running mean, both ignoring NaN. A gap in the input stays a gap in the
// output. `out` must be another vector than `in`, since it is overwritten before `in` is read.
void smoothLane(std::vector<float>& out, const std::vector<float>& in, unsigned medianHalfWidth, int minCount,
                unsigned meanHalfWidth)
{
    const size_t n = in.size();
    out.assign(n, kNaN);
    if (n == 0)
        return;

    std::vector<float> medians(n, kNaN);
    std::vector<float> window;
    window.reserve(2 * static_cast<size_t>(medianHalfWidth) + 1);
    for (size_t i = 0; i < n; ++i)
    {
        if (std::isnan(in[i]))
            continue;
        window.clear();
        // Compared before subtracting, as an unsigned index would wrap below zero near the start.
        const size_t lo = i >= medianHalfWidth ? i - medianHalfWidth : 0;
        const size_t hi = std::min(n - 1, i + medianHalfWidth);
        for (size_t j = lo; j <= hi; ++j)
            if (!std::isnan(in[j]))
                window.push_back(in[j]);
        if (static_cast<long long>(window.size()) < minCount)
            continue;
        // With an even count this picks the upper middle value: 1, 2, 3, 4 gives 3.
        const auto middle = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
        std::nth_element(window.begin(), middle, window.end());
        medians[i] = *middle;
    }

    if (meanHalfWidth == 0)
    {
        out = std::move(medians);
        return;
    }
    // Running sums of the medians and of their count, so each mean costs two lookups.
    std::vector<double> sums(n + 1, 0.0);
    std::vector<size_t> counts(n + 1, 0);
    for (size_t i = 0; i < n; ++i)
    {
        const bool number = !std::isnan(medians[i]);
        // A gap adds 0, since a single NaN would spoil every later sum.
        sums[i + 1] = sums[i] + (number ? medians[i] : 0.0);
        counts[i + 1] = counts[i] + (number ? 1 : 0);
    }
    for (size_t i = 0; i < n; ++i)
    {
        if (std::isnan(medians[i]))
            continue;
        const size_t lo = i >= meanHalfWidth ? i - meanHalfWidth : 0;
        const size_t hi = std::min(n - 1, i + meanHalfWidth);
        // The frame's own median is a number, so the count is at least 1. Medians 1, NaN, 3 with a
        // half-width of 2 give 4 / 2 = 2 at both ends.
        out[i] = static_cast<float>((sums[hi + 1] - sums[lo]) / static_cast<double>(counts[hi + 1] - counts[lo]));
    }
}

// Picks the vowel sounding at the middle of the note, else the first one that begins after it and
// before the note ends. The times must ascend for the binary search.
uint8_t noteVowelClass(const std::vector<float>& times, const std::vector<uint8_t>& vowels, double start, double length)
{
    const float mid = static_cast<float>(start + length / 2.0);
    const double end = start + length;
    const size_t count = std::min(times.size(), vowels.size());
    // The last phone begun at or before the middle.
    const size_t after = static_cast<size_t>(
        std::upper_bound(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(count), mid) - times.begin());
    if (after > 0)
    {
        const size_t at = after - 1;
        // A vowel begun 4 s or more before the middle is too old to count for this note.
        if (vowels[at] != 0 && static_cast<double>(mid) - static_cast<double>(times[at]) < 4.0)
            return vowels[at];
    }
    // For a note from 1 to 2 s with a consonant at 1.2 and a vowel at 1.6, the middle falls on the
    // consonant and the vowel at 1.6 is taken.
    for (size_t k = after; k < count && static_cast<double>(times[k]) < end; ++k)
        if (vowels[k] != 0)
            return vowels[k];
    return 0;
}
