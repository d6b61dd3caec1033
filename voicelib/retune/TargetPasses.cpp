// The passes of the target curve that run after the per-note targets, the
// retune speed and the transitions: hard tune, pen lines and the formant
// spread. Order: hard tune, pen, (join smoothing), formant spread.

#include "voicelib/notes/Units.h"
#include "voicelib/retune/TargetWork.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace voice::retune::target
{

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int pitchClass(double x)
{
    double pc = std::fmod(x, 12.0);
    if (pc < 0.0)
        pc += 12.0;
    return static_cast<int>(pc) % 12;
}

// The scale note hard tune aims at for pitch p: p itself when its rounded
// class is left as sung or no class is usable, else the nearest usable note
// within 6 semitones of the rounded pitch, the lower one on a tie.
double hardTuneNote(const NoteShape& s, double p)
{
    const double r = std::round(p);
    if ((s.keptNotes >> pitchClass(r)) & 1)
        return p;
    double v = p;
    double best = 1e9;
    for (int d = -6; d <= 6; ++d)
    {
        const double x = r + d;
        const int pc = pitchClass(x);
        if (((s.scaleNotes >> pc) & 1) && !((s.keptNotes >> pc) & 1) && std::abs(x - p) < best)
        {
            v = x;
            best = std::abs(x - p);
        }
    }
    return v;
}

} // namespace

double speedAt(const NoteShape& s, int64_t f)
{
    const int64_t i = f - s.speedStart;
    if (i >= 0 && i < static_cast<int64_t>(s.speedLine.size()) && !std::isnan(s.speedLine[static_cast<size_t>(i)]))
        return s.speedLine[static_cast<size_t>(i)];
    return s.speed;
}

double glideTau(const NoteShape& s, double speed)
{
    return speed / 3000.0 * (1.0 + 3.0 * s.humanize * std::clamp((s.end - s.start - 0.2) / 0.8, 0.0, 1.0));
}

// Hard tune: the pitch snaps to the scale frame by frame, with hysteresis so
// that a wavering note does not flicker between two scale notes, softened by
// the retune speed.
void hardTunePass(Work& w, const Runs& runs)
{
    const auto isHard = [&](int32_t shape) { return shape >= 0 && w.shapes[static_cast<size_t>(shape)].hardTune; };
    std::vector<int32_t> runOwner;
    std::vector<int64_t> leftOwned, rightOwned;
    for (const auto& [a, b] : runs)
    {
        const size_t len = static_cast<size_t>(b - a);
        runOwner.assign(len, -1);
        leftOwned.assign(len, -1);
        rightOwned.assign(len, -1);
        int64_t last = -1;
        for (int64_t f = a; f < b; ++f)
        {
            leftOwned[static_cast<size_t>(f - a)] = last;
            if (w.owner[static_cast<size_t>(f)] >= 0)
                last = f;
        }
        last = -1;
        for (int64_t f = b - 1; f >= a; --f)
        {
            rightOwned[static_cast<size_t>(f - a)] = last;
            if (w.owner[static_cast<size_t>(f)] >= 0)
                last = f;
        }
        for (int64_t f = a; f < b; ++f)
        {
            const size_t j = static_cast<size_t>(f - a);
            const int32_t own = w.owner[static_cast<size_t>(f)];
            if (own >= 0)
            {
                runOwner[j] = own;
                continue;
            }
            const int32_t leftShape = leftOwned[j] >= 0 ? w.owner[static_cast<size_t>(leftOwned[j])] : -1;
            const int32_t rightShape = rightOwned[j] >= 0 ? w.owner[static_cast<size_t>(rightOwned[j])] : -1;
            const bool leftHard = isHard(leftShape);
            const bool rightHard = isHard(rightShape);
            if (leftHard && rightHard)
                runOwner[j] = (rightOwned[j] - f) < (f - leftOwned[j]) ? rightShape : leftShape;
            else if (leftHard)
                runOwner[j] = leftShape;
            else if (rightHard)
                runOwner[j] = rightShape;
        }

        double held = kNaN;
        double carried = 0.0;
        for (int64_t f = a; f < b; ++f)
        {
            const size_t i = static_cast<size_t>(f);
            const int32_t o = runOwner[static_cast<size_t>(f - a)];
            if (!isHard(o))
            {
                held = kNaN;
                carried = 0.0;
                continue;
            }
            const NoteShape& s = w.shapes[static_cast<size_t>(o)];
            double three[3] = { f - 1 >= a ? w.source[i - 1] : w.source[i], w.source[i],
                                f + 1 < b ? w.source[i + 1] : w.source[i] };
            std::sort(three, three + 3);
            const double p = three[1] + s.shift / 100.0;
            const double v = hardTuneNote(s, p);
            if (std::isnan(held) || v == p || std::abs(p - v) + 0.2 < std::abs(p - held))
                held = v;
            const double goal = v == p ? p : held;
            const double speed = speedAt(s, f);
            if (speed <= 0.0)
            {
                w.target[i] = goal;
                carried = goal - w.source[i];
                w.vibratoKeep[i] = 0.0;
            }
            else
            {
                const double tau = glideTau(s, speed);
                carried += (goal - w.source[i] - carried) * (1.0 - std::exp(-kFrameSeconds / tau));
                w.target[i] = w.source[i] + carried;
                // The share of a 5.5 Hz movement a one-pole smoother of time
                // constant tau lets through.
                const double u = 11.0 * kPi * tau;
                w.vibratoKeep[i] = u / std::sqrt(u * u + 1.0);
            }
            w.hard[i] = 1;
            w.edited[i] = 1;
            w.formantShift[i] = s.formant;
        }
    }
}

