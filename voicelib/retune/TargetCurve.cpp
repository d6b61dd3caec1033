/*
 * Turns the take's pitch frames and the note shapes into target pitch, edit marks, vibrato share,
 * formant shift and level, frame by frame. targetCurve repairs the shapes, then runs a chain of
 * passes over one shared Work object: applyShape writes each note's target, the speed pass glides
 * towards it, and later passes bridge, overwrite and smooth the result. The order matters, because
 * each pass reads the target, owner and edited arrays its predecessors left. Span analysis, the
 * costly part, can come from a SpanAnalysisCache, which also lends the work arrays their memory.
 */
#include "voicelib/retune/TargetCurve.h"

#include "voicelib/notes/Units.h"
#include "voicelib/retune/FrameMapping.h"
#include "voicelib/retune/TargetWork.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>

namespace voice::retune
{

using target::Work;

namespace
{
// Fills the pen array before shapes write to it and replaces infinite points in drawn lines, so a
// non-finite point takes a single form.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The median; for an even count the mean of the two middle values. Reorders.
double median(std::vector<double>& v)
{
    // v must hold at least one value, since v[half] is read without a check; analyseRun passes 8
    // or more, and analyseSpan tests for empty first.
    const size_t half = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
    const double upper = v[half];
    if (v.size() % 2 == 1)
        return upper;
    // nth_element left nothing larger than upper in front of it, so the lower middle value is the
    // largest there: {4, 1, 3, 2} gives upper 3, lower 2 and a median of 2.5.
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half));
    return 0.5 * (lower + upper);
}

