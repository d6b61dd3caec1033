/*
 * Aligns two takes in time by the shape of their spectra and moves notes by the result.
 * matchFeatures reduces each spectrogram to standardised vectors, and matchTimeMap finds the
 * cheapest path through a band of frame pairs, traces it back and smooths it into one lead time
 * per frame. mapTime reads that map between frames, and tighten uses it to place note starts and
 * ends. The map holds project times, so a caller working in take seconds has to subtract a take
 * offset, as tighten does. medianFilter is a separate helper for series in which 0 means no value.
 */
#include "editing/LeadMatch.h"

#include "model/AnalysisResult.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace leadmatch
{
namespace
{
constexpr int kBins = 200;
constexpr int kBands = 24;
constexpr int kCoefficients = 13;
// Cost of a cell that no path reaches. It is so large that adding kStepCost leaves it the same in
// float, so the comparisons still recognise it.
constexpr float kUnreachable = 1e30f;
// Charged for each step in which only one of the takes moves on, and for each frame by which the
// path starts off the band's centre.
constexpr float kStepCost = 0.3f;

struct BandEdges
{
    std::array<int, kBands> lo {}, hi {};
};

// Each upper edge uses the formula of the next lower edge, so the bands adjoin without gaps: band
// 0 is bins 16 to 23 and band 1 starts at 24. The last band would run past the spectrum and is cut
// to bin 199 alone.
BandEdges bandEdges()
{
    BandEdges e;
    for (int k = 0; k < kBands; ++k)
    {
        e.lo[k] = std::clamp(static_cast<int>(16.214548789518386 + 7.970909214426608 * k), 0, kBins - 1);
        e.hi[k] = std::min(static_cast<int>(16.214548789518386 + 7.970909214426608 * (k + 1)), kBins);
        if (e.hi[k] <= e.lo[k])
            e.hi[k] = e.lo[k] + 1;
    }
    return e;
}

// Keeps the valid offsets and bridges the gaps between them in a straight line: with 4 at frame 2
// and 8 at frame 6, frame 3 gets 5. A gap at either end takes the nearest valid value, and with no
// valid frame the offsets are 0.
std::vector<double> offsetsFilled(const std::vector<double>& offsets, const std::vector<bool>& valid)
{
    const auto n = static_cast<int64_t>(offsets.size());
    std::vector<double> out(offsets.size(), 0.0);
    int64_t before = -1; // the last valid frame seen
    for (int64_t t = 0; t < n;)
    {
        if (valid[static_cast<size_t>(t)])
        {
            out[static_cast<size_t>(t)] = offsets[static_cast<size_t>(t)];
            before = t++;
            continue;
        }
        int64_t after = t;
        while (after < n && !valid[static_cast<size_t>(after)])
            ++after;
        for (int64_t u = t; u < after; ++u)
        {
            double o = 0.0;
            if (before >= 0 && after < n)
            {
                const double w = static_cast<double>(u - before) / static_cast<double>(after - before);
                o = offsets[static_cast<size_t>(before)] +
                    w * (offsets[static_cast<size_t>(after)] - offsets[static_cast<size_t>(before)]);
            }
            else if (before >= 0)
                o = offsets[static_cast<size_t>(before)];
            else if (after < n)
                o = offsets[static_cast<size_t>(after)];
            out[static_cast<size_t>(u)] = o;
        }
        t = after;
    }
    return out;
}
} // namespace

std::vector<std::vector<float>> matchFeatures(const AnalysisResult& result)
{
    const auto* bytes = result.spectrum.get();
    if (bytes == nullptr || bytes->size() < 2 * kBins)
        return {};
    // Each frame is two rows of kBins bytes, which are averaged below; an incomplete frame at the
    // end is ignored.
    const size_t frames = bytes->size() / (2 * kBins);
    static const BandEdges edges = bandEdges();
    static const auto cosines = [] {
        std::array<std::array<double, kBands>, kCoefficients> c {};
        // Row 0 stays zero because coefficient 0 is computed apart, as the plain mean of the
        // bands.
        for (int j = 1; j < kCoefficients; ++j)
            for (int n = 0; n < kBands; ++n)
                c[j][n] = std::cos(j * 3.14159265358979 * (n + 0.5) / kBands);
        return c;
    }();

    std::vector<std::array<double, kCoefficients>> raw(frames);
    const uint8_t* data = bytes->data();
    for (size_t i = 0; i < frames; ++i)
    {
        const uint8_t* a = data + 2 * i * kBins;
        const uint8_t* b = a + kBins;
        std::array<double, kBands> v {};
        for (int k = 0; k < kBands; ++k)
        {
            double sum = 0.0;
            for (int bin = edges.lo[k]; bin < edges.hi[k]; ++bin)
                sum += a[bin] + b[bin];
            v[k] = sum / (2.0 * (edges.hi[k] - edges.lo[k]));
        }
        auto& f = raw[i];
        f[0] = std::accumulate(v.begin(), v.end(), 0.0) / kBands;
        for (int j = 1; j < kCoefficients; ++j)
        {
            double sum = 0.0;
            for (int n = 0; n < kBands; ++n)
                sum += v[n] * cosines[j][n];
            f[j] = sum / kBands;
        }
    }

    std::vector<std::vector<float>> out(frames, std::vector<float>(kCoefficients));
    for (int j = 0; j < kCoefficients; ++j)
    {
        double mean = 0.0;
        for (const auto& f : raw)
            mean += f[j];
        mean /= static_cast<double>(frames);
        double var = 0.0;
        for (const auto& f : raw)
            var += (f[j] - mean) * (f[j] - mean);
        // Standardising removes a constant difference in level or scale between the takes, which
        // would otherwise count as distance. The small addend keeps the division defined for a
        // coefficient that does not change over the take.
        const double s = std::sqrt(var / static_cast<double>(frames)) + 1e-6;
        for (size_t i = 0; i < frames; ++i)
            out[i][j] = static_cast<float>((raw[i][j] - mean) / s);
    }
    return out;
}

std::vector<double> matchTimeMap(const AnalysisResult& self, const AnalysisResult& lead)
{
    return matchTimeMap(matchFeatures(self), self.offset, matchFeatures(lead), lead.offset);
}

std::vector<double> matchTimeMap(const std::vector<std::vector<float>>& A, double selfOffset,
                                 const std::vector<std::vector<float>>& L, double leadOffset)
{
    const auto N = static_cast<int64_t>(A.size());
    const auto K = static_cast<int64_t>(L.size());
    if (N == 0 || K == 0)
        return {};
    // Self frame j and lead frame j + b lie at the same project time. With offsets of 2.0 s and
    // 1.5 s, b is 50, so self frame 0 faces lead frame 50.
    const auto b = static_cast<int64_t>(std::round((selfOffset - leadOffset) / kFrame));
    // Rows c to i - 1 are the self frames whose band touches the lead: its right end, j + b +
    // kBand, must be at least 0 and its left end, j + b - kBand, below K.
    const int64_t c = std::max<int64_t>(0, -kBand - b);
    const int64_t i = std::min<int64_t>(K - b + kBand, N);
    if (i - c < 10)
        return {};

    const auto rows = static_cast<size_t>(i - c);
    std::vector<float> D(rows * kCells, kUnreachable);
    // How each cell was reached: 0 starts the path, 1 means both takes advance, 2 only self, 3
    // only the lead. The trace back depends on these values.
    std::vector<uint8_t> code(rows * kCells, 0);

    for (int64_t j = c; j < i; ++j)
    {
        const auto row = static_cast<size_t>(j - c);
        float* d = D.data() + row * kCells;
        const float* up = row > 0 ? d - kCells : nullptr;
        uint8_t* steps = code.data() + row * kCells;
        const float* a = A[static_cast<size_t>(j)].data();
        for (int l = 0; l < kCells; ++l)
        {
            const int64_t m = j + b - kBand + l;
            if (m < 0 || m >= K)
                continue;
            float best = kUnreachable;
            uint8_t how = 0;
            if (up == nullptr)
                best = kStepCost * static_cast<float>(std::abs(l - kBand));
            else
            {
                // The band slides by one lead frame per row, so the same cell in the row above is
                // the previous lead frame, and this is the step in which both takes move on. It
                // costs nothing extra, and the strict comparisons below keep it on ties.
                best = up[l];
                how = 1;
                // One cell to the right in the row above is the same lead frame, held while self
                // moves on.
                if (l < kCells - 1 && up[l + 1] + kStepCost < best)
                {
                    best = up[l + 1] + kStepCost;
                    how = 2;
                }
            }
            // Reads a cell of the current row, so the cells have to be filled from left to right.
            if (l > 0 && d[l - 1] + kStepCost < best)
            {
                best = d[l - 1] + kStepCost;
                how = 3;
            }
            if (best >= kUnreachable)
                continue;
            const float* q = L[static_cast<size_t>(m)].data();
            const float d0 = a[0] - q[0];
            // The mean level counts half as much in the squared distance as a shape coefficient.
            float sum = 0.5f * d0 * d0;
            for (int k = 1; k < kCoefficients; ++k)
            {
                const float dk = a[k] - q[k];
                sum += dk * dk;
            }
            d[l] = std::sqrt(sum) + best;
            steps[l] = how;
        }
    }

    // The cheapest end in the last row (the first on ties).
    const float* last = D.data() + (rows - 1) * kCells;
    int endCell = -1;
    for (int l = 0; l < kCells; ++l)
        if (last[l] < kUnreachable && (endCell < 0 || last[l] < last[endCell]))
            endCell = l;
    if (endCell < 0)
        return {};

    // The path can pass several lead frames within one self frame, so their indexes are summed
    // here and averaged afterwards.
    std::vector<double> sums(static_cast<size_t>(N), 0.0);
    std::vector<int> counts(static_cast<size_t>(N), 0);
    for (int64_t j = i - 1, l = endCell; j >= c;)
    {
        sums[static_cast<size_t>(j)] += static_cast<double>(j + b - kBand + l);
        ++counts[static_cast<size_t>(j)];
        const uint8_t how = code[static_cast<size_t>(j - c) * kCells + static_cast<size_t>(l)];
        if (how == 3)
            --l;
        else if (how == 2)
        {
            // The cell moves right as the row moves up, which leaves the lead frame unchanged.
            --j;
            ++l;
        }
        else if (how == 1)
            --j;
        else
            break;
    }

    std::vector<double> offsets(static_cast<size_t>(N), 0.0);
    std::vector<bool> valid(static_cast<size_t>(N), false);
    for (int64_t t = 0; t < N; ++t)
    {
        const auto u = static_cast<size_t>(t);
        if (counts[u] == 0)
            continue;
        // The distance of the match from the same project time: self frame 100 with b = 50,
        // matched to lead frames 152 and 153, gives 152.5 - 150 = 2.5. Frames without a match, and
        // offsets close to the band's edge, are filled from their neighbours.
        offsets[u] = sums[u] / counts[u] - static_cast<double>(b + t);
        valid[u] = std::abs(offsets[u]) < 35.0;
    }
    const auto o = offsetsFilled(offsets, valid);

    // f(k) - k = b + o(k), averaged over +-2 frames.
    std::vector<double> map(static_cast<size_t>(N));
    for (int64_t t = 0; t < N; ++t)
    {
        const int64_t from = std::max<int64_t>(t - 2, 0), to = std::min<int64_t>(t + 2, N - 1);
        double sum = 0.0;
        for (int64_t k = from; k <= to; ++k)
            sum += static_cast<double>(b) + o[static_cast<size_t>(k)];
        // With b = 50, a lead offset of 1.5 s and a steady offset of 2.5, frame 100 maps to 1.5 +
        // 0.01 * 152.5 = 3.025 s. The divisor is the real window size, which is smaller at both
        // ends of the take.
        map[static_cast<size_t>(t)] =
            leadOffset + kFrame * (static_cast<double>(t) + sum / static_cast<double>(to - from + 1));
    }
    return map;
}

double mapTime(const std::vector<double>& map, double seconds)
{
    if (map.empty())
        return seconds;
    const double u = seconds / kFrame;
    if (u <= 0.0)
        return map[0] + seconds;
    const double whole = std::floor(u);
    const auto k = static_cast<size_t>(whole);
    // Interpolation needs the entry after k, so the last entry itself is already handled by the
    // return below.
    if (whole + 1.0 < static_cast<double>(map.size()))
        return map[k] + (u - whole) * (map[k + 1] - map[k]);
    return map.back() + seconds - kFrame * static_cast<double>(map.size() - 1);
}

// An index whose own value is 0 still gets a result from neighbours above 0. A caller that needs
// the gaps must test the original values too, as followLine does.
std::vector<double> medianFilter(const std::vector<double>& values)
{
    const auto n = static_cast<int64_t>(values.size());
    std::vector<double> out(values.size(), 0.0);
    std::vector<double> window;
    window.reserve(17);
    for (int64_t i = 0; i < n; ++i)
    {
        window.clear();
        for (int64_t k = std::max<int64_t>(i - 8, 0); k <= std::min<int64_t>(i + 8, n - 1); ++k)
            if (values[static_cast<size_t>(k)] > 0.0)
                window.push_back(values[static_cast<size_t>(k)]);
        if (window.empty())
            continue;
        const auto middle = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
        std::nth_element(window.begin(), middle, window.end());
        out[static_cast<size_t>(i)] = *middle;
    }
    return out;
}

Tightened tighten(const std::vector<TimedNote>& notes, const std::vector<double>& map, double selfOffset, double amount)
{
    Tightened out;
    out.notes = notes;
    out.from.resize(notes.size());
    std::iota(out.from.begin(), out.from.end(), size_t { 0 });
    if (map.empty() || notes.empty())
        return out;

    for (auto& note : out.notes)
    {
        // Subtracting selfOffset turns the map's project time into take seconds. A start sung at
        // 1.0 s with a lead time of 3.025 s and a self offset of 2.0 s has its target at 1.025 s;
        // amount 0.5 places it at 1.0125 s.
        const double s = note.sungStart + amount * (mapTime(map, note.sungStart) - selfOffset - note.sungStart);
        const double e = note.sungEnd + amount * (mapTime(map, note.sungEnd) - selfOffset - note.sungEnd);
        if (e - s < kMinNoteLength)
            continue;
        // Measured against where the note stands now, not against its sung time, so amount 0 also
        // counts as a change when it takes an earlier move back.
        if (std::abs(s - note.start) > 0.0001 || std::abs((e - s) - note.length) > 0.0001)
            out.changed = true;
        note.start = s;
        note.length = e - s;
    }
    if (!out.changed)
        return out;

    // Indexes are sorted rather than notes, so that each note and its from entry move alike.
    std::vector<size_t> order(out.notes.size());
    std::iota(order.begin(), order.end(), size_t { 0 });
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return out.notes[x].start < out.notes[y].start; });
    std::vector<TimedNote> sorted;
    std::vector<size_t> from;
    for (const size_t k : order)
    {
        sorted.push_back(out.notes[k]);
        from.push_back(out.from[k]);
    }
    // The earlier note gives way. One at 1.0 s lasting 0.5 s before a note at 1.4 s is cut to 0.4
    // s; with equal starts it falls to 0 and is dropped below.
    for (size_t k = 0; k + 1 < sorted.size(); ++k)
    {
        const double overlap = sorted[k].start + sorted[k].length - sorted[k + 1].start;
        if (overlap > 0.0)
            sorted[k].length = std::max(sorted[k].length - overlap, 0.0);
    }
    out.notes.clear();
    out.from.clear();
    // The limit lies just under kMinNoteLength, so that rounding does not drop a note cut to
    // exactly 30 ms.
    for (size_t k = 0; k < sorted.size(); ++k)
        if (sorted[k].length >= 0.029999)
        {
            out.notes.push_back(sorted[k]);
            out.from.push_back(from[k]);
        }
    return out;
}
} // namespace leadmatch
