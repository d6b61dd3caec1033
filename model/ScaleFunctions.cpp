/*
 * Moves pitches onto and along a scale, and finds the neighbours of notes in time. A scale code
 * becomes 12-bit sets of pitch classes; snapToScale picks the nearest usable member, and
 * transposeInScale starts from that snap, walks the set, then corrects the interval for pitches
 * off it. Negative codes have to be dealt with before noteMask is called, because it takes no
 * account of the sign.
 */
#include "model/ScaleFunctions.h"

#include "model/AnalysisResult.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace
{
constexpr int kCustomBit = 0x1000000;
constexpr int kMajor = (1 << 0) | (1 << 2) | (1 << 4) | (1 << 5) | (1 << 7) | (1 << 9) | (1 << 11);
constexpr int kMinor = (1 << 0) | (1 << 2) | (1 << 3) | (1 << 5) | (1 << 7) | (1 << 8) | (1 << 10);

constexpr int kSmallTable[7] = { 0, 1, 3, 5, 6, 8, 10 };
constexpr int kLargeTable[7] = { 0, 2, 4, 6, 7, 9, 11 };
constexpr int kChromaticTable[7] = { 0, 2, 4, 5, 7, 9, 11 };

int rotate12(int mask, int root)
{
    // Bits pushed past 11 come back at the bottom: for G major (root 7), bit 11 moves to 18 and
    // returns as 6, F sharp.
    return ((mask << root) | (mask >> (12 - root))) & 0xfff;
}

// The 12-bit set of scale notes of a non-chromatic code (the In bits of a
// custom code, the seven degrees of a key).
int noteMask(int code)
{
    if (code & kCustomBit)
        return code & 0xfff;
    return rotate12(code < 12 ? kMajor : kMinor, code % 12);
}

int keptMask(int code)
{
    return (code & kCustomBit) ? (code >> 12) & 0xfff : 0;
}

int pitchClass(double x)
{
    double pc = std::fmod(x, 12.0);
    if (pc < 0.0)
        pc += 12.0;
    // Adding 12 to a tiny negative remainder can round to exactly 12.0; the last % 12 turns that
    // into 0.
    return static_cast<int>(pc) % 12;
}

int pitchClass(int64_t x)
{
    return static_cast<int>(((x % 12) + 12) % 12);
}

bool inMask(int mask, int64_t x)
{
    return (mask >> pitchClass(x)) & 1;
}

int saturate(int64_t x)
{
    return static_cast<int>(std::clamp<int64_t>(x, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
} // namespace

double snapToScale(int scaleCode, double pitch)
{
    if (!std::isfinite(pitch))
        return pitch;
    const double e = std::round(pitch);
    if (scaleCode < 0)
        return e;
    const int notes = noteMask(scaleCode);
    const int kept = keptMask(scaleCode);
    if ((kept >> pitchClass(e)) & 1)
        return pitch;
    double best = 1e9;
    double chosen = pitch;
    for (int k = -6; k <= 6; ++k)
    {
        const double x = e + k;
        const int pc = pitchClass(x);
        // The strict < with k rising lets the lower note win a tie: in C major 61 is 1 away from
        // both 60 and 62, and 60 comes first.
        if (((notes >> pc) & 1) && !((kept >> pc) & 1) && std::abs(x - pitch) < best)
        {
            best = std::abs(x - pitch);
            chosen = x;
        }
    }
    return chosen;
}

int transposeInScale(int pitch, int steps, int scaleCode)
{
    if (steps == 0)
        return pitch;
    const int64_t f = pitch;
    const int64_t s = steps;
    const int64_t dir = s > 0 ? 1 : -1;
    const int64_t n = s > 0 ? s : -s;
    const int64_t octaves = n / 7;
    const int r = static_cast<int>(n % 7);
    if (r == 0)
        return saturate(f + (s / 7) * 12);

    const int h = scaleCode < 0 ? 0 : (noteMask(scaleCode) & ~keptMask(scaleCode) & 0xfff);
    if (h == 0)
        return saturate(f + dir * (12 * octaves + kChromaticTable[r]));

    int64_t l = static_cast<int64_t>(snapToScale(scaleCode, static_cast<double>(f)));
    // Six semitones each way cover all twelve pitch classes, so with h not empty the search finds
    // a start.
    if (!inMask(h, l))
    {
        // f was left as sung: start from the nearest usable note, lower first.
        for (int d = 1; d <= 6; ++d)
        {
            if (inMask(h, f - d))
            {
                l = f - d;
                break;
            }
            if (inMask(h, f + d))
            {
                l = f + d;
                break;
            }
        }
    }

    // Walk n usable notes from l. l is usable, so every `perOctave` counted
    // notes are exactly 12 semitones: skip whole octaves, walk the rest.
    int perOctave = 0;
    for (int pc = 0; pc < 12; ++pc)
        perOctave += (h >> pc) & 1;
    // Using n - 1 leaves at least one note to walk. Nine steps up from 60 in C major skip one
    // octave to 72, then walk 74 and 76.
    const int64_t skipped = (n - 1) / perOctave;
    l += dir * 12 * skipped;
    int64_t remaining = n - skipped * perOctave;
    while (remaining > 0)
    {
        l += dir;
        if (inMask(h, l))
            --remaining;
    }

    // From an off-scale f the walk can cover an unusual distance, so it is compared with the small
    // and large form of the interval. In C major, 63 down one step starts at 62 and walks to 60, 3
    // semitones instead of 1 or 2; 62 is usable and 61 is not, so the result is 62.
    if (!inMask(h, f))
    {
        const int64_t o = l > f ? l - f : f - l;
        const int64_t m = 12 * octaves + kSmallTable[r];
        const int64_t g = 12 * octaves + kLargeTable[r];
        if (o != m && o != g)
        {
            const int64_t a = f + dir * m;
            const int64_t b = f + dir * g;
            const bool aIn = inMask(h, a);
            const bool bIn = inMask(h, b);
            if (bIn && !aIn)
                l = b;
            else if (aIn && !bIn)
                l = a;
            else
                l = std::abs(g - o) < std::abs(m - o) ? b : a;
        }
    }
    return saturate(l);
}

void noteNeighbours(const AnalysisResult& result, std::vector<double>& previousEnds, std::vector<double>& nextStarts)
{
    const auto& notes = result.notes;
    previousEnds.assign(notes.size(), -1e9);
    nextStarts.assign(notes.size(), 1e18);

    std::vector<size_t> order(notes.size());
    std::iota(order.begin(), order.end(), size_t { 0 });
    // Notes that start together keep their index order, so the later index counts the other as its
    // predecessor.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return notes[a].start < notes[b].start; });

    double latestEnd = -1e9;
    for (size_t j = 0; j < order.size(); ++j)
    {
        const size_t i = order[j];
        previousEnds[i] = latestEnd;
        if (j + 1 < order.size())
            nextStarts[i] = notes[order[j + 1]].start;
        // The running maximum keeps a long early note in view: after notes 0..5 and 1..2, a note
        // at 6 gets 5.
        latestEnd = std::max(latestEnd, notes[i].start + notes[i].length);
    }
}