double finiteClamp(double x, double lo, double hi, double fallback)
{
    // The finite test comes first because std::clamp would hand a NaN straight back; an infinite
    // value takes the fallback too, not the nearer bound.
    return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

double finiteNonNegative(double x, double hi)
{
    return std::isfinite(x) && x >= 0.0 ? std::min(x, hi) : 0.0;
}

void infiniteToNaN(std::vector<double>& line)
{
    for (double& v : line)
        if (std::isinf(v))
            v = kNaN;
}

NoteShape sanitised(const NoteShape& in)
{
    NoteShape s = in;
    // An unusable span becomes 0..0, which gives applyShape no frames, so the shape is dropped
    // without disturbing the numbering of the others.
    if (!std::isfinite(s.start) || !std::isfinite(s.end) || s.start > s.end)
        s.start = s.end = 0.0;
    // For shift, vibrato, drift and formant the fallbacks are the neutral values isActive compares
    // with, so a broken setting alone does not make a note count as edited.
    s.shift = finiteClamp(s.shift, -4800.0, 4800.0, 0.0);
    s.vibrato = finiteClamp(s.vibrato, 0.0, 10.0, 1.0);
    s.drift = finiteClamp(s.drift, 0.0, 10.0, 1.0);
    s.formant = finiteClamp(s.formant, -24.0, 24.0, 0.0);
    s.level = finiteClamp(s.level, -120.0, 24.0, 0.0);
    s.fadeIn = finiteNonNegative(s.fadeIn, 60000.0);
    s.fadeOut = finiteNonNegative(s.fadeOut, 60000.0);
    // A negative nextStart means that no next note is known; applyLevel tests for that with
    // nextStart >= 0.
    if (!std::isfinite(s.nextStart))
        s.nextStart = -1.0;
    s.speed = finiteNonNegative(s.speed, 10000.0);
    s.humanize = finiteNonNegative(s.humanize, 1.0);
    s.addVibrato = finiteNonNegative(s.addVibrato, 1200.0);
    s.vibratoRate = finiteClamp(s.vibratoRate, 0.1, 20.0, 5.5);
    s.vibratoOnset = finiteClamp(s.vibratoOnset, 0.0, 60.0, 0.15);
    infiniteToNaN(s.speedLine);
    infiniteToNaN(s.penLine);
    return s;
}

// A frame position as an index; positions far outside any take are held at a
// bound that no loop reaches, so huge (finite) times cannot overflow.
int64_t toIndex(double position)
{
    // Clamping comes before the cast, as converting a double outside the int64_t range is
    // undefined. It also catches a finite time that became infinite when divided by the frame
    // length.
    return static_cast<int64_t>(std::clamp(position, -1e15, 1e15));
}

double raisedCosine(double x)
{
    // Rises smoothly from 0 at x = 0 through 0.5 at x = 0.5 to 1 at x = 1 and stays there, so
    // callers may pass times beyond either end of a fade.
    return x < 0.0 ? 0.0 : 0.5 - 0.5 * std::cos(kPi * std::min(x, 1.0));
}

double gainDb(double h)
{
    // The floor of 0.001 limits a fade to -60 dB and keeps log10 away from zero.
    return 20.0 * std::log10(std::max(h, 0.001));
}

// Per-frame parts of one shape's span [first, stop), indexed from first.
struct SpanParts
{
    // In each voiced frame centre + deviation + jitter gives back the sung pitch in semitones.
    // keep is the share of the plainly shifted sung line to use instead of the rebuilt one: 1 in
    // attack and release, 0 well inside the note. Unvoiced frames stay 0.
    std::vector<double> centre, deviation, keep, jitter;
};

// Takes one voiced run [a, b) of a shape's span apart: attack and release kept
// as sung, the steady part split into centre, vibrato plus slow residue
// (deviation) and fast jitter.
void analyseRun(const Work& w, int64_t a, int64_t b, int64_t first, SpanParts& parts)
{
    const int64_t length = b - a;
    const double* m = w.source.data() + a;
    // Lengths in frames of the attack (g) and the release (r). A run under 15 frames leaves both
    // at 0 and counts as steady throughout.
    int64_t g = 0, r = 0;
    if (length >= 15)
    {
        const int64_t quarter = length / 4;
        // Only the middle half serves as reference, so that scoops at the ends do not shift the
        // median or widen the spread.
        std::vector<double> middle(m + quarter, m + length - quarter);
        const std::vector<double> smooth = gaussianSmooth(middle.data(), middle.size(), 9.0);
        double squares = 0.0;
        for (size_t i = 0; i < middle.size(); ++i)
            squares += (middle[i] - smooth[i]) * (middle[i] - smooth[i]);
        const double spread = std::sqrt(squares / static_cast<double>(middle.size()));
        // This must come after the spread is summed: median reorders middle, which would break its
        // pairing with smooth.
        const double med = median(middle);
        // A wide vibrato raises the threshold, so its swings are not taken for a scoop: a spread
        // of 0.8 gives 1.36 semitones, while a steady note gets the minimum of 1.
        const double threshold = std::max(1.7 * spread, 1.0);
        // Each end may take a third of the run, 15 frames at most, so at least a third remains
        // steady: 30 frames allow 10 per end, 60 allow 15.
        const int64_t cap = std::min<int64_t>(length / 3, 15);
        while (g < cap && std::abs(m[g] - med) > threshold)
            ++g;
        while (r < cap && std::abs(m[length - 1 - r] - med) > threshold)
            ++r;
    }

    const int64_t steady = length - g - r;
    std::vector<double> vib;
    const std::vector<double> centre = splitVibrato(m + g, static_cast<size_t>(steady), &vib);
    for (int64_t q = 0; q < length; ++q)
    {
        const size_t i = static_cast<size_t>(a + q - first);
        if (q < g || q >= length - r)
        {
            parts.centre[i] = m[q];
            parts.keep[i] = 1.0;
            continue;
        }
        const double c = centre[static_cast<size_t>(q - g)];
        parts.centre[i] = c;
        parts.deviation[i] = m[q] - c;
        // d counts frames from the nearest trimmed end, starting at 1, with 99 where nothing was
        // trimmed. keep thus steps through 0.75, 0.5 and 0.25 to 0, which avoids a jump between
        // the kept scoop and the rebuilt line.
        const int64_t d = std::min(g > 0 ? q - g + 1 : 99, r > 0 ? length - r - q : 99);
        parts.keep[i] = d < 4 ? 1.0 - 0.25 * static_cast<double>(d) : 0.0;
    }
    // With one or two steady frames splitVibrato returns the pitch itself, so the deviation is
    // zero and there is nothing to divide.
    if (steady >= 3)
    {
        const size_t base = static_cast<size_t>(a + g - first);
        std::vector<double> res(static_cast<size_t>(steady));
        for (size_t q = 0; q < res.size(); ++q)
            res[q] = parts.deviation[base + q] - vib[q];
        // What the vibrato does not explain is split by a light smoothing: the slow part goes back
        // into deviation and scales with the vibrato setting, while the fast part becomes jitter,
        // which applyShape adds unscaled.
        const std::vector<double> slow = gaussianSmooth(res.data(), res.size(), 1.0);
        for (size_t q = 0; q < res.size(); ++q)
        {
            parts.jitter[base + q] = res[q] - slow[q];
            parts.deviation[base + q] = vib[q] + slow[q];
        }
    }
}

// Level and fades of shape s over its span [first, stop) and the unvoiced
// frames around it.
void applyLevel(Work& w, const NoteShape& s, int64_t first, int64_t stop, int64_t rawFirst, int64_t rawStop)
{
    const int64_t n = w.n;
    int64_t fadeStart = first;
    // The lead-in takes up to 8 unvoiced frames before the note, so breath or a consonant there
    // gets the note's level and fade-in as well.
    const int64_t lowest = std::max<int64_t>(rawFirst - 8, 0);
    while (fadeStart - 1 >= lowest && !w.voiced(fadeStart - 1))
        --fadeStart;

    int64_t e = stop;
    if (s.fadeOut > 0.0)
    {
        bool pullBack = true;
        if (s.nextStart >= 0.0)
        {
            const int64_t beforeNext = toIndex(std::floor(s.nextStart / kFrameSeconds - 1e-9));
            // The tail runs up to the next note but at most 30 frames and not past the take; the
            // outer max keeps it from cutting into the note. With stop 90 and a next start of 1.00
            // s, e becomes 99.
            e = std::max(stop, std::min({ stop + 30, n, beforeNext }));
        }
        else if (rawStop < n)
        {
            // No next note known: run the tail over the sound that follows,
            // then over the silence up to the next sound, 30 frames at most.
            while (e < n && e - stop < 30 && w.voiced(e))
                ++e;
            while (e < n && e - stop < 30 && !w.voiced(e))
                ++e;
            pullBack = e < n && w.voiced(e);
        }
        else
        {
            pullBack = false;
        }
        // When the tail ends in silence before a sound, its end moves back by up to 8 frames,
        // leaving room for that sound's lead-in. With silence from 100 to 119 and a sound at 120,
        // e goes from 120 to 112. A voiced frame inside those 8 stops the move just behind it.
        if (pullBack && e - 1 >= 0 && e - 1 < n && !w.voiced(e - 1))
        {
            int64_t back = e - 8;
            for (int64_t j = e - 2; j >= e - 8; --j)
                if (j >= 0 && j < n && w.voiced(j))
                {
                    back = j + 1;
                    break;
                }
            e = std::max(back, stop);
        }
    }

    for (int64_t f = fadeStart; f < e; ++f)
    {
        const double t = kFrameSeconds * static_cast<double>(f);
        double value = s.level;
        // Fade-in time counts from the lead-in's first frame, not from the note's start. Fades are
        // given in ms and added in dB, which multiplies their gains; 50 ms before the end of a 100
        // ms fade-out the gain is 0.5, about -6 dB.
        if (s.fadeIn > 0.0)
            value += gainDb(raisedCosine((t - kFrameSeconds * static_cast<double>(fadeStart)) / (s.fadeIn / 1000.0)));
        if (s.fadeOut > 0.0)
            value += gainDb(raisedCosine((s.end - t) / (s.fadeOut / 1000.0)));
        // The tail's last three frames climb back so the next sound does not
        // start from silence with a click.
        if (s.fadeOut > 0.0 && f >= stop && f >= e - 3)
            value = std::max(value, gainDb(raisedCosine(static_cast<double>(f - e + 4) * 0.25)));
        // The value is assigned, not added, so where lead-ins, tails or spans overlap the shape
        // applied last decides the level.
        w.levelChange[static_cast<size_t>(f)] = value;
    }
}

bool isActive(const NoteShape& s)
{
    // Level and fades are left out on purpose: applyShape handles them before this test, and on
    // their own they leave the pitch alone.
    return s.shift != 0.0 || s.vibrato != 1.0 || s.drift != 1.0 || s.formant != 0.0 || s.addVibrato != 0.0 ||
           !s.penLine.empty() || s.hardTune;
}

// The sung line under the span [first, stop) taken apart, every voiced run on
// its own, with the median of the voiced centres as the note's centre.
void analyseSpan(const Work& w, int64_t first, int64_t stop, SpanParts& parts, double& noteCentre)
{
    const size_t span = static_cast<size_t>(stop - first);
    parts = SpanParts { std::vector<double>(span, 0.0), std::vector<double>(span, 0.0), std::vector<double>(span, 0.0),
                        std::vector<double>(span, 0.0) };
    std::vector<double> voicedCentres;
    for (int64_t f = first; f < stop;)
    {
        if (!w.voiced(f))
        {
            ++f;
            continue;
        }
        const int64_t a = f;
        // The run also ends at the span's edge, even if the voice carries on into the next note,
        // so each note is analysed from its own frames.
        while (f < stop && w.voiced(f))
            ++f;
        analyseRun(w, a, f, first, parts);
        for (int64_t j = a; j < f; ++j)
            voicedCentres.push_back(parts.centre[static_cast<size_t>(j - first)]);
    }
    // The 0 for a span without voiced frames is harmless, as applyShape reads the centre in voiced
    // frames only.
    noteCentre = voicedCentres.empty() ? 0.0 : median(voicedCentres);
}

} // namespace

