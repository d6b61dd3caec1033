/*
 * Marks the breath frames of a take. breathInput builds one feature row per frame, runBreathModel
 * scores the rows, in overlapping windows when the take is long, and decodeBreaths turns the
 * scores into a 0/1 mask by threshold, gap closing and level checks. relativeLevels feeds both the
 * model's input and those checks, so a change to it shifts both. readBreathModel loads the
 * decoding settings, which must be in place before decodeBreaths runs; it does not set
 * breath.model.
 */
#include "voicelib/segment/Breaths.h"

#include "voicelib/notes/Json.h"
#include "voicelib/segment/SegmenterFeatures.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace voice
{
namespace
{

// Frame levels relative to the take's 95th percentile, dB, -60..0.
std::vector<float> relativeLevels(const Line& line)
{
    const size_t frames = line.frames.size();
    std::vector<float> level(frames);
    for (size_t k = 0; k < frames; ++k)
        level[k] = 20.0f * std::log10(std::max(static_cast<float>(line.frames[k].rms), 1e-6f));
    if (frames == 0)
        return level;
    std::vector<float> sorted = level;
    std::sort(sorted.begin(), sorted.end());
    // The percentile is interpolated: with 10 frames x is 8.55, so P lies 55 % of the way from
    // sorted[8] to sorted[9]. The index cap below matters for a single frame, which has no next
    // value.
    const double x = static_cast<double>(frames - 1) * 0.95;
    const auto i = static_cast<size_t>(std::floor(x));
    const double P = sorted[i] + (x - static_cast<double>(i)) * (sorted[std::min(i + 1, frames - 1)] - sorted[i]);
    std::vector<float> rel(frames);
    // Levels are taken against the take's own loud level, so a plain change of gain cancels out;
    // frames louder than P read as 0.
    for (size_t k = 0; k < frames; ++k)
        rel[k] = static_cast<float>(std::clamp((level[k] - P) / 20.0, -3.0, 0.0) * 20.0);
    return rel;
}

bool voicedHere(const LineFrame& f)
{
    return f.confidence >= 0.5 && f.f0 > 0.0;
}

// Needs at least one value. x is a copy, so sorting it leaves the caller's order alone; an even
// count averages the middle two, so {-40, -30, -20, -10} gives -25.
double medianOf(std::vector<float> x)
{
    std::sort(x.begin(), x.end());
    const size_t n = x.size();
    return n % 2 == 1 ? x[n / 2] : (static_cast<double>(x[n / 2 - 1]) + x[n / 2]) / 2.0;
}

} // namespace

std::vector<float> breathInput(const Line& line, const std::vector<float>& onsets, const std::vector<float>& mel)
{
    const size_t frames = line.frames.size();
    std::vector<float> rows(frames * kBreathChannels, 0.0f);
    frameFeatures(line, onsets, mel, rows, kBreathChannels, "breathInput");
    const auto rel = relativeLevels(line);
    // Dividing by 20 brings -60..0 dB to -3..0 in column 134 of each row.
    for (size_t k = 0; k < frames; ++k)
        rows[k * kBreathChannels + 134] = rel[k] / 20.0f;
    return rows;
}

std::vector<float> runBreathModel(const BreathModel& breath, const std::vector<float>& rows, size_t frames,
                                  size_t chunk, size_t context)
{
    // One call: its scores as the model gave them (decodeBreaths reads only
    // the frames that both the scores and the line have).
    if (frames <= chunk + 2 * context || chunk == 0)
        return breath.model(rows, frames);
    std::vector<float> out(frames, 0.0f);
    std::vector<float> window;
    for (size_t g = 0; g < frames; g += chunk)
    {
        // With 1000 frames, chunk 400 and context 50, the windows are [0, 450), [350, 850) and
        // [750, 1000). Only the scores for [0, 400), [400, 800) and [800, 1000) are kept, so
        // frames near a chunk border are scored with their neighbours in view.
        const size_t left = std::min(context, g);
        const size_t from = g - left;
        const size_t to = std::min(g + chunk + context, frames);
        window.assign(rows.begin() + static_cast<std::ptrdiff_t>(from * kBreathChannels),
                      rows.begin() + static_cast<std::ptrdiff_t>(to * kBreathChannels));
        const std::vector<float> scores = breath.model(window, to - from);
        // A result shorter than its window is not copied, which leaves this chunk's scores at 0.
        if (scores.size() < to - from)
            continue;
        const size_t keep = std::min(g + chunk, frames) - g;
        std::copy_n(scores.begin() + static_cast<std::ptrdiff_t>(left), keep,
                    out.begin() + static_cast<std::ptrdiff_t>(g));
    }
    return out;
}

std::vector<uint8_t> decodeBreaths(const std::vector<float>& scores, const Line& line, const BreathModel& breath)
{
    const size_t frames = line.frames.size();
    std::vector<uint8_t> out(frames, 0);
    const size_t n = std::min(frames, scores.size());
    if (n == 0)
        return out;

    std::vector<uint8_t> cand(n, 0);
    for (size_t k = 0; k < n; ++k)
        cand[k] = static_cast<double>(scores[k]) >= breath.threshold ? 1 : 0;

    // Close short gaps between candidate runs (never before the first one).
    for (size_t k = 1; k < n;)
    {
        if (cand[k] || !cand[k - 1])
        {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < n && !cand[end])
            ++end;
        if (end == n)
            break;
        // The lengths are compared as signed numbers, so a negative gap_frames closes nothing
        // instead of wrapping to a huge limit. With gap_frames 3, a gap of 3 frames is filled and
        // one of 4 stays.
        if (static_cast<long>(end - k) <= static_cast<long>(breath.gap_frames))
            std::fill(cand.begin() + static_cast<std::ptrdiff_t>(k), cand.begin() + static_cast<std::ptrdiff_t>(end),
                      1);
        k = end;
    }

    const auto rel = relativeLevels(line);
    for (size_t l = 0; l < n;)
    {
        if (!cand[l])
        {
            ++l;
            continue;
        }
        size_t i = l;
        while (i < n && cand[i])
            ++i;
        const size_t from = l;
        // The cursor moves past the run here because the checks below leave by continue.
        l = i;
        const auto h = static_cast<long>(i - from);
        if (h < static_cast<long>(breath.shortest_frames))
            continue;
        size_t voiced = 0;
        for (size_t k = from; k < i; ++k)
            voiced += voicedHere(line.frames[k]) ? 1 : 0;
        const double c = medianOf(std::vector<float>(rel.begin() + static_cast<std::ptrdiff_t>(from),
                                                     rel.begin() + static_cast<std::ptrdiff_t>(i)));
        const double share = static_cast<double>(voiced) / static_cast<double>(h);
        // A run is dropped when it is both voiced and loud, as singing is, or when its median
        // level is below under_db. A quiet voiced run can stay; a NaN under_db switches the second
        // check off.
        if ((share > breath.voiced_share && c > breath.over_db) ||
            (!std::isnan(breath.under_db) && c < breath.under_db))
            continue;
        auto loudVoice = [&](size_t k) { return voicedHere(line.frames[k]) && rel[k] > breath.over_db; };
        // Loud voiced frames are trimmed from both ends only, so such frames inside the run stay
        // marked. At least 3 frames must remain, whatever shortest_frames allowed before trimming.
        size_t a = from, b = i;
        while (a < b && loudVoice(a))
            ++a;
        while (b > a && loudVoice(b - 1))
            --b;
        if (b - a > 2)
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(a), out.begin() + static_cast<std::ptrdiff_t>(b), 1);
    }
    return out;
}

