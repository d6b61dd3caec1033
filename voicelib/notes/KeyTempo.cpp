/*
 * Estimates key, tempo, meter and beat times from a list of notes. The tempo functions first sort
 * the notes by start, because the later steps rely on that order and on notes, times and weights
 * sharing an index. estimateTempo and fallbackTempo look for one steady period, then pass it
 * through beatPhase and estimateMeter to place the downbeat. trackBeats lets the period drift: one
 * dynamic program chooses a period per window, and a second places beats that follow those
 * periods. Too few notes or too weak a pulse gives an empty result.
 */
#include "voicelib/notes/KeyTempo.h"

#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace voice
{
namespace
{

constexpr double kTwoPi = 2.0 * kPi;
// Both tables are indexed by semitones above the root, so entry 0 belongs to the root and entry 7
// to the fifth. estimateKey rotates them to try each root.
constexpr std::array<double, 12> kMajor { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr std::array<double, 12> kMinor { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

// The three vectors run in parallel: index i is the same note in each.
struct Onsets
{
    std::vector<Note> notes; // in start order
    std::vector<double> times;
    std::vector<double> weights;
};

Onsets sortedOnsets(const std::vector<Note>& notes)
{
    Onsets o;
    o.notes = notes;
    // Stable, so notes that start together keep their input order and results do not vary between
    // runs.
    std::stable_sort(o.notes.begin(), o.notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    for (const auto& n : o.notes)
    {
        o.times.push_back(n.start);
        // The square root lets long notes count more without dominating: 1 s weighs 1 and 0.25 s
        // weighs 0.5. Lengths below 0.05 s count as 0.05.
        o.weights.push_back(std::sqrt(std::max(n.length, 0.05)));
    }
    return o;
}

// How well the onsets agree in phase at `period` s: 1 when all share one.
double coherence(const double* t, const double* w, size_t n, double period)
{
    // Each onset is an arrow whose angle is its place within the period, and the result is the
    // length of the weighted sum over the total weight. Equal onsets at 0, 0.5 and 1 s give 1 for
    // a period of 0.5 s, but 1/3 for 1 s, where the middle one points the other way.
    double x = 0.0, y = 0.0, sum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double a = kTwoPi * t[i] / period;
        x += w[i] * std::cos(a);
        y += w[i] * std::sin(a);
        sum += w[i];
    }
    return sum <= 0.0 ? 0.0 : std::hypot(x, y) / sum;
}

double coherence(const Onsets& o, double period)
{
    return coherence(o.times.data(), o.weights.data(), o.times.size(), period);
}

// Takes the higher of the two middle values when the count is even, so the third of four. The
// input must not be empty.
double upperMedian(std::vector<double> x)
{
    std::sort(x.begin(), x.end());
    return x[x.size() / 2];
}

// A Gaussian bump (sd 2 frames, +-6 frames) per onset, at 100 frames a second.
std::vector<double> onsetEnvelope(const Onsets& o, size_t L, bool roundAway)
{
    std::vector<double> e(L, 0.0);
    for (size_t i = 0; i < o.times.size(); ++i)
    {
        const double x = o.times[i] * 100.0;
        // The two roundings part on negative halves: -2.5 becomes -3 with std::round and -2 with
        // floor(x + 0.5).
        const auto c = static_cast<long>(roundAway ? std::round(x) : std::floor(x + 0.5));
        for (long j = -6; j <= 6; ++j)
        {
            const long k = c + j;
            // Parts of a bump that fall outside the envelope are dropped.
            if (k >= 0 && k < static_cast<long>(L))
                e[static_cast<size_t>(k)] += o.weights[i] * std::exp(-0.5 * (j / 2.0) * (j / 2.0));
        }
    }
    return e;
}

// Favours tempos near 110 bpm on an octave scale: 110 scores 1, while 55 and 220 both score about
// 0.61.
double tempoPrior(double bpm)
{
    const double l = std::log2(bpm / 110.0);
    return std::exp(-0.5 * l * l);
}

// The phase moved back by whole periods to at or before the first onset.
double phaseBeforeFirst(double phase, double period, double firstOnset)
{
    // The period must be positive, or this loop would not end.
    while (phase > firstOnset)
        phase -= period;
    return phase;
}

// Integer-lag autocorrelation, each lag computed once and kept.
class LagTable
{
public:
    // Removes the mean once, so that at() gives correlations rather than raw products. NaN marks a
    // lag not yet computed. The tiny starting energy keeps a constant input from dividing by zero.
    LagTable(const double* x, size_t n) : x_(x, x + n), r_(n, std::numeric_limits<double>::quiet_NaN())
    {
        const double mean = n == 0 ? 0.0 : std::accumulate(x_.begin(), x_.end(), 0.0) / static_cast<double>(n);
        energy_ = 1e-9;
        for (auto& v : x_)
        {
            v -= mean;
            energy_ += v * v;
        }
    }

    double at(long m)
    {
        const auto n = static_cast<long>(x_.size());
        // Lag 0 and lags with fewer than two overlapping samples count as no correlation.
        if (!(m > 0 && m < n - 1))
            return 0.0;
        double& r = r_[static_cast<size_t>(m)];
        if (std::isnan(r))
        {
            double s = 0.0;
            for (long i = 0; i + m < n; ++i)
                s += x_[static_cast<size_t>(i)] * x_[static_cast<size_t>(i + m)];
            // Divided by the full energy and not by the overlap, so longer lags, which sum fewer
            // products, tend towards smaller values.
            r = s / energy_;
        }
        return r;
    }

    double interpolated(double lag)
    {
        const double f = std::floor(lag);
        // Checked before the cast, since converting a double that a long cannot hold is undefined.
        if (!std::isfinite(f) || f < -1.0 || f > static_cast<double>(x_.size()))
            return 0.0;
        const auto m = static_cast<long>(f);
        // Blends the two neighbouring lags: 50.25 takes three quarters of lag 50 and one quarter
        // of lag 51.
        return at(m) + (lag - f) * (at(m + 1) - at(m));
    }

private:
    std::vector<double> x_;
    std::vector<double> r_;
    double energy_ = 1e-9;
};

} // namespace

// Correlates the time spent on each pitch class with both profiles at all twelve roots and returns
// the best match.
std::optional<Key> estimateKey(const std::vector<Note>& notes)
{
    std::array<double, 12> h {};
    double total = 0.0;
    for (const auto& n : notes)
    {
        // The second modulo keeps the index in range for negative keys: -1 % 12 is -1 in C++, and
        // becomes 11.
        h[static_cast<size_t>(((n.key % 12) + 12) % 12)] += n.length;
        total += n.length;
    }
    if (notes.size() < 4 || total < 1.0)
        return std::nullopt;
    // With the means removed here and from the profile, the score below is a Pearson correlation,
    // which does not depend on how long the notes are overall.
    const double hMean = std::accumulate(h.begin(), h.end(), 0.0) / 12.0;
    double V = 0.0;
    for (auto& x : h)
    {
        x -= hMean;
        V += x * x;
    }

    Key best;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (int r = 0; r < 12; ++r)
    {
        for (int mode = 0; mode < 2; ++mode)
        {
            const auto& profile = mode == 0 ? kMajor : kMinor;
            const double pMean = std::accumulate(profile.begin(), profile.end(), 0.0) / 12.0;
            double dot = 0.0, P2 = 0.0;
            for (int k = 0; k < 12; ++k)
            {
                // Turns pitch class k into semitones above root r: for r = 7 and k = 2, -5 becomes
                // 7, the fifth of that root.
                const double p = profile[static_cast<size_t>(((k - r) % 12 + 12) % 12)] - pMean;
                dot += h[static_cast<size_t>(k)] * p;
                P2 += p * p;
            }
            // A flat histogram has no variance and scores 0 for all candidates. Since only a
            // higher score replaces the best, the first one tried, root 0 in major, then wins.
            const double score = V == 0.0 || P2 == 0.0 ? 0.0 : dot / std::sqrt(V * P2);
            if (score > bestScore)
            {
                bestScore = score;
                best.root = r;
                best.minor = mode == 1;
            }
        }
    }
    return best;
}

std::optional<Tempo> estimateTempo(const std::vector<Note>& notes)
{
    if (notes.size() <= 7)
        return std::nullopt;
    const Onsets o = sortedOnsets(notes);

    // The envelope runs about a second past the last onset: for 10 s it has 1108 frames.
    const auto L = static_cast<size_t>(std::trunc((o.times.back() + 1.0) * 100.0)) + 8;
    std::vector<double> e = onsetEnvelope(o, L, false);
    const double mean = std::accumulate(e.begin(), e.end(), 0.0) / static_cast<double>(L);
    for (auto& v : e)
        v -= mean;

    // The scoring below reads a[2 * k] for k up to 150, so indices to 300 must exist. Lags the
    // envelope is too short for stay 0.
    std::vector<double> a(302, 0.0);
    for (size_t lag = 0; lag < std::min<size_t>(L, 302); ++lag)
    {
        double s = 0.0;
        for (size_t i = 0; i + lag < L; ++i)
            s += e[i] * e[i + lag];
        // Averaging over the overlap keeps long lags comparable with short ones.
        a[lag] = s / static_cast<double>(L - lag);
    }
    // a[0] is the envelope's variance and the divisor of the scores below.
    if (a[0] <= 0.0)
        return std::nullopt;

    double f = 0.0, bestScore = -std::numeric_limits<double>::infinity();
    // Lags of 25 to 150 frames cover 240 down to 40 bpm; 50 frames is 120 bpm. The double lag adds
    // half its value, which supports a period that also repeats over two beats.
    for (size_t k = 25; k <= 150; ++k)
    {
        const double bpm = 6000.0 / static_cast<double>(k);
        const double score = tempoPrior(bpm) * (a[k] + 0.5 * a[2 * k]) / a[0];
        if (score > bestScore)
        {
            bestScore = score;
            f = bpm;
        }
    }

    // Whole-frame lags are coarse: 50 and 51 frames are 120 and about 117.6 bpm. Steps of 0.01 bpm
    // within 3 percent of the coarse tempo refine it on the exact onset times.
    double b = 0.97 * f, B = -1.0;
    for (long i = 0;; ++i)
    {
        const double bpm = 0.97 * f + 0.01 * static_cast<double>(i);
        if (!(bpm < 1.03 * f))
            break;
        const double c = coherence(o, 60.0 / bpm);
        if (c > B)
        {
            B = c;
            b = bpm;
        }
    }

    // The median coherence over 40 to 239.5 bpm shows what these onsets reach at an arbitrary
    // tempo. The winner must stand 4.5 times above it: with a median of 0.1 it needs 0.45.
    std::vector<double> others;
    for (int i = 0; i < 400; ++i)
        others.push_back(coherence(o, 60.0 / (40.0 + 0.5 * i)));
    const double m = upperMedian(others);
    if (B < 0.12 || B < 4.5 * m)
        return std::nullopt;

    const double T = 60.0 / b;
    const double phase = phaseBeforeFirst(beatPhase(o.notes, o.times, o.weights, T), T, o.times.front());
    const auto [beats, downbeat] = estimateMeter(o.notes, phase, T);
    return Tempo { b, beats, 4, downbeat };
}

// Finds where beats fall, as an offset in [0, period). It first takes the phase modulo half a
// period, where notes on and off the beat agree, then decides which of the two half-beat positions
// is the beat. For a 0.5 s period and equal notes at 0.1, 0.6 and 0.85 s, the shared phase is 0.1,
// and two notes against one choose 0.1 over 0.35.
double beatPhase(const std::vector<Note>& sortedNotes, const std::vector<double>& onsets,
                 const std::vector<double>& weights, double period)
{
    const double H = period / 2.0;
    double x = 0.0, y = 0.0, sum = 0.0;
    for (size_t i = 0; i < onsets.size() && i < weights.size(); ++i)
    {
        x += weights[i] * std::cos(kTwoPi * onsets[i] / H);
        y += weights[i] * std::sin(kTwoPi * onsets[i] / H);
        sum += weights[i];
    }
    // atan2 may be negative, so H is added before the second fmod to bring the phase into [0, H).
    const double d = sum <= 0.0 ? 0.0 : std::fmod(H + std::fmod(H * std::atan2(y, x) / kTwoPi, H), H);

    auto score = [&](double c) {
        double s = 0.0;
        for (size_t i = 0; i < sortedNotes.size() && i < onsets.size(); ++i)
            s += std::max(sortedNotes[i].length, 0.05) * std::cos(kTwoPi * (onsets[i] - c) / period);
        return s;
    };
    const double choice = score(d + H) > score(d) ? d + H : d;
    return std::fmod(period + std::fmod(choice, period), period);
}

// Picks the beats per bar and the time of a downbeat by matching note weights to the meter
// profiles. Notes must be sorted by start and the period must be positive. Without enough evidence
// it answers 4 beats and the given phase.
std::pair<int, double> estimateMeter(const std::vector<Note>& sortedNotes, double phase, double period)
{
    const size_t n = sortedNotes.size();
    if (n == 0)
        return { 4, phase };
    const double T = period;
    const double t0 = sortedNotes.front().start;

    std::vector<uint8_t> accented(n, 0);
    accented[0] = 1;
    for (size_t i = 1; i < n; ++i)
    {
        const auto& prev = sortedNotes[i - 1];
        // A note is accented after a silence of at least 0.6 beat, which is 0.3 s at 120 bpm. The
        // first note has no predecessor and is accented above.
        accented[i] = (sortedNotes[i].start - (prev.start + prev.length)) / T >= 0.6 ? 1 : 0;
    }
    // An accented short note just before a longer one is a pickup: the
    // accent belongs to the longer note.
    for (size_t i = 0; i + 1 < n; ++i)
    {
        // The loop runs forwards, so an accent that has moved can move again if the note after is
        // longer still.
        const auto& a = sortedNotes[i];
        const auto& b = sortedNotes[i + 1];
        if (accented[i] && b.start - a.start <= 1.05 * T && a.length <= 1.05 * T && b.length >= 1.5 * a.length)
        {
            accented[i] = 0;
            accented[i + 1] = 1;
        }
    }

    std::vector<long long> beatIndex;
    std::vector<double> weight;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const auto& note = sortedNotes[i];
        const double e = (note.start - phase) / T;
        const double f = std::floor(e + 0.5);
        // Only notes within a quarter beat of the grid vote: one at 2.3 beats is 0.3 away and is
        // left out.
        if (!(std::fabs(e - f) <= 0.25))
            continue;
        // An accent multiplies the weight by 1.6, and velocity by 1.0 at 30 or below, rising to
        // 1.4 at 127.
        const double w = std::sqrt(std::max(note.length, 0.05)) * (accented[i] ? 1.6 : 1.0) *
                         (1.0 + 0.4 * std::clamp((note.velocity - 30) / 97.0, 0.0, 1.0));
        beatIndex.push_back(static_cast<long long>(f));
        weight.push_back(w);
        sum += w;
    }
    if (beatIndex.size() < 3 || sum <= 0.0)
        return { 4, phase };

    int bestN = 4, bestOffset = 0;
    double bestNorm = -std::numeric_limits<double>::infinity();
    for (const auto& meter : kMeterProfiles)
    {
        const int N = meter.beatsPerBar;
        double pMean = 0.0;
        for (int i = 0; i < N; ++i)
            pMean += meter.weights[static_cast<size_t>(i)];
        pMean /= N;
        int offset = 0;
        double best = -std::numeric_limits<double>::infinity();
        for (int o = 0; o < N; ++o)
        {
            double s = 0.0;
            for (size_t i = 0; i < beatIndex.size(); ++i)
                s += weight[i] * meter.weights[static_cast<size_t>(((beatIndex[i] + o) % N + N) % N)];
            // The small margin keeps rounding noise from choosing between equal offsets; the
            // lowest one stays.
            if (o == 0 || s > best + 1e-9)
            {
                best = s;
                offset = o;
            }
        }
        // Dividing by the total weight and the profile's mean makes bars of different lengths
        // comparable. A value of 1 means no better than notes spread evenly over the bar.
        const double norm = best / (sum * pMean);
        // A four-beat profile is taken whenever it is reached. Others must beat the best so far by
        // over 15 percent: against 1.10 they need more than 1.265.
        if (N == 4 || norm > bestNorm * 1.15)
        {
            bestN = N;
            bestOffset = offset;
            bestNorm = norm;
        }
    }

    // Beat index i sits at bar position (i + offset) % N, so index -offset is a bar start. Whole
    // bars then move it to the last bar start at or before the first note.
    double g = phase - T * bestOffset;
    const double bar = bestN * T;
    g += bar * std::floor((t0 - g) / bar);
    const double next = g + bar;
    // If the next bar starts within about a beat after the first note, that note is taken as a
    // pickup. With 0.5 s beats in four, a first note at 0 and g at -1.5, the next bar at 0.5 is
    // returned.
    const double downbeat = next - t0 > 0.0 && next - t0 <= 1.05 * T ? next : g;
    return { bestN, downbeat };
}

std::vector<double> lagCorrelation(const double* x, size_t n, const std::vector<double>& lags)
{
    LagTable table(x, n);
    std::vector<double> out;
    out.reserve(lags.size());
    for (double lag : lags)
        out.push_back(table.interpolated(lag));
    return out;
}

// Needs at least 16 notes. On each early return the list is empty and `tempo` is not written.
std::vector<double> trackBeats(const std::vector<Note>& notes, std::optional<Tempo>* tempo)
{
    if (notes.size() <= 15)
        return {};
    const Onsets o = sortedOnsets(notes);
    const double tMin = o.times.front(), tMax = o.times.back();

    // Tempo windows of 20 s every 10 s with enough notes to judge.
    struct Window
    {
        size_t from, count;
    };
    std::vector<Window> windows;
    for (long i = 0;; ++i)
    {
        const double s = tMin + 10.0 * static_cast<double>(i);
        // The first window is tried even for a short recording. Onsets from 0 to 45 s give starts
        // at 0, 10, 20 and 30.
        if (!(s < std::max(tMin + 1.0, tMax - 10.0)))
            break;
        const auto lo = std::lower_bound(o.times.begin(), o.times.end(), s);
        const auto hi = std::lower_bound(o.times.begin(), o.times.end(), s + 20.0);
        if (hi - lo >= 8)
            windows.push_back({ static_cast<size_t>(lo - o.times.begin()), static_cast<size_t>(hi - lo) });
    }
    if (windows.empty())
        windows.push_back({ 0, o.times.size() });

    std::vector<double> raw(400);
    double winnerBpm = 0.0, winnerRaw = 0.0, winnerScore = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < 400; ++i)
    {
        const double bpm = 40.0 + 0.5 * i;
        const double T = 60.0 / bpm;
        double sum = 0.0;
        for (const auto& w : windows)
        {
            const double* t = o.times.data() + w.from;
            const double* wt = o.weights.data() + w.from;
            // A true beat period tends to show at half and double the period too, so those also
            // count, the double at half weight.
            sum += coherence(t, wt, w.count, T) + coherence(t, wt, w.count, T / 2.0) +
                   0.5 * coherence(t, wt, w.count, 2.0 * T);
        }
        raw[static_cast<size_t>(i)] = sum / static_cast<double>(windows.size());
        const double score = tempoPrior(bpm) * raw[static_cast<size_t>(i)];
        if (score > winnerScore)
        {
            winnerScore = score;
            winnerBpm = bpm;
            winnerRaw = raw[static_cast<size_t>(i)];
        }
    }
    const double m = upperMedian(raw);
    // The prior helps choose the winner but is left out of this test, which compares plain
    // coherence with the median over all tempos.
    if (!(m > 0.0) || winnerRaw / m < 1.2)
        return {};

    double latestEnd = -std::numeric_limits<double>::infinity();
    for (const auto& n : o.notes)
        latestEnd = std::max(latestEnd, n.start + n.length);
    const auto L = static_cast<size_t>(std::max(std::trunc((latestEnd + 1.0) * 100.0), 0.0)) + 8;
    std::vector<double> e = onsetEnvelope(o, L, true);
    {
        const double mean = std::accumulate(e.begin(), e.end(), 0.0) / static_cast<double>(L);
        double var = 0.0;
        for (double v : e)
            var += (v - mean) * (v - mean);
        const double sd = std::sqrt(var / static_cast<double>(L));
        // Scaling to unit deviation puts the onsets on a common footing with the fixed spacing
        // penalty used in beat placement.
        for (auto& v : e)
            v = (v - mean) / (sd + 1e-9);
    }

    // Tempo states: beat periods in frames within 1.2 octaves of the global one.
    const double G = 60.0 / winnerBpm * 100.0;
    std::vector<double> periods, logPeriods, prior;
    for (long i = 0;; ++i)
    {
        // Periods run from 25 to just under 150 frames, evenly spaced in octaves. Equal index
        // steps are thus equal tempo ratios, about 0.35 percent each.
        const double v = std::log2(25.0) + 0.005 * static_cast<double>(i);
        if (!(v < std::log2(150.0)))
            break;
        const double p = std::exp2(v);
        const double d = std::log2(p / G);
        if (std::fabs(d) <= 1.2)
        {
            periods.push_back(p);
            logPeriods.push_back(std::log2(p));
            // Falls off with a deviation of 0.2 octave, so states far from the global tempo need
            // much stronger evidence.
            prior.push_back(std::exp(-0.5 * (d / 0.2) * (d / 0.2)));
        }
    }
    const size_t K = periods.size();
    if (K == 0)
        return {};

    std::vector<size_t> windowStarts;
    size_t windowLength = 1200;
    if (L < 1200)
    {
        windowStarts.push_back(0);
        windowLength = L;
    }
    else
        for (size_t s = 0; s + 1200 <= L; s += 50)
            windowStarts.push_back(s);
    const size_t W = windowStarts.size();

    std::vector<double> V(K), next(K);
    // back[w][k] is the state in window w - 1 that leads best to state k, kept for the trace
    // backwards.
    std::vector<std::vector<uint32_t>> back(W, std::vector<uint32_t>(K, 0));
    std::vector<double> twice(K);
    for (size_t w = 0; w < W; ++w)
    {
        const size_t len = windowLength;
        // This flat score stands when the window is too short to measure the longest period over
        // two beats.
        std::vector<double> score(K, std::log(0.001 + 1e-6));
        if (!(2.2 * periods.back() > static_cast<double>(len)))
        {
            for (size_t k = 0; k < K; ++k)
                twice[k] = std::min(2.0 * periods[k], static_cast<double>(len) - 3.0);
            LagTable table(e.data() + windowStarts[w], len);
            for (size_t k = 0; k < K; ++k)
            {
                const double a1 = table.interpolated(periods[k]);
                const double a2 = table.interpolated(twice[k]);
                // The floors keep the logarithm finite where the correlation is zero or negative.
                score[k] = std::log(prior[k] * std::max(a1 + 0.5 * a2, 0.001) + 1e-6);
            }
        }
        if (w == 0)
        {
            V = score;
            continue;
        }
        for (size_t k = 0; k < K; ++k)
        {
            // Between windows the period may move at most 30 states, which is 0.15 octave in half
            // a second.
            const size_t lo = k >= 30 ? k - 30 : 0, hi = std::min(k + 30, K - 1);
            size_t bestL = lo;
            double best = -std::numeric_limits<double>::infinity();
            for (size_t l = lo; l <= hi; ++l)
            {
                const double d = logPeriods[k] - logPeriods[l];
                // The cost grows with the square of the jump: one state costs 0.05 and 30 states
                // cost 45, so slow drift is cheap and sudden change is not.
                const double v = V[l] - 2000.0 * d * d;
                if (v > best)
                {
                    best = v;
                    bestL = l;
                }
            }
            next[k] = best + score[k];
            back[w][k] = static_cast<uint32_t>(bestL);
        }
        std::swap(V, next);
    }
    std::vector<double> windowPeriod(W);
    // Starts from the best final state and follows the stored links back to the first window.
    size_t state = static_cast<size_t>(std::max_element(V.begin(), V.end()) - V.begin());
    for (size_t w = W; w-- > 0;)
    {
        windowPeriod[w] = periods[state];
        if (w > 0)
            state = back[w][state];
    }

    auto periodAt = [&](size_t j) {
        // A window describes its centre, 600 frames after its start. Frame 625 thus lies halfway
        // between windows 0 and 1 and gets the mean of their periods. Frames before the first
        // centre or after the last keep the nearest window's period.
        const double x = (static_cast<double>(j) - 600.0) / 50.0;
        const auto i = static_cast<size_t>(std::clamp(std::floor(x), 0.0, static_cast<double>(W - 1)));
        const double f = std::clamp(x - static_cast<double>(i), 0.0, 1.0);
        return (1.0 - f) * windowPeriod[i] + f * windowPeriod[std::min(i + 1, W - 1)];
    };

    // Beat placement: each beat follows one about a period earlier.
    std::vector<double> lnInt(L + 1, 0.0);
    for (size_t i = 1; i <= L; ++i)
        lnInt[i] = std::log(static_cast<double>(i));
    // D[j] is the best total for a chain of beats ending at frame j. It starts as the onset
    // strength alone, so early frames can open a chain, and pred stays -1 there to mark its start.
    std::vector<double> D(e);
    std::vector<long> pred(L, -1);
    for (size_t j = 0; j < L; ++j)
    {
        const double P = periodAt(j);
        // Gaps between beats may run from half to twice the local period: 25 to 100 frames for a
        // period of 50.
        const auto lo = std::max(static_cast<long>(std::round(P / 2.0)), 1L);
        if (static_cast<long>(j) < lo)
            continue;
        const auto hi = static_cast<long>(std::round(2.0 * P));
        if (lo > hi)
        {
            D[j] = -std::numeric_limits<double>::infinity();
            continue;
        }
        const double lnP = std::log(P);
        const auto jl = static_cast<long>(j);
        long bestK = -1;
        double best = -std::numeric_limits<double>::infinity();
        for (long k = std::max(jl - hi, 0L); k <= jl - lo; ++k)
        {
            const double r = lnInt[static_cast<size_t>(jl - k)] - lnP;
            // The penalty follows the squared log ratio of gap to period, so half and double cost
            // the same. A gap of 55 against 50 costs about 2.3.
            const double c = D[static_cast<size_t>(k)] - 250.0 * r * r;
            if (bestK < 0 || c > best)
            {
                best = c;
                bestK = k;
            }
        }
        D[j] = e[j] + best;
        pred[j] = bestK;
    }
    // The last beat is sought within the final period, so the chain reaches the end of the
    // envelope instead of stopping at an earlier, higher total.
    const auto tail = static_cast<size_t>(std::max(static_cast<long>(std::round(periodAt(L - 1))), 1L));
    const size_t from = L > tail ? L - tail : 0;
    size_t last = from;
    for (size_t j = from; j < L; ++j)
        if (D[j] > D[last])
            last = j;
    std::vector<double> beats;
    // Follows the links from the last beat to the first, which yields the times backwards until
    // they are reversed.
    for (long j = static_cast<long>(last); j >= 0; j = pred[static_cast<size_t>(j)])
        beats.push_back(static_cast<double>(j) / 100.0);
    std::reverse(beats.begin(), beats.end());

    if (beats.size() < 4)
        return {};
    if (tempo != nullptr)
    {
        std::vector<double> intervals;
        for (size_t i = 1; i < beats.size(); ++i)
            intervals.push_back(beats[i] - beats[i - 1]);
        // The median interval is little affected by a few stretched or squeezed beats.
        const double I = upperMedian(intervals);
        const auto [N, db] = estimateMeter(o.notes, beats.front(), I);
        // estimateMeter assumes an even grid, whereas tracked beats drift, so its downbeat is
        // moved to the closest beat actually returned.
        double nearest = beats.front();
        for (double b : beats)
            if (std::fabs(b - db) < std::fabs(nearest - db))
                nearest = b;
        *tempo = Tempo { 60.0 / I, N, 4, nearest };
    }
    return beats;
}

// Scans 50 to 200 bpm in steps of 0.25 by coherence alone and needs only five notes. Equal scores
// keep the slower tempo.
std::optional<Tempo> fallbackTempo(const std::vector<Note>& notes)
{
    if (notes.size() <= 4)
        return std::nullopt;
    const Onsets o = sortedOnsets(notes);
    double b = 50.0, best = -1.0;
    for (int i = 0; i <= 600; ++i)
    {
        const double bpm = 50.0 + 0.25 * i;
        const double c = coherence(o, 60.0 / bpm);
        if (c > best)
        {
            best = c;
            b = bpm;
        }
    }
    // This threshold is fixed, not relative to other tempos as in estimateTempo.
    if (best < 0.35)
        return std::nullopt;
    // Doubling or halving brings the tempo into 70 to 150 bpm: 60 becomes 120 and 180 becomes 90.
    double c = b;
    while (c < 70.0 && 2.0 * c <= 200.0)
        c *= 2.0;
    while (c > 150.0 && c / 2.0 >= 50.0)
        c /= 2.0;
    const double bpm = c >= 70.0 && c <= 150.0 ? c : b;
    const double T = 60.0 / bpm;
    const double phase = phaseBeforeFirst(beatPhase(o.notes, o.times, o.weights, T), T, o.times.front());
    const auto [beats, downbeat] = estimateMeter(o.notes, phase, T);
    // Rounding comes last, so phase and meter were worked out with the finer value: 92.25 bpm is
    // reported as 92.
    return Tempo { std::clamp(std::floor(bpm + 0.5), 30.0, 260.0), beats, 4, downbeat };
}

} // namespace voice