// Holds the kept analyses, the lent work arrays and the counters. Each targetCurve call raises
// `call`, find stamps the entries it hands out with it, and sweep erases those with an older
// stamp.
struct SpanAnalysisCache::Impl
{
    struct Entry
    {
        std::vector<double> pitchHz; ///< the pitch over the span it was made from
        SpanParts parts;
        double noteCentre = 0.0;
        uint64_t lastCall = 0; ///< the call that used it last
    };
    std::map<std::pair<int64_t, int64_t>, Entry> entries; ///< by span [first, stop)
    /** The frame-long work arrays of the last call: the next call reuses
        their memory instead of faulting new pages in. */
    struct Scratch
    {
        std::vector<int32_t> owner;
        std::vector<double> source, target, added, pen, off, work, final;
        std::vector<unsigned char> hard, voicedMask;
    } scratch;
    uint64_t call = 0;
    uint64_t analysed = 0;
    uint64_t reused = 0;

    /** The analysis of span [first, stop) of w's pitch: the kept one when
        its pitch is the same, else a new one, kept. */
    const Entry& find(const Work& w, int64_t first, int64_t stop)
    {
        // A new span gets an entry with empty pitchHz, which marks it as not yet analysed;
        // applyShape asks for spans of at least one frame, so a finished entry is not empty.
        // Shapes with the same span share one entry.
        Entry& e = entries[{ first, stop }];
        e.lastCall = call;
        const auto begin = w.pitchHz.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = w.pitchHz.begin() + static_cast<std::ptrdiff_t>(stop);
        // The comparison is exact, so the slightest pitch change forces a new analysis. A NaN
        // frame is unequal even to itself, so such a span is analysed on each call.
        if (!e.pitchHz.empty() && std::equal(begin, end, e.pitchHz.begin(), e.pitchHz.end()))
        {
            ++reused;
            return e;
        }
        e.pitchHz.clear(); // no stale pitch may vouch for a half-made analysis
        analyseSpan(w, first, stop, e.parts, e.noteCentre);
        e.pitchHz.assign(begin, end);
        ++analysed;
        return e;
    }

