/*
 * Turns a pitch line, its onset strengths, the log-mel and the context model's heads into the rows
 * of numbers the learned models read. The plain segmenter's rows are built in two steps: the
 * shared channels are filled first, then the rule segmenter runs on a cleaned copy of the line and
 * its notes are marked in the last two channels. The channels from the context heads are computed
 * apart, for the caller to append frame by frame. A separate summary judges the whole take from
 * the same line and log-mel, using the same voicing test as the rows.
 */
#include "voicelib/segment/SegmenterFeatures.h"

#include "voicelib/notes/Units.h"
#include "voicelib/segment/RuleSegmenter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace voice
{
namespace
{

constexpr size_t kBands = 128;

float midiOf(double hz)
{
    return hzToMidi(std::max(static_cast<float>(hz), 0.001f));
}

// Looser than the rule segmenter's default confidence of 0.6, so a frame can count as voiced here
// and still have no pitch for the rule notes.
bool confidentlyVoiced(const LineFrame& f)
{
    return f.confidence >= 0.3 && f.f0 > 0.0;
}

// Half-precision resolution without the half range: what the segmenter saw
// from the context heads in training.
float halfResolution(float v)
{
    // Zero and non-finite values have no exponent to work with and pass through unchanged.
    if (!std::isfinite(v) || v == 0.0f)
        return v;
    const double x = v;
    // Below 2^-14 half floats are subnormal and evenly spaced 2^-24 apart, so the rounding is to a
    // fixed step instead of a relative one.
    if (std::fabs(x) < std::ldexp(1.0, -14))
        return static_cast<float>(std::nearbyint(std::ldexp(x, 24)) * std::ldexp(1.0, -24));
    int e = 0;
    const double mantissa = std::frexp(x, &e);
    // frexp gives a mantissa of magnitude 0.5 up to 1, so 2048 steps leave 11 significant bits:
    // 0.3 is 0.6 x 2^-1, 0.6 x 2048 = 1228.8 rounds to 1229, and the result is about 0.30005.
    return static_cast<float>(std::ldexp(std::nearbyint(mantissa * 2048.0) / 2048.0, e));
}

} // namespace

void frameFeatures(const Line& line, const std::vector<float>& onsets, const std::vector<float>& mel,
                   std::vector<float>& rows, size_t channels, const char* name)
{
    const size_t frames = line.frames.size();
    if (mel.size() / kBands != frames || mel.size() % kBands != 0)
        throw std::runtime_error(std::string(name) + ": the log-mel and the line differ in frames");
    if (onsets.size() != frames)
        throw std::runtime_error(std::string(name) + ": the onsets and the line differ in frames");
    if (channels < kSharedChannels || rows.size() / channels != frames || rows.size() % channels != 0)
        throw std::runtime_error(std::string(name) + ": the rows are not the line's frames of the channels");

    // The log-mel is band-major and the rows are frame-major, so this transposes while mapping
    // each value onto the context model's input grid.
    for (size_t b = 0; b < kBands; ++b)
        for (size_t k = 0; k < frames; ++k)
            rows[k * channels + b] = ctxGridValue(mel[b * frames + k]);

    std::vector<float> m(frames, 0.0f), level(frames, 0.0f), voicedPitches;
    std::vector<uint8_t> voiced(frames, 0);
    float levelMax = -std::numeric_limits<float>::infinity();
    for (size_t k = 0; k < frames; ++k)
    {
        const auto& f = line.frames[k];
        voiced[k] = confidentlyVoiced(f) ? 1 : 0;
        if (f.f0 > 0.0)
            m[k] = midiOf(f.f0);
        if (voiced[k])
            voicedPitches.push_back(m[k]);
        level[k] = 20.0f * std::log10(std::max(static_cast<float>(f.rms), 1e-5f));
        levelMax = std::max(levelMax, level[k]);
    }
    // Without a voiced frame this value has no effect, because channel 130 is then 0 throughout.
    float M = 60.0f;
    if (!voicedPitches.empty())
    {
        std::sort(voicedPitches.begin(), voicedPitches.end());
        const size_t n = voicedPitches.size();
        M = n % 2 == 1 ? voicedPitches[n / 2] : (voicedPitches[n / 2 - 1] + voicedPitches[n / 2]) / 2.0f;
    }

    for (size_t k = 0; k < frames; ++k)
    {
        float* row = rows.data() + k * channels;
        row[128] = static_cast<float>(line.frames[k].confidence);
        row[129] = voiced[k] ? 1.0f : 0.0f;
        row[130] = voiced[k] ? (m[k] - M) / 12.0f : 0.0f;
        // Distance from the take's median in octaves: note 69 against a median of 57 gives 1.0.
        row[131] = k > 0 && voiced[k] && voiced[k - 1] ? std::clamp(m[k] - m[k - 1], -2.0f, 2.0f) : 0.0f;
        // A step needs two voiced frames in a row; at the start of a voiced stretch it is 0 rather
        // than a jump from a meaningless pitch.
        row[132] = (level[k] - levelMax) / 40.0f + 1.0f;
        // The loudest frame gets 1 and one 40 dB below it gets 0; quieter frames go negative, so
        // 60 dB below gives -0.5.
        row[133] = std::log1p(std::max(onsets[k], 0.0f));
    }
}

std::vector<float> segmenterInput(const Line& line, const std::vector<float>& onsets, const std::vector<float>& mel)
{
    const size_t frames = line.frames.size();
    std::vector<float> rows(frames * kSegmenterChannels, 0.0f);
    frameFeatures(line, onsets, mel, rows, kSegmenterChannels, "segmenterInput");

    // The rule notes are taken from the line as the models saw it in
    // training: on the exact grid and in single precision.
    Line ruleLine;
    ruleLine.hop = kFrameSeconds;
    ruleLine.frames.resize(frames);
    for (size_t k = 0; k < frames; ++k)
    {
        const auto& f = line.frames[k];
        auto& r = ruleLine.frames[k];
        r.time = static_cast<double>(k) * kFrameSeconds;
        r.f0 = static_cast<float>(f.f0);
        r.confidence = static_cast<float>(f.confidence);
        r.rms = static_cast<float>(f.rms);
    }
    // The rule settings' defaults are the ones the segmenters were trained
    // with; they live in one place so that no copy can drift from them.
    const RuleParams params {};
    // frameFeatures has already thrown unless there is one onset value per frame, so the cuts at
    // onset peaks are always enabled here.
    const auto notes = segmentByRules(ruleLine, params, onsets);

    const auto n = static_cast<long>(frames);
    auto mark = [&](long k, float v) {
        if (k >= 0 && k < n)
        {
            float& x = rows[static_cast<size_t>(k) * kSegmenterChannels + 134];
            // Taking the larger value keeps a note's weak side marks from lowering the mark of a
            // neighbour that starts one or two frames away.
            x = std::max(x, v);
        }
    };
    for (const auto& note : notes)
    {
        // Times are rounded to the nearest frame and the end is exclusive. A note from 0.30 s
        // lasting 0.12 s fills channel 135 in frames 30..41, while channel 134 reads 0.2, 0.6, 1,
        // 0.6, 0.2 over frames 28..32.
        const auto s = static_cast<long>(std::floor(note.start / kFrameSeconds + 0.5));
        const auto e = static_cast<long>(std::floor((note.start + note.length) / kFrameSeconds + 0.5));
        for (long k = std::max(s, 0L); k < std::min(e, n); ++k)
            rows[static_cast<size_t>(k) * kSegmenterChannels + 135] = 1.0f;
        mark(s, 1.0f);
        mark(s - 1, 0.6f);
        mark(s + 1, 0.6f);
        mark(s - 2, 0.2f);
        mark(s + 2, 0.2f);
    }
    return rows;
}

std::vector<float> ctxSegmenterFeatures(const CtxHeads& heads)
{
    const size_t frames = heads.frames;
    if (heads.pitch.size() != frames * kCtxPitchBins || heads.notes.size() != frames * kCtxNoteValues ||
        heads.intended.size() != frames * kCtxIntended)
        throw std::runtime_error("ctxSegmenterFeatures: the heads are not of their frames");

    std::vector<float> out(frames * kCtxFeatureChannels, 0.0f);
    for (size_t k = 0; k < frames; ++k)
    {
        const float* pitch = heads.pitch.data() + k * kCtxPitchBins;
        const float* notes = heads.notes.data() + k * kCtxNoteValues;
        const float* intended = heads.intended.data() + k * kCtxIntended;

        size_t peak = 0;
        for (size_t b = 1; b < kCtxPitchBins; ++b)
            if (pitch[b] > pitch[peak])
                peak = b;
        const float P = pitch[peak];

        // Class 0 stands for no intended note and goes out on its own in channel 6, so the search
        // starts at 1; class c means note c + 20.
        size_t c = 1;
        for (size_t i = 2; i < kCtxIntended; ++i)
            if (intended[i] > intended[c])
                c = i;
        const float I = intended[c];

        float offsetFromIntended = 0.0f;
        // The offset is only measured when both heads are reasonably sure; otherwise it stays 0,
        // which also reads as being exactly in tune.
        if (P >= 0.3f && I >= 0.3f)
        {
            // Averaging up to four bins on either side of the peak, weighted by their values,
            // resolves pitch more finely than the 20-cent bins.
            const size_t lo = peak >= 4 ? peak - 4 : 0, hi = std::min(peak + 4, kCtxPitchBins - 1);
            double sum = 0.0, weighted = 0.0;
            for (size_t b = lo; b <= hi; ++b)
            {
                sum += pitch[b];
                weighted += pitch[b] * (20.0 * static_cast<double>(b) + 1997.379408437619);
            }
            const double cents = weighted / std::max(sum, 1e-9);
            const double p = (cents - 6551.317942364757) / 100.0 + 69.0;
            // Limited to 6 semitones either way, so the channel stays within -0.5..0.5. With all
            // weight on bin 228, p is about 69.06; class 50 (note 70) then gives 0.94 / 12, or
            // about 0.078.
            offsetFromIntended = static_cast<float>(std::clamp(static_cast<double>(c + 20) - p, -6.0, 6.0) / 12.0);
        }

        float* row = out.data() + k * kCtxFeatureChannels;
        row[0] = P;
        row[1] = notes[0];
        row[2] = notes[1];
        row[3] = notes[2];
        row[4] = offsetFromIntended;
        row[5] = I;
        row[6] = intended[0];
        for (size_t i = 0; i < kCtxFeatureChannels; ++i)
            row[i] = halfResolution(row[i]);
    }
    return out;
}

TakeSummary takeSummary(const Line& line, const std::vector<float>& mel)
{
    TakeSummary summary;
    const size_t frames = line.frames.size();
    if (frames == 0 || mel.size() / kBands != frames || mel.size() % kBands != 0)
        return summary;

    std::vector<double> levels(frames);
    for (size_t k = 0; k < frames; ++k)
        levels[k] = 20.0 * std::log10(std::max(line.frames[k].rms, 1e-6));
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // The 95th percentile serves as the reference instead of the maximum, so a few loud clicks
    // cannot push the singing below the loudness gate. For 1000 frames it is the sorted level at
    // index 949.
    const double R = sorted[static_cast<size_t>(std::floor(static_cast<double>(frames - 1) * 0.95))];

    // Bands centred below 65 Hz: centres are the inner points of 130 points
    // spaced evenly on the HTK mel scale from 30 to 8000 Hz.
    auto mel2 = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    const double mLo = mel2(30.0), mHi = mel2(8000.0);
    std::vector<uint8_t> lowBand(kBands, 0);
    for (size_t b = 0; b < kBands; ++b)
    {
        // Only bands 0 and 1 qualify, centred near 44 and 59 Hz; band 2 already lies near 73 Hz.
        const double m = mLo + (mHi - mLo) * static_cast<double>(b + 1) / 129.0;
        lowBand[b] = 700.0 * (std::pow(10.0, m / 2595.0) - 1.0) < 65.0 ? 1 : 0;
    }

    std::vector<double> confidences;
    size_t loud = 0, unvoiced = 0;
    double total = 0.0, low = 0.0;
    for (size_t k = 0; k < frames; ++k)
    {
        const auto& f = line.frames[k];
        const bool voiced = confidentlyVoiced(f);
        // Confidences are collected before the loudness gate, so quiet voiced frames count towards
        // the median but not towards the unvoiced share or the band energies.
        if (voiced)
            confidences.push_back(f.confidence);
        if (levels[k] < R - 30.0)
            continue;
        ++loud;
        if (!voiced)
            ++unvoiced;
        for (size_t b = 0; b < kBands; ++b)
        {
            // The log is undone before summing, so the low bands' share is one of energy and loud
            // frames weigh more.
            const double e = std::exp(static_cast<double>(mel[b * frames + k]));
            total += e;
            if (lowBand[b])
                low += e;
        }
    }
    if (loud == 0)
        return summary;
    summary.unvoicedShare = static_cast<double>(unvoiced) / static_cast<double>(loud);
    // A share in decibels: low bands holding 1% of the energy give -20.
    summary.lowBandDb = 10.0 * std::log10(std::max(low, 1e-12) / std::max(total, 1e-12));
    if (!confidences.empty())
    {
        std::sort(confidences.begin(), confidences.end());
        // For an even count this takes the upper of the two middle values, unlike the averaged
        // median pitch in frameFeatures.
        summary.medianConfidence = confidences[confidences.size() / 2];
        summary.solo = summary.unvoicedShare < 0.5 && summary.medianConfidence >= 0.86;
    }
    return summary;
}

} // namespace voice
