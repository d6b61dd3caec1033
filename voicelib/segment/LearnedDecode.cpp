/*
 * Turns a frame-by-frame table of onset, offset and inside probabilities into notes with pitch,
 * key, velocity and kind. decodeLearned collects start frames in one ordered set, first from onset
 * peaks, then from inside rises, then from pitch steps, and each later source yields to the starts
 * already there. It then walks the set once, finds an end for each start and measures the frames
 * between. Velocities come last because they compare each note with the loud notes of the whole
 * take. readLearnedDecode and withSensitivity prepare the thresholds beforehand.
 */
#include "voicelib/segment/LearnedDecode.h"

#include "voicelib/notes/Json.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <set>
#include <stdexcept>

namespace voice
{
namespace
{

// Whole frames in `seconds` (the integer part), kept within 0..limit so that
// a strange set-up can never push an index out of the take.
long framesIn(double seconds, long limit)
{
    const double x = seconds / kFrameSeconds;
    // The negated comparison also catches NaN, which becomes 0 like a negative time.
    if (!(x >= 0.0))
        return 0;
    // Compared as doubles before the cast, because converting a double too large for long is
    // undefined.
    if (x >= static_cast<double>(limit))
        return limit;
    return static_cast<long>(x);
}

// Peaks of v: v(i) >= t, >= its left neighbour and > its right one; a peak
// closer than d to the last kept one replaces it only when higher.
std::vector<long> pickPeaks(const std::vector<float>& v, long d, float t)
{
    std::vector<long> peaks;
    const auto n = static_cast<long>(v.size());
    // The first and last frames lack a neighbour and are therefore never peaks.
    for (long i = 1; i + 1 < n; ++i)
    {
        const float x = v[static_cast<size_t>(i)];
        // On a plateau the last frame is the peak: in 0.2, 0.6, 0.6, 0.3 the second 0.6 qualifies,
        // being equal to its left neighbour and above its right one.
        if (!(x >= t && x >= v[static_cast<size_t>(i - 1)] && x > v[static_cast<size_t>(i + 1)]))
            continue;
        // Distance is measured from the last kept peak, which moves when it is replaced. With d =
        // 5, a peak at 13 after one at 10 takes its place if higher and is dropped otherwise.
        if (peaks.empty() || i - peaks.back() >= d)
            peaks.push_back(i);
        else if (x > v[static_cast<size_t>(peaks.back())])
            peaks.back() = i;
    }
    return peaks;
}

// Averages the two middle values when the count is even. The input must not be empty; both callers
// check that first.
float medianOf(std::vector<float> x)
{
    std::sort(x.begin(), x.end());
    const size_t n = x.size();
    return n % 2 == 1 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2.0f;
}

// The adaptive value is a quantile of the take's own peak heights times alpha, limited above by
// onset and then below by lo. Since lo is applied last, it wins if the two limits cross.
float onsetThreshold(const std::vector<float>& onset, const LearnedDecode& decode)
{
    if (!decode.adaptive)
        return static_cast<float>(decode.onset);
    std::vector<float> heights;
    for (long i : pickPeaks(onset, 3, 0.02f))
        heights.push_back(onset[static_cast<size_t>(i)]);
    // Four peaks or fewer say too little about the take, so the fixed threshold stands in.
    if (heights.size() <= 4)
        return static_cast<float>(decode.onset);
    std::sort(heights.begin(), heights.end());
    const double quantile = std::isfinite(decode.quantile) ? std::clamp(decode.quantile, 0.0, 1.0) : 0.5;
    const size_t count = heights.size();
    // The quantile falls between two sorted heights: five heights 0.1 to 0.5 at quantile 0.3 give
    // x = 1.2, so i = 1, w = 0.2 and q = 0.2 + 0.1 * 0.2 = 0.22.
    const double x = quantile * static_cast<double>(count - 1);
    const auto i = static_cast<size_t>(std::floor(x));
    const double w = x - static_cast<double>(i);
    const double lo = heights[i], hi = heights[std::min(i + 1, count - 1)];
    const double q = w >= 0.5 ? hi - (hi - lo) * (1.0 - w) : lo + (hi - lo) * w;
    double T = std::min(q * decode.alpha, decode.onset);
    T = std::max(T, decode.lo);
    return static_cast<float>(T);
}

// The probabilities and the pitch line as parallel arrays with one entry per frame. m is the MIDI
// pitch and holds 0 where f0 is not positive, so f0 has to be checked before m is used.
struct Frames
{
    std::vector<float> onset, offset, inside, f0, conf, m;
    std::vector<uint8_t> insideOn;
};

// The median pitch of [a, b) when at least 8 frames there are confidently
// voiced and 80 % of them lie within 0.4 semitone of it.
bool steadyPitch(const Frames& fr, long a, long b, float& pitch)
{
    const auto n = static_cast<long>(fr.m.size());
    std::vector<float> values;
    for (long k = std::max(a, 0L); k < std::min(b, n); ++k)
        if (fr.conf[static_cast<size_t>(k)] >= 0.5f && fr.f0[static_cast<size_t>(k)] > 0.0f)
            values.push_back(fr.m[static_cast<size_t>(k)]);
    // This also guarantees medianOf a non-empty list. Note that pitch is written even when the
    // spread test below fails.
    if (values.size() < 8)
        return false;
    pitch = medianOf(values);
    std::vector<float> deviations;
    for (float v : values)
        deviations.push_back(std::fabs(v - pitch));
    std::sort(deviations.begin(), deviations.end());
    // With 20 values the index is floor(19 * 0.8) = 15, so the sixteenth smallest deviation must
    // be within 0.4.
    return deviations[static_cast<size_t>(std::floor(static_cast<double>(deviations.size() - 1) * 0.8))] <= 0.4f;
}

} // namespace

std::vector<Note> decodeLearned(const std::vector<float>& probs, const Line& line, const LearnedDecode& decode)
{
    const size_t frames = line.frames.size();
    if (probs.size() / 3 != frames || probs.size() % 3 != 0)
        throw std::runtime_error("decodeLearned: the probabilities and the line differ in frames");
    const auto n = static_cast<long>(frames);

    Frames fr;
    fr.onset.resize(frames);
    fr.offset.resize(frames);
    fr.inside.resize(frames);
    fr.f0.resize(frames);
    fr.conf.resize(frames);
    fr.m.resize(frames);
    fr.insideOn.resize(frames);
    const auto insideThreshold = static_cast<float>(decode.inside);
    for (size_t k = 0; k < frames; ++k)
    {
        fr.onset[k] = probs[3 * k];
        fr.offset[k] = probs[3 * k + 1];
        fr.inside[k] = probs[3 * k + 2];
        fr.f0[k] = static_cast<float>(line.frames[k].f0);
        fr.conf[k] = static_cast<float>(line.frames[k].confidence);
        fr.m[k] = fr.f0[k] > 0.0f ? hzToMidi(std::max(fr.f0[k], 0.001f)) : 0.0f;
        fr.insideOn[k] = fr.inside[k] >= insideThreshold ? 1 : 0;
    }

    // At least one frame, so that a start or peak cannot share a frame with another. The limit n +
    // 1 exceeds any distance within the take.
    const long g = std::max(framesIn(decode.min_gap, n + 1), 1L);
    const float T = onsetThreshold(fr.onset, decode);

    const std::vector<long> onsetPeaks = pickPeaks(fr.onset, g, T);
    std::set<long> starts(onsetPeaks.begin(), onsetPeaks.end());

    // Inside rises far enough from every start.
    for (long k = 1; k < n; ++k)
    {
        if (!fr.insideOn[static_cast<size_t>(k)] || fr.insideOn[static_cast<size_t>(k - 1)])
            continue;
        // The set grows during this loop, so a rise accepted earlier also keeps later rises at a
        // distance. A rise on the same frame as an existing start has distance 0 and is rejected.
        auto next = starts.lower_bound(k);
        bool clear = next == starts.end() || *next - k >= g;
        if (clear && next != starts.begin())
            clear = k - *std::prev(next) >= g;
        if (clear)
            starts.insert(k);
    }

    // Pitch steps: weak onset peaks between two steady pitches a step apart.
    std::set<long> pitchSteps;
    if (std::getenv("SORVANE_NO_PITCH_STEPS") == nullptr)
    {
        std::vector<long> candidates = pickPeaks(fr.onset, g, 0.05f);
        // Strongest candidates go first: an accepted step joins starts and then blocks weaker
        // candidates that lie too close to it.
        std::stable_sort(candidates.begin(), candidates.end(), [&](long x, long y) {
            return fr.onset[static_cast<size_t>(x)] > fr.onset[static_cast<size_t>(y)];
        });
        for (long c : candidates)
        {
            // Peaks at or above T were already weighed as ordinary onsets.
            if (!(fr.onset[static_cast<size_t>(c)] < T))
                continue;
            auto next = starts.upper_bound(c);
            if (next == starts.begin())
                continue;
            const long prev = *std::prev(next);
            // Leaves room for the two windows below, so neither reaches across another start. It
            // also keeps c - 25 at or above 0, which the indexing in the held loop relies on.
            if (c - prev < 25 || (next != starts.end() && *next - c < 30))
                continue;
            float before = 0.0f, after = 0.0f;
            // The 15 frames from c - 5 to c + 10 are left out because the pitch is still moving
            // there.
            if (!steadyPitch(fr, c - 25, c - 5, before) || !steadyPitch(fr, c + 10, c + 30, after))
                continue;
            // Median pitches of 60.0 and 61.0 count as a step; 60.0 and 60.5 do not.
            if (std::fabs(after - before) < 0.8f)
                continue;
            // One frame that is neither inside nor confidently voiced means the voice paused, so
            // this is no step within a held note.
            bool held = true;
            for (long k = c - 25; k < std::min(c + 30, n) && held; ++k)
                held = fr.insideOn[static_cast<size_t>(k)] ||
                       (fr.conf[static_cast<size_t>(k)] >= 0.5f && fr.f0[static_cast<size_t>(k)] > 0.0f);
            if (!held)
                continue;
            pitchSteps.insert(c);
            starts.insert(c);
        }
    }

    std::vector<uint8_t> isEnd(frames, 0);
    for (long e : pickPeaks(fr.offset, g, static_cast<float>(decode.offset)))
        isEnd[static_cast<size_t>(e)] = 1;
    std::vector<uint8_t> isOnsetPeak(frames, 0);
    for (long s : onsetPeaks)
        isOnsetPeak[static_cast<size_t>(s)] = 1;

    const long settleFrames = framesIn(decode.settle, n + 1);
    std::vector<Note> notes;
    std::vector<double> levels;
    for (auto it = starts.begin(); it != starts.end(); ++it)
    {
        const long s = *it;
        const long N = std::next(it) == starts.end() ? n : *std::next(it);
        long e = -1;
        // An offset peak may end the note from its second frame on, while a low inside value
        // counts only from s + 2, which gives the inside curve a frame to catch up with the onset.
        // With neither, the note runs to the next start or the end of the take.
        for (long k = s + 1; k < N; ++k)
            if (isEnd[static_cast<size_t>(k)] || (!fr.insideOn[static_cast<size_t>(k)] && k - s >= 2))
            {
                e = k;
                break;
            }
        if (e < 0)
            e = std::max(N, s + 1);
        if (static_cast<double>(e - s) * kFrameSeconds < decode.min_note)
            continue;
        long a = s + settleFrames;
        // A short note keeps its whole span: with 3 settle frames, a 5-frame note would leave only
        // 2 for the median.
        if (e - a < 3)
            a = s;
        std::vector<float> pitches;
        for (long k = a; k < e; ++k)
            if (fr.conf[static_cast<size_t>(k)] >= 0.3f && fr.f0[static_cast<size_t>(k)] > 0.0f)
                pitches.push_back(fr.m[static_cast<size_t>(k)]);
        // Skipping before the level is stored keeps levels and notes parallel, as the velocity
        // pass needs.
        if (pitches.empty())
            continue;
        double rms = 0.0;
        for (long k = s; k < std::min(e, n); ++k)
            rms += line.frames[static_cast<size_t>(k)].rms;
        rms /= static_cast<double>(std::min(e, n) - s);
        // The floor of 1e-6 limits silence to -120 dB instead of minus infinity.
        levels.push_back(20.0 * std::log10(std::max(rms, 1e-6)));

        Note note;
        note.start = static_cast<double>(s) * kFrameSeconds;
        note.length = static_cast<double>(e - s) * kFrameSeconds;
        note.pitch = medianOf(std::move(pitches));
        note.key = static_cast<int32_t>(std::nearbyint(note.pitch));
        // Kind 4 is an onset peak, 2 a pitch step and 1 an inside rise.
        note.kind = isOnsetPeak[static_cast<size_t>(s)] ? 4 : (pitchSteps.count(s) != 0 ? 2 : 1);
        notes.push_back(note);
    }

    if (!notes.empty())
    {
        std::vector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        // The reference is the level at the 95 % position of the sorted notes, so a single outlier
        // in a long take does not set it.
        const double R = sorted[static_cast<size_t>(std::floor(static_cast<double>(sorted.size() - 1) * 0.95))];
        for (size_t i = 0; i < notes.size(); ++i)
        {
            // Two velocity steps per dB around 110: a note 10 dB below the reference gets 90, and
            // one 45 dB or more below gets 20.
            const double v = std::max(std::min(2.0 * (levels[i] - R) + 110.0, 127.0), 20.0);
            notes[i].velocity = static_cast<int32_t>(v);
        }
    }
    return notes;
}

// Scales onset, alpha and lo by one factor; the inside and offset thresholds and the times stay
// the same. NaN returns the set-up unchanged.
LearnedDecode withSensitivity(const LearnedDecode& decode, double sensitivity)
{
    LearnedDecode out = decode;
    if (std::isnan(sensitivity))
        return out;
    // The factor is 4 at sensitivity 0, 1 at 0.5 and 0.25 at 1; values outside 0..1 act like the
    // nearer end.
    const double k = sensitivity < 0.0 ? 4.0 : std::pow(2.0, (0.5 - std::min(sensitivity, 1.0)) * 4.0);
    out.onset = std::clamp(decode.onset * k, 0.01, 0.95);
    out.alpha = decode.alpha * k;
    out.lo = std::clamp(decode.lo * k, 0.005, 0.95);
    return out;
}

bool readLearnedDecode(const std::string& path, LearnedDecode& decode)
{
    JsonValue root;
    if (!readJsonFile(path, root))
        return false;
    const JsonValue* object = findJsonObject(root, "decode");
    if (object == nullptr)
        return false;

    // Reading goes on after a bad value, so a false result can leave decode partly overwritten.
    bool ok = true;
    auto number = [&ok](const JsonValue& within, const char* key) {
        const JsonValue* v = findJsonNumber(within, key);
        if (v == nullptr || !std::isfinite(v->number))
        {
            ok = false;
            return 0.0;
        }
        return v->number;
    };
    // A time the decoder counts in 10 ms frames: not negative, and few
    // enough frames to count in an int.
    auto time = [&ok, &number](const JsonValue& within, const char* key) {
        const double t = number(within, key);
        if (!(t >= 0.0 && t / kFrameSeconds < static_cast<double>(INT_MAX)))
            ok = false;
        return t;
    };
    decode.onset = number(*object, "onset");
    decode.inside = number(*object, "inside");
    decode.offset = number(*object, "offset");
    decode.min_note = time(*object, "min_note");
    decode.settle = time(*object, "settle");
    decode.min_gap = time(*object, "min_gap");

    const JsonValue* adaptive = findJsonObject(root, "adaptive");
    // Without an "adaptive" object the mode is switched off, whatever the caller had set, and
    // alpha, quantile and lo keep their old values.
    decode.adaptive = adaptive != nullptr;
    if (adaptive != nullptr)
    {
        decode.alpha = number(*adaptive, "alpha");
        decode.quantile = number(*adaptive, "quantile");
        if (!(decode.quantile >= 0.0 && decode.quantile <= 1.0))
            ok = false;
        if (const JsonValue* lo = findJsonKey(*adaptive, "lo"))
        {
            if (lo->isNumber() && std::isfinite(lo->number))
                decode.lo = lo->number;
            else
                ok = false;
        }
    }
    return ok;
}

} // namespace voice