    /** Drops the analyses the current call did not use. */
    void sweep()
    {
        std::erase_if(entries, [this](const auto& entry) { return entry.second.lastCall != call; });
    }
};

// The special members are defined here because deleting through unique_ptr needs the complete
// Impl, which the header only declares.
SpanAnalysisCache::SpanAnalysisCache() : impl_(std::make_unique<Impl>()) {}
SpanAnalysisCache::~SpanAnalysisCache() = default;
SpanAnalysisCache::SpanAnalysisCache(SpanAnalysisCache&&) noexcept = default;
SpanAnalysisCache& SpanAnalysisCache::operator=(SpanAnalysisCache&&) noexcept = default;

size_t SpanAnalysisCache::size() const
{
    // impl_ is null after the cache was moved from, hence the test here and in the functions
    // below.
    return impl_ ? impl_->entries.size() : 0;
}

uint64_t SpanAnalysisCache::analysed() const
{
    return impl_ ? impl_->analysed : 0;
}

uint64_t SpanAnalysisCache::reused() const
{
    return impl_ ? impl_->reused : 0;
}

void SpanAnalysisCache::clear()
{
    if (impl_)
        impl_->entries.clear();
}

SpanAnalysisCache::Impl& cacheImpl(SpanAnalysisCache& cache)
{
    if (!cache.impl_) // a moved-from cache starts again empty
        cache.impl_ = std::make_unique<SpanAnalysisCache::Impl>();
    return *cache.impl_;
}

