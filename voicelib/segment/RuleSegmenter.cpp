/*
 * Splits a pitch line into notes with fixed rules instead of a model. Frames that are voiced,
 * confident and loud enough form runs; each run is divided where the smoothed pitch settles on a
 * new level, and each of those segments again at level dips and onset peaks. Every remaining piece
 * is measured for pitch, attack, settling, vibrato and drift, and a last pass folds short glides
 * into the note before them. The steps share per-frame arrays and thresholds held in one object,
 * so the frame pitches and the onset threshold must be computed before segmentation.
 */
#include "voicelib/segment/RuleSegmenter.h"

#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace voice
{
namespace
{

// Upper median: the element at n / 2 of the ascending order.
double upperMedian(std::vector<double> x)
{
    // Needs a non-empty input. Four values 1, 2, 3, 4 give 3, not the 2.5 that median returns.
    std::sort(x.begin(), x.end());
    return x[x.size() / 2];
}

// What measure finds out about one note: pitch in MIDI semitones, attack, drift and vibrato depth
// in cents, settle in seconds, vibrato rate in Hz.
struct Measured
{
    double pitch = 0.0;
    double attack = 0.0;
    double settle = 0.0;
    double drift = 0.0;
    double vibratoDepth = 0.0;
    double vibratoRate = 0.0;
    bool vibrato = false;
    double confidence = 0.0;
};

// Does the work of one segmentation. It keeps references to the line, parameters and onsets, which
// must outlive it, and run() appends to notes_, so an object serves for a single run.
class Rules
{
public:
    Rules(const Line& line, const RuleParams& params, const std::vector<float>& onsets)
        : line_(line), p_(params), onsets_(onsets), h_(line.hop), n_(line.frames.size())
    {}

    std::vector<Note> run()
    {
        if (n_ == 0)
            return {};
        framePitches();
        onsetThreshold();
        const auto runs = voicedRuns();
        if (runs.empty())
            return {};
        // Spans in seconds become frame counts here. M_ and R_ are half widths, so their windows
        // cover 2 * M_ + 1 and 2 * R_ + 1 frames; the other three are held at 2 or more so that a
        // coarse hop cannot reduce them to a single frame.
        M_ = count(p_.medianSpan);
        R_ = static_cast<long>(std::floor(p_.smoothSpan / h_ * 0.5 + 0.5));
        D_ = std::max(count(0.03), 2L);
        Q_ = std::max(count(p_.minSegment), 2L);
        O_ = std::max(count(p_.onsetSpacing), 2L);
        for (const auto& [a, b] : runs)
            segmentRun(a, b);
        return shortNoteFilter();
    }

private:
    // Rounds to the nearest frame, halves upwards: 0.03 s at a 0.01 s hop is 3 frames.
    long count(double t) const { return static_cast<long>(std::floor(t / h_ + 0.5)); }

    void framePitches()
    {
        const double T = levelThreshold(line_, p_.levelFloor, p_.noiseFactor, p_.peakFactor);
        pitched_.assign(n_, 0);
        m_.assign(n_, 0.0);
        r_.assign(n_, 0.0);
        for (size_t k = 0; k < n_; ++k)
        {
            const auto& f = line_.frames[k];
            // The level is stored for unpitched frames too, because the dip search runs through
            // the gaps inside a run.
            r_[k] = f.rms;
            if (f.f0 > 0.0 && f.confidence >= p_.minConfidence && f.rms >= T)
            {
                pitched_[k] = 1;
                m_[k] = hzToMidi(f.f0);
            }
        }
    }

    // Sets the cut level to the median of the onset curve plus a multiple of its median absolute
    // deviation. Infinity means no onset cuts, which is what an empty curve or one of the wrong
    // length gets.
    void onsetThreshold()
    {
        theta_ = std::numeric_limits<double>::infinity();
        if (onsets_.empty() || onsets_.size() != n_)
            return;
        std::vector<double> v(onsets_.begin(), onsets_.end());
        const double med = upperMedian(v);
        for (auto& x : v)
            x = std::fabs(x - med);
        const double mad = upperMedian(v);
        // The floor of 0.05 keeps a nearly flat curve from putting the threshold right at its
        // median: with median 0.1, deviation 0.02 and onsetMads 4 the result is 0.1 + 4 * 0.05 =
        // 0.3.
        theta_ = med + p_.onsetMads * std::max(mad, 0.05);
    }

    bool onsetCutsOn() const { return std::isfinite(theta_); }

    // Frames outside the curve read as 0, so the neighbour comparisons need no bounds checks of
    // their own.
    double onsetAt(long k) const
    {
        if (k < 0 || static_cast<size_t>(k) >= onsets_.size())
            return 0.0;
        return onsets_[static_cast<size_t>(k)];
    }

    // Returns half-open frame ranges, bridging gaps of up to G unpitched frames. With G = 2,
    // pitched frames 3, 4 and 7 form the one run [3, 8). A run begins and ends on a pitched frame,
    // which segmentRun relies on.
    std::vector<std::pair<long, long>> voicedRuns() const
    {
        const long G = count(p_.maxGap);
        std::vector<std::pair<long, long>> runs;
        long first = -1, last = -1;
        for (long k = 0; k < static_cast<long>(n_); ++k)
        {
            if (!pitched_[static_cast<size_t>(k)])
                continue;
            if (first >= 0 && k - last - 1 <= G)
            {
                last = k;
                continue;
            }
            if (first >= 0)
                runs.emplace_back(first, last + 1);
            first = last = k;
        }
        if (first >= 0)
            runs.emplace_back(first, last + 1);
        return runs;
    }

    // Works on three versions of the run's pitch: x with gaps filled, y after a running median,
    // and z after an additional moving average. Boundaries are found on z, where noise is lowest,
    // and then placed on y, where steps are sharper. Indices are relative to a until segmentPieces
    // is called.
    void segmentRun(long a, long b)
    {
        const long n = b - a;
        std::vector<double> x(static_cast<size_t>(n));
        // The first frame of a run is pitched, so there is a real pitch to hold from the start;
        // each gap then repeats the last pitch before it.
        double held = m_[static_cast<size_t>(a)];
        for (long i = 0; i < n; ++i)
        {
            if (pitched_[static_cast<size_t>(a + i)])
                held = m_[static_cast<size_t>(a + i)];
            x[static_cast<size_t>(i)] = held;
        }
        std::vector<double> y = x;
        if (M_ >= 1)
            for (long i = 0; i < n; ++i)
                y[static_cast<size_t>(i)] =
                    median(std::vector<double>(x.begin() + std::max(i - M_, 0L), x.begin() + std::min(i + M_ + 1, n)));
        const std::vector<double> z = movingAverage(y, R_);

        // Greedy segments on the smoothed pitch.
        std::vector<long> bounds { 0 };
        // S and c are the sum and count of the current segment, so S / c is its mean; q is the
        // first frame of a possible new segment, or -1.
        double S = z[0];
        long c = 1;
        long q = -1;
        for (long i = 1; i < n; ++i)
        {
            const double zi = z[static_cast<size_t>(i)];
            // A frame back within tolerance cancels the pending change. The strayed frames are not
            // added to the mean, so a brief excursion does not pull it away.
            if (std::fabs(zi - S / c) <= p_.tolerance)
            {
                S += zi;
                c += 1;
                q = -1;
                continue;
            }
            // While the pitch is still moving, the candidate start moves along with it, so a glide
            // does not open a segment until it stays within half a semitone of q.
            if (q < 0 || std::fabs(zi - z[static_cast<size_t>(q)]) > 0.5)
                q = i;
            // Enough frames in a row have left the old mean. With Q_ = 3 and strays at 20, 21 and
            // 22, the boundary is set at 20 and the new mean starts from those three frames.
            if (i + 1 - q >= Q_)
            {
                bounds.push_back(q);
                S = std::accumulate(z.begin() + q, z.begin() + i + 1, 0.0);
                c = i + 1 - q;
                q = -1;
            }
        }
        bounds.push_back(n);

        // Move each inner boundary to where it best splits the two medians.
        for (size_t j = 1; j + 1 < bounds.size(); ++j)
        {
            // s0 has already been moved by the previous round, so each boundary is fitted against
            // the final position of the one before.
            const long s0 = bounds[j - 1], s1 = bounds[j], s2 = bounds[j + 1];
            const double medL = median(std::vector<double>(y.begin() + s0, y.begin() + s1));
            const double medR = median(std::vector<double>(y.begin() + s1, y.begin() + s2));
            // The limits leave at least one frame on both sides, which keeps the boundaries
            // strictly ascending.
            const long lo = std::max(s0 + 1, s1 - R_);
            const long hi = std::min(s1 + R_, s2 - 1);
            if (lo > hi)
                continue;
            long best = lo;
            double bestCost = std::numeric_limits<double>::infinity();
            for (long s = lo; s <= hi; ++s)
            {
                // Each candidate is charged for the same frames lo..hi, so the costs are
                // comparable: frames before s by their distance to the left median, the rest to
                // the right one. On a tie the earliest position stays.
                double cost = 0.0;
                for (long i = lo; i < s; ++i)
                    cost += std::fabs(y[static_cast<size_t>(i)] - medL);
                for (long i = s; i <= hi; ++i)
                    cost += std::fabs(y[static_cast<size_t>(i)] - medR);
                if (cost < bestCost)
                {
                    bestCost = cost;
                    best = s;
                }
            }
            bounds[j] = best;
        }

        for (size_t j = 0; j + 1 < bounds.size(); ++j)
            segmentPieces(a + bounds[j], a + bounds[j + 1], j > 0);
    }

    // Cuts one pitch segment [A, E) further at level dips (kind 3) and onset peaks (kind 4), then
    // hands the pieces to makeNote in time order.
    void segmentPieces(long A, long E, bool laterSegment)
    {
        struct Cut
        {
            long at;
            int kind;
        };
        std::vector<Cut> cuts;

        // Level cuts at the lowest frame of each dip that lasts long enough.
        double e = 0.0;
        // The state of the dip being followed: where it opened, its lowest frame so far, and the
        // level before it.
        bool open = false;
        long openAt = 0, minAt = 0;
        double minValue = 0.0, eAtOpen = 0.0;
        for (long k = A; k < E; ++k)
        {
            const double v = r_[static_cast<size_t>(k)];
            if (!open)
            {
                // The reference level jumps up with the signal and decays by 0.5 % a frame, so a
                // slow fade does not look like a dip.
                e = std::max(0.995 * e, v);
                if (v < p_.dipRatio * e)
                {
                    open = true;
                    openAt = minAt = k;
                    minValue = v;
                    eAtOpen = e;
                }
                continue;
            }
            if (v < minValue)
            {
                minValue = v;
                minAt = k;
            }
            // The dip ends once the level is back above 60 % of what it was before: opened at 0.2,
            // it closes above 0.12. A dip shorter than D_ frames gives no cut, nor does one still
            // open at the end of the segment.
            if (v > 0.6 * eAtOpen)
            {
                if (k - openAt >= D_)
                    cuts.push_back({ minAt, 3 });
                open = false;
                e = v;
            }
        }

        if (onsetCutsOn())
        {
            // Staying O_ frames away from both ends prevents a sliver of a note beside a segment
            // boundary.
            for (long k = A + O_; k < E - O_; ++k)
            {
                const double o = onsetAt(k);
                if (!(o >= theta_ && o >= onsetAt(k - 1) && o >= onsetAt(k + 1)))
                    continue;
                bool near = false;
                // Level cuts are already in the list and take precedence over nearby onsets. Among
                // onsets the earlier one wins, even if the later is higher, and this also reduces
                // a plateau of equal values to one cut.
                for (const auto& cut : cuts)
                    if (std::labs(k - cut.at) < O_)
                        near = true;
                if (!near)
                    cuts.push_back({ k, 4 });
            }
        }
        std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& x, const Cut& y) { return x.at < y.at; });

        long from = A;
        // A piece's kind tells what opened it: 2 a pitch change, 1 a new voiced run, 0 the first
        // note of the take, and after a cut the kind of that cut.
        int kind = laterSegment ? 2 : (madeNote_ ? 1 : 0);
        for (size_t i = 0; i <= cuts.size(); ++i)
        {
            const long to = i < cuts.size() ? cuts[i].at : E;
            if (to > from)
                makeNote(from, to, kind);
            if (i < cuts.size())
            {
                from = std::max(from, to);
                kind = cuts[i].kind;
            }
        }
    }

    // Measures the frames [p, q) and appends a note, or appends nothing when no frame is pitched
    // or the span is shorter than minNote. Level and length cover all frames, while pitch and
    // confidence come from the pitched ones.
    void makeNote(long p, long q, int kind)
    {
        std::vector<double> values, confs;
        double levelSum = 0.0;
        for (long k = p; k < q; ++k)
        {
            levelSum += r_[static_cast<size_t>(k)];
            if (pitched_[static_cast<size_t>(k)])
            {
                values.push_back(m_[static_cast<size_t>(k)]);
                confs.push_back(line_.frames[static_cast<size_t>(k)].confidence);
            }
        }
        const long t = static_cast<long>(values.size());
        if (t == 0 || h_ * static_cast<double>(q - p) < p_.minNote)
            return;

        const Measured mm = measure(values, confs);
        Note note;
        // The note begins half a hop before its first frame's time, so that frame lies in the
        // middle of its hop; the limit at 0 matters for the very start of the take.
        note.start = std::max(line_.frames[static_cast<size_t>(p)].time - h_ / 2.0, 0.0);
        note.length = h_ * static_cast<double>(q - p);
        note.pitch = mm.pitch;
        note.key = static_cast<int32_t>(std::floor(mm.pitch + 0.5));
        // A mean level of 0.1 gives 0.1 * 400 + 30 = 70; silence gives 30, and levels from about
        // 0.24 up reach 127.
        note.velocity = static_cast<int32_t>(
            std::clamp(std::floor(levelSum / static_cast<double>(q - p) * 400.0 + 30.0 + 0.5), 30.0, 127.0));
        note.attack = mm.attack;
        note.kind = kind;
        note.confidence = mm.confidence;
        note.settle = mm.settle;
        note.drift = mm.drift;
        note.vibratoDepth = mm.vibratoDepth;
        note.vibratoRate = mm.vibratoRate;
        note.vibrato = mm.vibrato;
        notes_.push_back(note);
        madeNote_ = true;
    }

    // values and confs are parallel, hold only the note's pitched frames and must not be empty.
    // All spans here therefore count pitched frames, and gaps inside the note do not show.
    Measured measure(const std::vector<double>& values, const std::vector<double>& confs) const
    {
        Measured out;
        const long t = static_cast<long>(values.size());
        const long head = count(p_.headTrim), tail = count(p_.tailTrim);
        long from = 0, to = t;
        // Trimming keeps the slides at either end out of the pitch, but only if at least 5 values
        // remain.
        if (t - (head + tail) >= 5)
        {
            from = head;
            to = t - tail;
        }

        // Confidence-weighted median of the trimmed pitches.
        double W = 0.0;
        for (long i = from; i < to; ++i)
            W += confs[static_cast<size_t>(i)];
        // Pitches 60, 61, 62 with confidences 0.2, 0.9, 0.3 have W = 1.4; the running sum reaches
        // 0.7 at the second, so the pitch is 61. If all confidences are 0 the weights mean
        // nothing, and the plain median is used.
        if (W > 0.0)
        {
            std::vector<long> order(static_cast<size_t>(to - from));
            std::iota(order.begin(), order.end(), from);
            std::stable_sort(order.begin(), order.end(), [&](long x, long y) {
                return values[static_cast<size_t>(x)] < values[static_cast<size_t>(y)];
            });
            double sum = 0.0;
            // A fallback in case rounding keeps the sum from reaching half.
            out.pitch = values[static_cast<size_t>(order.back())];
            for (long i : order)
            {
                sum += confs[static_cast<size_t>(i)];
                if (sum >= 0.5 * W)
                {
                    out.pitch = values[static_cast<size_t>(i)];
                    break;
                }
            }
        }
        else
        {
            out.pitch = median(std::vector<double>(values.begin() + from, values.begin() + to));
        }
        const double pitch = out.pitch;

        const long headCount = std::min(t, std::max(count(0.06), 1L));
        // Taken from the untrimmed first 60 ms, in cents against the final pitch: starting at 59.7
        // for a pitch of 60 gives about -30, a scoop from below.
        out.attack = (median(std::vector<double>(values.begin(), values.begin() + headCount)) - pitch) * 100.0;

        // The note counts as settled from the first point where about 50 ms of values in a row lie
        // within 0.35 semitone of the pitch. If there is none, s stays t and settle spans all the
        // values.
        const long L = std::max(count(0.05), 2L);
        long s = t;
        for (long i = 0; i + L <= t; ++i)
        {
            bool within = true;
            for (long k = i; k < i + L && within; ++k)
                within = std::fabs(values[static_cast<size_t>(k)] - pitch) <= 0.35;
            if (within)
            {
                s = i;
                break;
            }
        }
        out.settle = std::floor(h_ * static_cast<double>(s) * 1000.0 + 0.5) / 1000.0;

        // At least the last three values are kept, or all of them if there are fewer, so the
        // settled part is not empty even when the note never settles.
        const long settledFrom = std::min(std::max(t - 3, 0L), s);
        const std::vector<double> settled(values.begin() + settledFrom, values.end());
        const long c3 = static_cast<long>(settled.size());

        // The averaging period for the drift below: one frame unless vibrato is found, then one
        // vibrato cycle.
        long P = 1;
        if (h_ * static_cast<double>(c3) >= 0.35)
        {
            const auto smooth = movingAverage(settled, std::max(count(0.1), 1L));
            // Near the ends the moving average has values on one side only and follows the vibrato
            // less evenly, so those residuals are left out.
            const long e = std::min(c3 / 6, count(0.05));
            std::vector<double> residual;
            for (long i = e; i < c3 - e; ++i)
                residual.push_back(settled[static_cast<size_t>(i)] - smooth[static_cast<size_t>(i)]);
            const size_t N = residual.size();
            if (N >= 8)
            {
                std::vector<double> sorted = residual;
                std::sort(sorted.begin(), sorted.end());
                const double hiP = sorted[static_cast<size_t>(std::floor(static_cast<double>(N) * 0.9))];
                const double loP = sorted[static_cast<size_t>(std::floor(static_cast<double>(N) * 0.1))];
                size_t crossings = 0;
                for (size_t i = 1; i < N; ++i)
                    if ((residual[i - 1] < 0.0) != (residual[i] < 0.0))
                        ++crossings;
                // Two sign changes make one cycle: 12 changes in one second are 6 Hz.
                const double rate = (static_cast<double>(crossings) / 2.0) / (h_ * static_cast<double>(N));
                // For a sine the 10 % and 90 % points lie about 1.9 amplitudes apart, so this
                // estimates the amplitude in cents, not the full swing. A spread of 0.57 semitone
                // gives 30.
                const double depth = (hiP - loP) / 1.9 * 100.0;
                if (depth >= 12.0 && rate >= 4.0 && rate <= 8.5)
                {
                    out.vibrato = true;
                    out.vibratoDepth = std::floor(depth + 0.5);
                    out.vibratoRate = std::floor(rate * 10.0 + 0.5) / 10.0;
                    // At 6 Hz and a 0.01 s hop a cycle is 16.7 frames, so P is 17.
                    P = std::max(static_cast<long>(std::floor(1.0 / rate / h_ + 0.5)), 1L);
                }
            }
        }

        // Drift: slope of the per-period means across the settled part.
        if (c3 > 5 && P <= c3)
        {
            // Averaging over a whole vibrato cycle cancels the swing, so the line fitted below
            // follows only the slow movement of the pitch.
            std::vector<double> means;
            for (long i = 0; i + P <= c3; ++i)
                means.push_back(std::accumulate(settled.begin() + i, settled.begin() + i + P, 0.0) /
                                static_cast<double>(P));
            // This local hides the method count() for the rest of the block.
            const size_t count = means.size();
            if (count >= 4)
            {
                const double iMean = (static_cast<double>(count) - 1.0) / 2.0;
                const double aMean = std::accumulate(means.begin(), means.end(), 0.0) / static_cast<double>(count);
                double num = 0.0, den = 0.0;
                for (size_t i = 0; i < count; ++i)
                {
                    const double di = static_cast<double>(i) - iMean;
                    num += di * (means[i] - aMean);
                    den += di * di;
                }
                // The least-squares slope is in semitones a frame; it is scaled to two thirds of
                // the settled length and to cents. A slope of 0.001 over 100 frames gives 6.7,
                // rounded to 7.
                if (den > 0.0)
                    out.drift = std::floor(num / den * static_cast<double>(c3) * (2.0 / 3.0) * 100.0 + 0.5);
            }
        }

        out.confidence =
            std::floor(std::accumulate(confs.begin(), confs.end(), 0.0) / static_cast<double>(t) * 100.0 + 0.5) / 100.0;
        return out;
    }

    // Drops short notes that are really glides, judged by keepShort. The first and last notes are
    // kept whatever their length, having a neighbour on one side only.
    std::vector<Note> shortNoteFilter() const
    {
        if (notes_.size() <= 2)
            return notes_;
        std::vector<Note> kept { notes_.front() };
        for (size_t i = 1; i + 1 < notes_.size(); ++i)
        {
            const Note& note = notes_[i];
            if (note.length > p_.shortNote || keepShort(note))
            {
                kept.push_back(note);
                continue;
            }
            Note& last = kept.back();
            // If the glide directly follows the last kept note, that note is lengthened over it:
            // 1.00 to 1.50 s plus a glide of 0.06 s becomes 0.56 s long, with pitch and velocity
            // unchanged. After a gap the glide is simply left out. The tolerance absorbs rounding
            // in the summed times.
            if (std::fabs(last.start + last.length - note.start) < 1e-6)
                last.length = note.start + note.length - last.start;
        }
        kept.push_back(notes_.back());
        return kept;
    }

    // Looks at the line again over the note's time. A short note stays when its pitch ends close
    // to where it began or when enough of its frames lie near the median; it also stays when two
    // or fewer usable frames leave nothing to judge. The early break needs frames in time order.
    bool keepShort(const Note& note) const
    {
        std::vector<double> v;
        for (const auto& f : line_.frames)
        {
            if (f.time < note.start)
                continue;
            if (f.time >= note.start + note.length)
                break;
            if (f.f0 > 0.0 && f.confidence >= p_.minConfidence)
                v.push_back(hzToMidi(f.f0));
        }
        if (v.size() <= 2)
            return true;
        const double med = median(v);
        size_t stable = 0;
        for (double x : v)
            if (std::fabs(x - med) < 0.25)
                ++stable;
        // From 58.0 to 60.5 is 250 cents, so with a smaller glideCents only the stable share can
        // save the note.
        return std::fabs(v.back() - v.front()) * 100.0 < p_.glideCents ||
               static_cast<double>(stable) / static_cast<double>(v.size()) >= p_.stableShare;
    }

    const Line& line_;
    const RuleParams& p_;
    const std::vector<float>& onsets_;
    const double h_;
    const size_t n_;
    // Per-frame data from framePitches: m_ is a valid pitch only where pitched_ is 1, and r_ is
    // the level of every frame.
    std::vector<uint8_t> pitched_;
    std::vector<double> m_, r_;
    double theta_ = 0.0;
    long M_ = 0, R_ = 0, D_ = 2, Q_ = 2, O_ = 2;
    // Set by the first note of the take and kept across runs, so kind 0 is given out only until a
    // note has been made.
    bool madeNote_ = false;
    std::vector<Note> notes_;
};

} // namespace