bool readBreathModel(const std::string& path, BreathModel& breath)
{
    JsonValue root;
    if (!readJsonFile(path, root))
        return false;
    bool ok = true;
    // The negated range test also catches NaN; converting such a value or one outside int's range
    // would be undefined behaviour.
    auto frameCount = [&ok](const JsonValue& v) {
        const double r = std::round(v.number);
        if (!(r >= static_cast<double>(INT_MIN) && r <= static_cast<double>(INT_MAX)))
        {
            ok = false;
            return 0;
        }
        return static_cast<int>(r);
    };
    auto finite = [&ok](const JsonValue& v) {
        if (!std::isfinite(v.number))
            ok = false;
        return v.number;
    };

    // Reading goes on after a missing or bad value, so when the result is false breath may already
    // be partly overwritten.
    const JsonValue* threshold = findJsonNumber(root, "threshold");
    breath.threshold = threshold != nullptr ? finite(*threshold) : 0.0;
    if (threshold == nullptr)
        ok = false;
    if (const JsonValue* shortest = findJsonNumber(root, "shortest_frames"))
        breath.shortest_frames = frameCount(*shortest);
    else
        ok = false;
    if (const JsonValue* gap = findJsonNumber(root, "gap_frames"))
        breath.gap_frames = frameCount(*gap);

    if (const JsonValue* gate = findJsonObject(root, "gate"))
    {
        if (const JsonValue* v = findJsonNumber(*gate, "voiced_share"))
            breath.voiced_share = finite(*v);
        if (const JsonValue* v = findJsonNumber(*gate, "over_db"))
            breath.over_db = finite(*v);
        // A gate without a numeric under_db turns that check off, while a file without a gate
        // leaves all three gate settings as the caller had them.
        breath.under_db = std::numeric_limits<double>::quiet_NaN();
        if (const JsonValue* v = findJsonKey(*gate, "under_db"); v != nullptr && v->isNumber())
            breath.under_db = finite(*v);
    }
    return ok;
}

} // namespace voice