namespace
{

// Note target, level and fades of shape k; the span analysis from `cache`
// when given.
void applyShape(Work& w, size_t k, SpanAnalysisCache::Impl* cache)
{
    const NoteShape& s = w.shapes[k];
    // A shape owns the frames with start <= time < end, so notes that touch share none. The 1e-9
    // absorbs division error: 0.07 / 0.01 comes out slightly above 7, and ceil alone would make it
    // 8.
    const int64_t rawFirst = toIndex(std::ceil(s.start / kFrameSeconds - 1e-9));
    const int64_t rawStop = toIndex(std::ceil(s.end / kFrameSeconds - 1e-9));
    const int64_t first = std::max<int64_t>(0, rawFirst);
    const int64_t stop = std::min(w.n, rawStop);
    if (first >= stop)
        return;

    SpanParts own;
    double ownCentre = 0.0;
    // Pointing at the cached entry avoids copying it. The reference stays valid when other spans
    // are added, because std::map does not move its nodes, and sweep runs only when targetCurve
    // ends.
    const SpanParts* found = &own;
    const double* foundCentre = &ownCentre;
    if (cache != nullptr)
    {
        const auto& entry = cache->find(w, first, stop);
        found = &entry.parts;
        foundCentre = &entry.noteCentre;
    }
    else
        analyseSpan(w, first, stop, own, ownCentre);
    const SpanParts& parts = *found;
    const double noteCentre = *foundCentre;

    if (s.level != 0.0 || s.fadeIn > 0.0 || s.fadeOut > 0.0)
        applyLevel(w, s, first, stop, rawFirst, rawStop);

    const bool active = isActive(s);
    const double semis = s.shift / 100.0;
    for (int64_t f = first; f < stop; ++f)
    {
        if (!w.voiced(f))
            continue;
        const size_t i = static_cast<size_t>(f);
        const size_t p = static_cast<size_t>(f - first);
        // Even an inactive shape claims its voiced frames, so transitionPass does not bridge
        // across them as it does across unowned ones.
        w.owner[i] = static_cast<int32_t>(k);
        if (!active)
            continue;
        w.edited[i] = 1;
        w.vibratoKeep[i] = s.vibrato;
        w.formantShift[i] = s.formant;
        if (s.addVibrato != 0.0)
        {
            const double t = kFrameSeconds * static_cast<double>(f);
            // u is the time since the vibrato's onset. Depth grows over the first 0.15 s and fades
            // during the note's last 0.06 s, and the sine starts at zero, so the added vibrato
            // enters and leaves without a step.
            const double u = t - s.start - s.vibratoOnset;
            w.added[i] = std::clamp((s.end - t) / 0.06, 0.0, 1.0) * std::clamp(u / 0.15, 0.0, 1.0) *
                         (s.addVibrato / 100.0) * std::sin(2.0 * kPi * s.vibratoRate * std::max(u, 0.0));
        }
        const double keep = parts.keep[p];
        // The shift moves the whole note, drift scales the centre's wandering and vibrato scales
        // the deviation. With note centre 60.2, shift -20 cents, centre 60.5, drift 0.5, deviation
        // 0.3, vibrato 1 and no jitter: 60.2 - 0.2 + 0.15 + 0.3 = 60.45. Neutral drift and vibrato
        // give back the sung pitch plus the shift.
        const double rebuilt = parts.jitter[p] + noteCentre + semis + s.drift * (parts.centre[p] - noteCentre) +
                               s.vibrato * parts.deviation[p];
        w.target[i] = (1.0 - keep) * rebuilt + keep * (semis + w.source[i]);
        const int64_t penIndex = f - s.penStart;
        if (penIndex >= 0 && penIndex < static_cast<int64_t>(s.penLine.size()))
            w.pen[i] = s.penLine[static_cast<size_t>(penIndex)];
    }
}

// The correction glides in from the sung pitch at the retune speed; the glide
// restarts after every unedited or unvoiced frame. Added vibrato goes on top.
void retuneSpeedPass(Work& w)
{
    // The correction reached so far, in semitones. It carries over between edited notes that
    // touch, so the second glides on from the first one's offset.
    double carried = 0.0;
    for (int64_t f = 0; f < w.n; ++f)
    {
        const size_t i = static_cast<size_t>(f);
        if (!w.edited[i] || w.owner[i] < 0)
        {
            carried = 0.0;
            continue;
        }
        const NoteShape& s = w.shapes[static_cast<size_t>(w.owner[i])];
        const double speed = target::speedAt(s, f);
        const double offset = w.target[i] - w.source[i];
        // Each frame covers a fixed share of the remaining distance, about 18 % for a time
        // constant of 0.05 s. A speed of 0 jumps to the target at once.
        if (speed > 0.0)
            carried += (offset - carried) * (1.0 - std::exp(-kFrameSeconds / target::glideTau(s, speed)));
        else
            carried = offset;
        // Added vibrato joins after the glide, which would otherwise flatten and delay it.
        w.target[i] = w.source[i] + carried + w.added[i];
    }
}

// Within each voiced run, unowned stretches between edited notes are bridged
// in offset, and offset steps between neighbouring segments are crossfaded
// over up to 7 frames either side (a quarter of each segment when shorter).
void transitionPass(Work& w, const Runs& runs, std::vector<double>& off, std::vector<double>& work)
{
    const size_t n = static_cast<size_t>(w.n);
    off.assign(n, 0.0);
    for (size_t f = 0; f < n; ++f)
        if (w.pitchHz[f] > 0.0 && w.edited[f])
            off[f] = w.target[f] - w.source[f];
    // off stays as the reference for what changed, while work receives the bridges and crossfades.
    work = off;

    std::vector<std::pair<int64_t, int64_t>> segments;
    std::vector<double> snap;
    for (const auto& [ra, rb] : runs)
    {
        segments.clear();
        for (int64_t f = ra; f < rb;)
        {
            const int64_t s = f;
            while (f < rb && w.owner[static_cast<size_t>(f)] == w.owner[static_cast<size_t>(s)])
                ++f;
            segments.emplace_back(s, f);
        }
        if (segments.size() < 2)
            continue;
        bool anyEdited = false;
        for (const auto& seg : segments)
            anyEdited = anyEdited || w.edited[static_cast<size_t>(seg.first)];
        if (!anyEdited)
            continue;

        for (size_t j = 0; j < segments.size(); ++j)
        {
            const auto [s, e] = segments[j];
            if (w.owner[static_cast<size_t>(s)] >= 0)
                continue;
            // A stretch with a neighbour on one side only holds that neighbour's offset. Between
            // two it runs in a line sampled at frame middles: from 1 to 0 over 4 frames gives
            // 0.875, 0.625, 0.375 and 0.125.
            const double from = j > 0 ? off[static_cast<size_t>(s - 1)] : off[static_cast<size_t>(e)];
            const double to = j + 1 < segments.size() ? off[static_cast<size_t>(e)] : from;
            for (int64_t f = s; f < e; ++f)
                work[static_cast<size_t>(f)] =
                    from + (to - from) * (static_cast<double>(f - s) + 0.5) / static_cast<double>(e - s);
        }

        // Crossfades read this copy, taken after bridging, so one crossfade does not feed on
        // values another has already changed.
        snap.assign(work.begin() + ra, work.begin() + rb);
        auto snapAt = [&snap, first = ra](int64_t f) { return snap[static_cast<size_t>(f - first)]; };
        for (size_t j = 1; j < segments.size(); ++j)
        {
            const int64_t p = segments[j - 1].first;
            const int64_t B = segments[j].first;
            const int64_t q = segments[j].second;
            const double x = snapAt(B - 1);
            const double y = snapAt(B);
            if (std::abs(x - y) < 1e-6)
                continue;
            // A quarter of the segment per side keeps the crossfades at its two ends from
            // overlapping. If both segments have fewer than 4 frames, N is 0 and the step stays
            // for joinSmoothing.
            const int64_t A = std::min<int64_t>((B - p) / 4, 7);
            const int64_t Z = std::min<int64_t>((q - B) / 4, 7);
            const int64_t N = A + Z;
            if (N < 1)
                continue;
            for (int64_t f = B - A; f < B + Z; ++f)
            {
                const double weight =
                    0.5 - 0.5 * std::cos(kPi * (static_cast<double>(f - B + A) + 0.5) / static_cast<double>(N));
                // Each side is held at its border value beyond the border and blended with the
                // other. For x = 0, y = 1 and two frames per side, flat offsets become about 0.04,
                // 0.31, 0.69 and 0.96.
                const double left = f < B ? snapAt(f) : x;
                const double right = f < B ? y : snapAt(f);
                work[static_cast<size_t>(f)] = (1.0 - weight) * left + weight * right;
            }
        }

        for (int64_t f = ra; f < rb; ++f)
        {
            const size_t i = static_cast<size_t>(f);
            // Only frames whose offset really moved are written and marked, so the rest of the run
            // stays as sung.
            if (std::abs(work[i] - off[i]) > 1e-9)
            {
                w.target[i] = w.source[i] + work[i];
                w.edited[i] = 1;
                if (w.owner[i] < 0)
                    w.vibratoKeep[i] = 1.0;
            }
        }
    }
}

// Where the owner changes inside a voiced run, a 3-frame mean removes the
// step the renderer would otherwise hear as a click in pitch.
void joinSmoothing(Work& w, std::vector<double>& final)
{
    // Means are read from w.target and written to this copy, so a smoothed frame does not affect
    // the next mean. Targets 60, 60 | 63, 63 become 60, 61, 62, 63: the last frame of one owner
    // and the first of the next both move.
    final = w.target;
    for (int64_t f = 1; f + 1 < w.n; ++f)
    {
        const size_t i = static_cast<size_t>(f);
        if (!w.voiced(f - 1) || !w.voiced(f) || !w.voiced(f + 1) || w.hard[i])
            continue;
        if (w.owner[i - 1] == w.owner[i] && w.owner[i] == w.owner[i + 1])
            continue;
        if (!w.edited[i - 1] && !w.edited[i] && !w.edited[i + 1])
            continue;
        final[i] = (w.target[i - 1] + w.target[i] + w.target[i + 1]) / 3.0;
        w.edited[i] = 1;
    }
}

} // namespace