// An empty input gives NaN rather than reading out of bounds; an even count averages the two
// middle values.
double median(std::vector<double> x)
{
    if (x.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(x.begin(), x.end());
    const size_t n = x.size();
    return n % 2 == 1 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
}

// Averages over half values either side. At the ends the window shrinks and is divided by its
// actual size: with half = 1 the first result is the mean of the first two values.
std::vector<double> movingAverage(const std::vector<double>& x, long half)
{
    if (half < 1)
        return x;
    const long n = static_cast<long>(x.size());
    std::vector<double> y(x.size());
    for (long i = 0; i < n; ++i)
    {
        // Summed afresh per window (not from running sums) so that equal
        // inputs give bit-equal means wherever the windows hold equal values.
        const long lo = std::max(i - half, 0L), hi = std::min(i + half + 1, n);
        double sum = 0.0;
        for (long k = lo; k < hi; ++k)
            sum += x[static_cast<size_t>(k)];
        y[static_cast<size_t>(i)] = sum / static_cast<double>(hi - lo);
    }
    return y;
}

// Derives the lowest level that counts as singing from the take's quiet and loud frames. The
// smaller of the two estimates is used, so a take with little silence, whose 10 % level is already
// loud, is held down by the peak term; floor is the lower limit.
double levelThreshold(const Line& line, double floor, double noiseFactor, double peakFactor)
{
    std::vector<double> levels;
    // Digital silence is left out, since many zero frames would pull the 10 % level to 0.
    for (const auto& f : line.frames)
        if (f.rms > 0.0)
            levels.push_back(f.rms);
    if (levels.empty())
        return 0.0;
    std::sort(levels.begin(), levels.end());
    const size_t n = levels.size();
    const double p10 = levels[static_cast<size_t>(std::floor(static_cast<double>(n) * 0.1))];
    // Of 50 levels, the 10 % point is index 5 and the 90 % point index 45.
    const double p90 = levels[std::min(n - 1, static_cast<size_t>(std::floor(static_cast<double>(n) * 0.9)))];
    return std::max(floor, std::min(peakFactor * p90, noiseFactor * p10));
}

// A fresh Rules object per call keeps calls independent; it lives only within this expression, so
// its references stay valid.
std::vector<Note> segmentByRules(const Line& line, const RuleParams& params, const std::vector<float>& onsets)
{
    return Rules(line, params, onsets).run();
}

} // namespace voice