// Drawn pitch replaces the target, smoothed over 5 frames, and blends back
// into it over the 5 frames either side of the drawing.
void penPass(Work& w)
{
    const int64_t n = w.n;
    std::vector<double> smooth(static_cast<size_t>(n), kNaN);
    constexpr double weights[5] = { 1, 2, 3, 2, 1 };
    for (int64_t f = 0; f < n; ++f)
    {
        if (std::isnan(w.pen[static_cast<size_t>(f)]))
            continue;
        double sum = 0.0, weight = 0.0;
        for (int64_t d = -2; d <= 2; ++d)
        {
            const int64_t g = f + d;
            if (g < 0 || g >= n || std::isnan(w.pen[static_cast<size_t>(g)]))
                continue;
            sum += weights[d + 2] * w.pen[static_cast<size_t>(g)];
            weight += weights[d + 2];
        }
        smooth[static_cast<size_t>(f)] = sum / weight;
    }
    const auto smoothAt = [&](int64_t g) { return g >= 0 && g < n ? smooth[static_cast<size_t>(g)] : kNaN; };
    for (int64_t f = 0; f < n; ++f)
    {
        const size_t i = static_cast<size_t>(f);
        if (!(w.pitchHz[i] > 0.0) || !w.edited[i])
            continue;
        if (!std::isnan(smooth[i]))
        {
            w.target[i] = smooth[i];
            continue;
        }
        for (int64_t u = 1; u <= 5; ++u)
        {
            double value = smoothAt(f - u);
            if (!std::isnan(smoothAt(f + u)))
                value = smoothAt(f + u);
            if (std::isnan(value))
                continue;
            const double share = static_cast<double>(u) / 6.0;
            w.target[i] = (1.0 - share) * value + share * w.target[i];
            break;
        }
    }
}

// A note's formant shift is carried over the unowned frames around it (15
// frames out from the first and last owned frame, ramps across shorter gaps)
// so consonants and breaths move with the vowel.
void formantSpread(Work& w)
{
    const int64_t n = w.n;
    std::vector<int64_t> owned;
    for (int64_t f = 0; f < n; ++f)
        if (w.owner[static_cast<size_t>(f)] >= 0)
            owned.push_back(f);
    if (owned.empty())
        return;

    const auto give = [&](int64_t g, double value) {
        if (g < 0 || g >= n || value == 0.0 || w.owner[static_cast<size_t>(g)] >= 0)
            return;
        w.formantShift[static_cast<size_t>(g)] = value;
        w.edited[static_cast<size_t>(g)] = 1;
    };

    const int64_t firstOwned = owned.front();
    const double firstValue = w.formantShift[static_cast<size_t>(firstOwned)];
    for (int64_t g = firstOwned - 15; g < firstOwned; ++g)
        give(g, firstValue);
    const int64_t lastOwned = owned.back();
    const double lastValue = w.formantShift[static_cast<size_t>(lastOwned)];
    for (int64_t g = lastOwned + 1; g <= lastOwned + 15; ++g)
        give(g, lastValue);

    for (size_t j = 0; j + 1 < owned.size(); ++j)
    {
        const int64_t F = owned[j];
        const int64_t G = owned[j + 1];
        const int64_t d = G - F;
        if (d <= 1)
            continue;
        const double x = w.formantShift[static_cast<size_t>(F)];
        const double y = w.formantShift[static_cast<size_t>(G)];
        if (d >= 31)
        {
            for (int64_t g = F + 1; g <= F + 15; ++g)
                give(g, x);
            for (int64_t g = G - 15; g < G; ++g)
                give(g, y);
        }
        else
        {
            for (int64_t k = 1; k < d; ++k)
                give(F + k, x + (y - x) * static_cast<double>(k) / static_cast<double>(d));
        }
    }
}

} // namespace voice::retune::target