void targetCurve(const std::vector<double>& pitchHz, const std::vector<NoteShape>& shapesIn, std::vector<double>& curve,
                 std::vector<unsigned char>& edited, std::vector<double>& vibratoKeep,
                 std::vector<double>& formantShift, std::vector<double>& levelChange, SpanAnalysisCache* cache)
{
    SpanAnalysisCache::Impl* kept = cache != nullptr ? &cacheImpl(*cache) : nullptr;
    if (kept != nullptr)
        ++kept->call;
    // Whatever this call did not use goes, also when it returns early or throws.
    struct Sweep
    {
        SpanAnalysisCache::Impl* impl;
        ~Sweep()
        {
            if (impl != nullptr)
                impl->sweep();
        }
    } sweep { kept };

    std::vector<NoteShape> shapes;
    shapes.reserve(shapesIn.size());
    for (const NoteShape& s : shapesIn)
        shapes.push_back(sanitised(s));

    const size_t n = pitchHz.size();
    // All outputs get their full length and neutral values before the early return, so a call
    // without shapes yields the pitch unchanged.
    curve = pitchHz;
    edited.assign(n, 0);
    vibratoKeep.assign(n, 1.0);
    formantShift.assign(n, 0.0);
    levelChange.assign(n, 0.0);
    if (shapes.empty())
        return;

    Work w(pitchHz, shapes, edited, vibratoKeep, formantShift, levelChange);
    // The work arrays: the cache's from its last call (their pages in), given
    // back to it at the end.
    SpanAnalysisCache::Impl::Scratch own;
    SpanAnalysisCache::Impl::Scratch& scratch = kept != nullptr ? kept->scratch : own;
    // Swaps the arrays in on construction and back on destruction, also when a pass throws. It
    // must be declared after w and scratch, so that it is destroyed while both still exist.
    struct Lend
    {
        Work& w;
        SpanAnalysisCache::Impl::Scratch& s;
        void swap()
        {
            w.owner.swap(s.owner);
            w.source.swap(s.source);
            w.target.swap(s.target);
            w.added.swap(s.added);
            w.pen.swap(s.pen);
            w.hard.swap(s.hard);
        }
        Lend(Work& work, SpanAnalysisCache::Impl::Scratch& scratchToLend) : w(work), s(scratchToLend) { swap(); }
        ~Lend() { swap(); }
    } lend { w, scratch };
    // The lent arrays still hold the last call's values, perhaps for another length, so each one
    // is refilled before any pass reads it.
    w.owner.assign(n, -1);
    w.source.assign(n, 0.0);
    for (size_t f = 0; f < n; ++f)
        if (pitchHz[f] > 0.0)
            w.source[f] = hzToMidi(pitchHz[f]);
    w.target = w.source;
    w.added.assign(n, 0.0);
    w.pen.assign(n, kNaN);
    w.hard.assign(n, 0);

    for (size_t k = 0; k < shapes.size(); ++k)
        applyShape(w, k, kept);
    retuneSpeedPass(w);

    std::vector<unsigned char>& voicedMask = scratch.voicedMask;
    voicedMask.resize(n);
    for (size_t f = 0; f < n; ++f)
        voicedMask[f] = pitchHz[f] > 0.0 ? 1 : 0;
    const Runs runs = maskRuns(voicedMask);
    transitionPass(w, runs, scratch.off, scratch.work);
    if (std::any_of(shapes.begin(), shapes.end(), [](const NoteShape& s) { return s.hardTune; }))
        target::hardTunePass(w, runs);
    // Without a drawn line the pen pass changes nothing; it is skipped, as it
    // walks the whole take.
    if (std::any_of(shapes.begin(), shapes.end(), [](const NoteShape& s) { return !s.penLine.empty(); }))
        target::penPass(w);
    std::vector<double>& final = scratch.final;
    joinSmoothing(w, final);
    target::formantSpread(w);

    // Untouched frames keep the exact input value instead of going through MIDI and back, which
    // could change them by rounding.
    for (size_t f = 0; f < n; ++f)
        if (pitchHz[f] > 0.0 && edited[f])
            curve[f] = midiToHz(final[f]);
}

void targetCurveOnly(const std::vector<double>& pitchHz, const std::vector<NoteShape>& shapes,
                     std::vector<double>& curve, std::vector<unsigned char>& edited, std::vector<double>& vibratoKeep)
{
    // The two outputs are computed and thrown away. No cache is passed, so each call analyses its
    // spans anew.
    std::vector<double> formantShift, levelChange;
    targetCurve(pitchHz, shapes, curve, edited, vibratoKeep, formantShift, levelChange);
}

std::vector<double> splitVibrato(const double* pitch, size_t count, std::vector<double>* vibrato)
{
    if (vibrato)
        vibrato->assign(count, 0.0);
    if (count <= 2)
        return std::vector<double>(pitch, pitch + count);

    if (count < 15)
    {
        // Least-squares line, about the mean index for a well-conditioned fit.
        const double meanX = 0.5 * static_cast<double>(count - 1);
        double meanY = 0.0;
        for (size_t j = 0; j < count; ++j)
            meanY += pitch[j];
        meanY /= static_cast<double>(count);
        double sxy = 0.0, sxx = 0.0;
        for (size_t j = 0; j < count; ++j)
        {
            const double dx = static_cast<double>(j) - meanX;
            sxy += dx * (pitch[j] - meanY);
            sxx += dx * dx;
        }
        const double slope = sxy / sxx;
        std::vector<double> line(count);
        for (size_t j = 0; j < count; ++j)
            line[j] = meanY + slope * (static_cast<double>(j) - meanX);
        return line;
    }

    std::vector<double> centre = gaussianSmooth(pitch, count, 9.0);
    std::vector<double> residue(count), inPhase(count), quadrature(count), cosines(count), sines(count), vib(count),
        lifted(count);
    // The first centre still holds traces of vibrato; the second round measures against a centre
    // smoothed after the vibrato was removed, which sharpens both parts.
    for (int round = 0; round < 2; ++round)
    {
        for (size_t j = 0; j < count; ++j)
            residue[j] = pitch[j] - centre[j];

        // This rate stands when the residue is all zero, since no power then exceeds 0. Otherwise
        // the 46 steps of 0.1 from 3.5 to 8.0 Hz pick the rate that correlates best with the
        // residue.
        double bestRate = 5.5;
        double bestPower = 0.0;
        double rate = 3.5;
        for (int step = 0; step < 46; ++step, rate += 0.1)
        {
            double c = 0.0, s = 0.0;
            for (size_t j = 0; j < count; ++j)
            {
                const double phase = 2.0 * kPi * rate * kFrameSeconds * static_cast<double>(j);
                c += residue[j] * std::cos(phase);
                s += residue[j] * std::sin(phase);
            }
            const double power = c * c + s * s;
            if (power > bestPower)
            {
                bestPower = power;
                bestRate = rate;
            }
        }

        for (size_t j = 0; j < count; ++j)
        {
            const double phase = 2.0 * kPi * bestRate * kFrameSeconds * static_cast<double>(j);
            cosines[j] = std::cos(phase);
            sines[j] = std::sin(phase);
            // Multiplying by the carrier yields half the amplitude plus a part at twice the rate;
            // the factor 2 restores the amplitude, and the smoothing below removes the fast part.
            // What remains is the slowly varying depth and phase.
            inPhase[j] = 2.0 * residue[j] * cosines[j];
            quadrature[j] = 2.0 * residue[j] * sines[j];
        }
        // The width is half a vibrato period in frames: 10 at 5 Hz, about 14 at 3.5 Hz.
        const double sigma = std::max(0.5 / bestRate / kFrameSeconds, 4.0);
        const std::vector<double> smoothI = gaussianSmooth(inPhase.data(), count, sigma);
        const std::vector<double> smoothQ = gaussianSmooth(quadrature.data(), count, sigma);
        for (size_t j = 0; j < count; ++j)
        {
            vib[j] = cosines[j] * smoothI[j] + sines[j] * smoothQ[j];
            lifted[j] = pitch[j] - vib[j];
        }
        // Centre and vibrato need not add up to the pitch; analyseRun divides what is left over
        // into slow residue and jitter.
        centre = gaussianSmooth(lifted.data(), count, 9.0);
    }
    if (vibrato)
        *vibrato = vib;
    return centre;
}

} // namespace voice::retune
