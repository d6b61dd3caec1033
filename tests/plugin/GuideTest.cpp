#include "plugin/Guide.h"

#include "model/AnalysisResult.h"
#include "plugin/RenderSnapshots.h"
#include "voicelib/notes/Units.h"
#include "tests/plugin/BlockTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

namespace
{
constexpr double rate = 48000.0;

voice::Note note(double start, double length, int key)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    n.key = key;
    n.pitch = key;
    return n;
}

double hzOf(double midi)
{
    return voice::midiToHz(midi);
}

/** Notes on a take that starts at 0 on the timeline, with an optional pitch
    curve of 10 ms frames from 0. */
Guide::Sheet sheetOf(const std::vector<voice::Note>& notes, const std::vector<float>* curve = nullptr)
{
    Guide::Sheet sheet;
    sheet.notes = notes.data();
    sheet.noteCount = notes.size();
    if (curve != nullptr)
    {
        sheet.curve = curve->data();
        sheet.curveLength = curve->size();
        sheet.curveStep = 0.01;
    }
    return sheet;
}

struct Output
{
    std::vector<float> left, right;
};

/** Plays `total` samples from startSec at gain 1 in the pattern's blocks;
    `afterBlock` (end sample) runs after every block. The guide is prepared
    for the pattern's largest block first. */
template <typename After>
Output play(Guide& guide, const Guide::Sheet& sheet, double startSec, int total, const blocktable::Pattern& pattern,
            After&& afterBlock, int channels = 2)
{
    const juce::ScopedNoDenormals noDenormals;
    const int largest = blocktable::largestBlock(pattern, total);
    guide.prepare(rate, largest);
    juce::AudioBuffer<float> buffer(channels, largest);
    Output out;
    blocktable::forEachBlock(total, pattern, [&](int offset, int n) {
        buffer.clear();
        EXPECT_TRUE(guide.run(buffer, channels, startSec + offset / rate, n, 1.0f, 1.0f, sheet));
        for (int i = 0; i < n; ++i)
        {
            out.left.push_back(buffer.getSample(0, i));
            out.right.push_back(buffer.getSample(channels > 1 ? 1 : 0, i));
        }
        afterBlock(offset + n);
    });
    return out;
}

Output play(Guide& guide, const Guide::Sheet& sheet, double startSec, int total, const blocktable::Pattern& pattern,
            int channels = 2)
{
    return play(
        guide, sheet, startSec, total, pattern, [](int) {}, channels);
}

const blocktable::Pattern& pattern(const char* name)
{
    for (const auto& p : blocktable::patterns())
        if (std::string(p.name) == name)
            return p;
    throw std::logic_error("no such block pattern");
}

double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double)x[i] * x[i];
    return std::sqrt(sum / (double)std::max<size_t>(1, to - from));
}
} // namespace

TEST(Guide, SheetFollowsTheEditsUnlessTheOriginalIsPlayed)
{
    AnalysisResult result;
    result.offset = 2.0;
    result.notes = { note(0.1, 0.2, 60) };
    result.f0 = { 0.0f, 200.0f, 210.0f };
    result.f0Start = 0.005;
    result.f0Hop = 0.01;
    EditedNotes edited;
    edited.notes = { note(0.1, 0.2, 62), note(0.5, 0.2, 64) };
    edited.pitchHz = { 0.0f, 300.0f };
    EditedNotes editedWithoutPitch;
    editedWithoutPitch.notes = edited.notes;

    struct Case
    {
        const char* name;
        const EditedNotes* edited;
        bool playOriginal;
        const voice::Note* notes;
        size_t count;
        const float* curve;
        double curveStart, curveStep;
    };
    const Case cases[] = {
        { "edited", &edited, false, edited.notes.data(), 2, edited.pitchHz.data(), 2.0, 0.01 },
        { "edited without a target curve", &editedWithoutPitch, false, editedWithoutPitch.notes.data(), 2, nullptr, 0.0,
          0.0 },
        { "original switched on", &edited, true, result.notes.data(), 1, result.f0.data(), 2.005, 0.01 },
        { "no edits", nullptr, false, result.notes.data(), 1, result.f0.data(), 2.005, 0.01 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto sheet = Guide::sheetFor(result, c.edited, c.playOriginal);
        EXPECT_EQ(sheet.notes, c.notes);
        EXPECT_EQ(sheet.noteCount, c.count);
        EXPECT_EQ(sheet.takeOffset, 2.0);
        EXPECT_EQ(sheet.curve, c.curve);
        if (c.curve != nullptr)
        {
            EXPECT_NEAR(sheet.curveStart, c.curveStart, 1e-12);
            EXPECT_EQ(sheet.curveStep, c.curveStep);
        }
    }
}

// Four notes hold the four voices; the fifth takes the voice whose envelope
// is lowest (a note already releasing, else the one started last), restarted
// from silence, whatever the blocks.
TEST(Guide, FifthNoteStealsTheQuietestVoice)
{
    struct Case
    {
        const char* name;
        double secondLength; // the second note ends early and releases
        size_t stolen;
    };
    const Case cases[] = {
        { "a releasing voice", 0.09, 1 },
        { "all sounding: the latest", 1.0, 3 },
    };
    for (const auto& c : cases)
        for (const auto& p : blocktable::patterns())
        {
            SCOPED_TRACE(std::string(c.name) + ", " + p.name);
            const std::vector<voice::Note> notes = { note(0.0003, 1.0, 60), note(0.0103, c.secondLength, 62),
                                                     note(0.0203, 1.0, 64), note(0.0303, 1.0, 65),
                                                     note(0.2003, 1.0, 67) };
            Guide guide;
            const int fifthStart = (int)std::ceil(0.2003 * rate);
            play(guide, sheetOf(notes), 0.0, fifthStart + 48, p);

            const double keys[] = { 60.0, 62.0, 64.0, 65.0 };
            const auto& voices = guide.getVoices();
            for (size_t k = 0; k < 4; ++k)
            {
                EXPECT_TRUE(voices[k].active) << k;
                if (k == c.stolen)
                {
                    EXPECT_EQ(voices[k].notePitch, 67.0);
                    EXPECT_FALSE(voices[k].releasing);
                    EXPECT_LT(voices[k].envelope, 0.1) << "restarted from silence";
                }
                else
                {
                    EXPECT_EQ(voices[k].notePitch, keys[k]) << k;
                }
            }
        }
}

// A seek lands inside a note: the note sounds at once while more than 50 ms
// of it are left; a seek back releases the voices and walks the notes again.
TEST(Guide, SeekStartsTheNoteUnderThePlayhead)
{
    const std::vector<voice::Note> notes = { note(1.0, 2.0, 60), note(3.5, 0.5, 64) };
    struct Case
    {
        const char* name;
        double seekSec;
        bool sounds;
    };
    const Case cases[] = {
        { "middle of a 2 s note", 2.0, true },    { "60 ms before its end", 2.94, true },
        { "35 ms before its end", 2.965, false }, { "between notes", 3.2, false },
        { "before the first note", 0.5, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Guide guide;
        const int blockSize = 256;
        const auto out = play(guide, sheetOf(notes), c.seekSec, blockSize, pattern("whole"));
        const bool active = guide.getVoices()[0].active;
        EXPECT_EQ(active, c.sounds);
        if (c.sounds)
            EXPECT_GT(rms(out.left, 0, out.left.size()), 1e-3);
        else
            EXPECT_EQ(rms(out.left, 0, out.left.size()), 0.0) << "nothing at all sounds";
    }

    // Playing at 2.5 s, then back to 1.5 s: the sounding voice is released
    // and the same note starts again in another voice.
    Guide guide;
    guide.prepare(rate, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    const auto sheet = sheetOf(notes);
    guide.run(buffer, 2, 2.5, 512, 1.0f, 1.0f, sheet);
    guide.run(buffer, 2, 1.5, 512, 1.0f, 1.0f, sheet);
    const auto& v = guide.getVoices();
    EXPECT_TRUE(v[0].active && v[0].releasing);
    EXPECT_TRUE(v[1].active && !v[1].releasing);
    EXPECT_EQ(v[1].notePitch, 60.0);
}

// The curve is centred on the key by its median over the note's middle
// (25 % to 85 % of its length), from frames within 1.5 semitones of the key.
TEST(Guide, OffsetIsTheMedianOfTheCurveOverTheNotesMiddle)
{
    const int key = 60;
    struct Case
    {
        const char* name;
        double length;
        std::function<double(int frame)> midi; // <= 0 = unvoiced
        bool withCurve;
        double offset, tolerance;
    };
    const Case cases[] = {
        { "100 ms note 0.3 sharp", 0.1, [] (int) { return key + 0.3; }, true, 0.3, 1e-4 },
        // Frames 100..200 cover the note; its middle is frames 125..185. A
        // rising line there has its median at frame 155; decoys 1.4 below
        // the key sit outside the middle, every tenth frame is unvoiced and
        // every tenth (shifted by five) lies out of reach, symmetrically.
        { "median of the middle only", 1.0,
          [] (int k)
          {
              if (k < 122 || k > 188)
                  return key - 1.4;
              if (k % 10 == 0)
                  return 0.0;
              if (k % 10 == 5)
                  return key + 2.5;
              return key + 0.3 + 0.01 * (k - 155);
          },
          true, 0.3, 0.011 },
        { "beyond a semitone is clamped", 0.5, [] (int) { return key + 1.3; }, true, 1.0, 1e-9 },
        { "fewer than three frames", 0.02, [] (int) { return key + 0.5; }, true, 0.0, 0.0 },
        { "no curve", 0.5, [] (int) { return key + 0.5; }, false, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> curve(300);
        for (int k = 0; k < (int)curve.size(); ++k)
        {
            const double m = c.midi(k);
            curve[(size_t)k] = m > 0.0 ? (float)hzOf(m) : 0.0f;
        }
        const std::vector<voice::Note> notes = { note(1.0, c.length, key) };
        Guide guide;
        play(guide, sheetOf(notes, c.withCurve ? &curve : nullptr), 1.0 - 0.001, 96, pattern("whole"));
        ASSERT_TRUE(guide.getVoices()[0].active);
        EXPECT_NEAR(guide.getVoices()[0].offset, c.offset, c.tolerance);
    }
}

// A note sung 0.3 sharp with a slow drift: the guide sings the key with the
// drift, the curve's movement around its median.
TEST(Guide, VoiceFollowsTheCurveCentredOnTheKey)
{
    const int key = 64;
    std::vector<float> curve(200);
    for (int k = 0; k < 200; ++k)
        curve[(size_t)k] = (float)hzOf(key + 0.3 + 0.004 * (k - 100)); // 0.4 semitone a second
    const std::vector<voice::Note> notes = { note(0.6, 0.8, key) };
    const auto sheet = sheetOf(notes, &curve);

    for (const char* name : { "per sample", "split" })
    {
        const auto& p = pattern(name);
        SCOPED_TRACE(p.name);
        Guide guide;
        const double startSec = 0.5;
        std::vector<std::pair<double, double>> pitches; // (time, voice pitch)
        play(guide, sheet, startSec, (int)(0.9 * rate), p, [&](int end) {
            if (guide.getVoices()[0].active)
                pitches.emplace_back(startSec + end / rate, guide.getVoices()[0].pitch);
        });
        const double offset = guide.getVoices()[0].offset;
        EXPECT_NEAR(offset, 0.3 + 0.004 * (0.6 + 0.55 * 0.8 - 1.0) * 100.0, 0.02);
        int checked = 0;
        for (const auto& [t, pitch] : pitches)
        {
            if (t < 0.7 || t > 1.35)
                continue;
            const double sung = key + 0.3 + 0.4 * (t - 1.0);
            EXPECT_NEAR(pitch, sung - offset, 0.01) << t;
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
}

// The same notes sound the same whatever the host's blocks.
TEST(Guide, OutputDoesNotDependOnTheBlocks)
{
    std::vector<float> curve(150);
    for (int k = 0; k < 150; ++k)
        curve[(size_t)k] = k % 37 == 0 ? 0.0f : (float)hzOf(62.2 + 0.3 * std::sin(k * 0.3));
    const std::vector<voice::Note> notes = { note(0.05003, 0.3, 62), note(0.2001, 0.5, 62), note(0.6007, 0.2, 63) };

    for (bool withCurve : { false, true })
    {
        SCOPED_TRACE(withCurve ? "curve" : "vibrato");
        auto sheet = sheetOf(notes, withCurve ? &curve : nullptr);
        sheet.curveStart = 0.00013; // frame edges off the sample grid, where rounding could pick either frame
        const int total = (int)(1.0 * rate);
        Guide reference;
        const auto expected = play(reference, sheet, 0.0, total, pattern("whole"));
        for (const auto& p : blocktable::patterns())
        {
            SCOPED_TRACE(p.name);
            Guide guide;
            const auto out = play(guide, sheet, 0.0, total, p);
            ASSERT_EQ(out.left.size(), expected.left.size());
            double worst = 0.0;
            for (size_t i = 0; i < out.left.size(); ++i)
                worst = std::max({ worst, (double)std::abs(out.left[i] - expected.left[i]),
                                   (double)std::abs(out.right[i] - expected.right[i]) });
            EXPECT_LT(worst, 1e-6);
        }
        EXPECT_GT(rms(expected.left, 0, expected.left.size()), 0.01);
    }
}

// Long random note sets, with curves full of gaps and random seeks, never
// give a value that is not finite or that leaves a sane range.
TEST(Guide, RandomNotesStayFiniteAndBounded)
{
    std::mt19937 random(20240611);
    for (int set = 0; set < 3; ++set)
    {
        SCOPED_TRACE(set);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<voice::Note> notes;
        double start = 0.0;
        for (int i = 0; i < 200; ++i)
        {
            start += 0.1 * unit(random); // dense: up to eight notes overlap
            notes.push_back(note(start, 0.01 + 0.8 * unit(random), 30 + (int)(70 * unit(random))));
        }
        std::vector<float> curve((size_t)(start * 100.0) + 200);
        for (auto& hz : curve)
            hz = unit(random) < 0.2 ? 0.0f : (float)hzOf(30 + 70 * unit(random));
        const auto sheet = sheetOf(notes, set == 1 ? nullptr : &curve);

        Guide guide;
        guide.prepare(rate, 700);
        juce::AudioBuffer<float> buffer(2, 700);
        double t = 0.0;
        float peak = 0.0f;
        bool finite = true;
        for (int block = 0; block < 500; ++block)
        {
            const int n = 1 + (int)(699 * unit(random));
            if (unit(random) < 0.01)
                t = start * unit(random); // a seek
            buffer.clear();
            guide.run(buffer, 2, t, n, 1.0f, 1.0f, sheet);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float x = buffer.getSample(c, i);
                    finite = finite && std::isfinite(x);
                    peak = std::max(peak, std::abs(x));
                }
            t += n / rate;
        }
        EXPECT_TRUE(finite);
        EXPECT_LT(peak, 2.0f);
        EXPECT_GT(peak, 0.05f);
    }
}

// The gain moves linearly from the last block's to this block's across the
// block; one output channel gets the mean of left and right.
TEST(Guide, GainRampsAcrossTheBlockAndMonoIsTheMean)
{
    const std::vector<voice::Note> notes = { note(0.0, 1.0, 57) };
    const auto sheet = sheetOf(notes);
    const int n = 512;

    auto blockAt = [&](int channels, float lastGain, float gain) {
        Guide guide;
        guide.prepare(rate, n);
        juce::AudioBuffer<float> buffer(channels, n);
        buffer.clear();
        guide.run(buffer, channels, 0.0, n, 1.0f, 1.0f, sheet); // into the note
        buffer.clear();
        guide.run(buffer, channels, n / rate, n, lastGain, gain, sheet);
        return buffer;
    };

    const auto full = blockAt(2, 1.0f, 1.0f);
    const auto rising = blockAt(2, 0.0f, 1.0f);
    const auto falling = blockAt(2, 1.0f, 0.25f);
    const auto mono = blockAt(1, 1.0f, 1.0f);
    for (int j = 0; j < n; ++j)
        for (int c = 0; c < 2; ++c)
        {
            const float x = full.getSample(c, j);
            EXPECT_NEAR(rising.getSample(c, j), x * (float)j / n, 1e-6f) << j;
            EXPECT_NEAR(falling.getSample(c, j), x * (1.0f - 0.75f * (float)j / n), 1e-6f) << j;
        }
    for (int j = 0; j < n; ++j)
        EXPECT_NEAR(mono.getSample(0, j), 0.5f * (full.getSample(0, j) + full.getSample(1, j)), 1e-6f) << j;
    EXPECT_GT(std::abs(full.getSample(0, n - 1) - full.getSample(1, n - 1)), 0.0f) << "left and right differ";
}

// The reset silences everything at once, and the next block walks the notes
// again from its own time.
TEST(Guide, ResetSilencesAndTheNextBlockStartsAfresh)
{
    const std::vector<voice::Note> notes = { note(0.0, 2.0, 60) };
    const auto sheet = sheetOf(notes);
    Guide guide;
    guide.prepare(rate, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    for (int b = 0; b < 40; ++b)
        guide.run(buffer, 2, b * 512 / rate, 512, 1.0f, 1.0f, sheet);
    guide.reset();
    for (const auto& v : guide.getVoices())
        EXPECT_FALSE(v.active);

    // The same time as the next block would have had: a jump all the same.
    buffer.clear();
    guide.run(buffer, 2, 40 * 512 / rate, 512, 1.0f, 1.0f, sheet);
    EXPECT_TRUE(guide.getVoices()[0].active);
    EXPECT_FALSE(guide.getVoices()[0].releasing);
    EXPECT_LT(guide.getVoices()[0].envelope, 0.5) << "a fresh attack";

    Guide idle;
    idle.prepare(rate, 512);
    EXPECT_FALSE(idle.run(buffer, 2, 0.0, 512, 1.0f, 1.0f, Guide::Sheet {})) << "no notes: nothing added";
}

namespace
{
/** The guide written out sample by sample with the library's sine and
    exponential, one voice at a time, with its own reverb: what the fast
    passes must sound like. Offsets come from `offsetOf`, as the median
    selection is checked apart. */
struct NaiveGuide
{
    struct Voice
    {
        bool active = false, releasing = false;
        double end = 0, key = 60, pitch = 60, offset = 0, envelope = 0, age = 0, vibrato = 0;
        double phases[3] = {};
    };

    explicit NaiveGuide(std::function<double(const voice::Note&)> offsets) : offsetOf(std::move(offsets))
    {
        const double pi = voice::kPi;
        const double w0 = 2 * pi * 1800 / rate, alpha = std::sin(w0) / 2.4;
        b0 = alpha / (1 + alpha);
        b2 = -alpha / (1 + alpha);
        a1 = -2 * std::cos(w0) / (1 + alpha);
        a2 = (1 - alpha) / (1 + alpha);
        reverb.setParameters({ 0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f });
        reverb.setSampleRate(rate);
        reverb.setParameters({ 0.55f, 0.45f, 0.18f, 0.8f, 0.6f, 0.0f });
        reverb.reset();
    }

    void start(const voice::Note& n)
    {
        size_t slot = 4;
        for (size_t k = 0; k < 4 && slot == 4; ++k)
            if (!voices[k].active)
                slot = k;
        if (slot == 4)
        {
            slot = 0;
            for (size_t k = 1; k < 4; ++k)
                if (voices[k].envelope < voices[slot].envelope)
                    slot = k;
        }
        voices[slot] = Voice {};
        voices[slot].active = true;
        voices[slot].end = n.start + n.length;
        voices[slot].key = voices[slot].pitch = n.key;
        voices[slot].offset = offsetOf(n);
    }

    /** One block from t0 (a take at 0 on the timeline), as the left and right
        signals before the gain. */
    void play(double t0, int m, const Guide::Sheet& sheet, std::vector<float>& left, std::vector<float>& right)
    {
        const double pi = voice::kPi;
        const double attack = 1 - std::exp(-1 / (rate * 0.03)), release = 1 - std::exp(-1 / (rate * 0.08));
        const double glide = 1 - std::exp(-1 / (rate * 0.015)), lp = 1 - std::exp(-2 * pi * 2600 / rate);
        left.assign((size_t)m, 0.0f);
        right.assign((size_t)m, 0.0f);
        if (std::abs(t0 - last) > 2 / rate)
        {
            for (auto& v : voices)
                v.releasing = true;
            for (next = 0; next < sheet.noteCount && sheet.notes[next].start < t0; ++next)
                if (sheet.notes[next].start + sheet.notes[next].length - t0 > 0.05)
                    start(sheet.notes[next]);
        }
        for (int i = 0; i < m; ++i)
        {
            const double t = t0 + i / rate;
            while (next < sheet.noteCount && sheet.notes[next].start <= t)
                start(sheet.notes[next++]);
            bool known = false;
            double curveMidi = 0;
            if (sheet.curve != nullptr)
            {
                const double u = (t - sheet.curveStart) / sheet.curveStep, k = std::floor(u);
                if (k >= 0 && k + 1 < (double)sheet.curveLength && sheet.curve[(size_t)k] > 0 &&
                    sheet.curve[(size_t)k + 1] > 0)
                {
                    curveMidi = 12 * ((1 - (u - k)) * std::log2(sheet.curve[(size_t)k] / 440.0) +
                                      (u - k) * std::log2(sheet.curve[(size_t)k + 1] / 440.0)) +
                                69;
                    known = true;
                }
            }
            double l = 0, r = 0, noise = 0;
            for (auto& v : voices)
            {
                if (!v.active)
                    continue;
                if (!v.releasing && v.end <= t)
                    v.releasing = true;
                if (v.releasing)
                {
                    v.envelope += release * (0 - v.envelope);
                    if (v.envelope < 0.0001)
                    {
                        v.active = false;
                        continue;
                    }
                }
                else
                {
                    v.envelope += attack * (1 - v.envelope);
                }
                double p = 0;
                if (sheet.curve == nullptr)
                {
                    const double depth = std::clamp((v.age - 0.18) * 4, 0.0, 1.0);
                    v.vibrato += 5.3 / rate;
                    v.vibrato -= std::floor(v.vibrato);
                    p = v.key + 0.18 * depth * std::sin(2 * pi * v.vibrato);
                }
                else
                {
                    const double target =
                        known && curveMidi > 0 && std::abs(curveMidi - v.key) <= 1.5 ? curveMidi - v.offset : v.pitch;
                    v.pitch = v.age == 0 ? target : v.pitch + glide * (target - v.pitch);
                    p = v.pitch;
                }
                const double f = 440 * std::exp2((p - 69) / 12);
                const double detune[3] = { 0.997692, 1.0, 1.002313 };
                double osc[3];
                for (int o = 0; o < 3; ++o)
                {
                    v.phases[o] += f * detune[o] / rate;
                    v.phases[o] -= std::floor(v.phases[o]);
                    const double x = 2 * pi * v.phases[o];
                    osc[o] = std::sin(x) + 0.22 * std::sin(2 * x) + 0.07 * std::sin(3 * x);
                }
                l += v.envelope * (osc[1] + 0.35 * osc[0]);
                r += v.envelope * (osc[1] + 0.35 * osc[2]);
                noise += v.envelope * (0.05 * std::exp(-v.age / 0.04) + 0.012);
                v.age += 1 / rate;
            }
            smoothedLeft += lp * (l - smoothedLeft);
            left[(size_t)i] = (float)((smoothedLeft + bandPass(0, nextNoise() * noise)) * 0.095);
            smoothedRight += lp * (r - smoothedRight);
            right[(size_t)i] = (float)((smoothedRight + bandPass(1, nextNoise() * noise)) * 0.095);
        }
        last = t0 + m / rate;
        reverb.processStereo(left.data(), right.data(), m);
    }

    double bandPass(int side, double x)
    {
        const double y = b0 * x + s1[side];
        s1[side] = s2[side] - a1 * y;
        s2[side] = b2 * x - a2 * y;
        return y;
    }

    double nextNoise()
    {
        state = state * 1664525u + 1013904223u;
        return (double)(state >> 8) / 8388608.0 - 1.0;
    }

    std::function<double(const voice::Note&)> offsetOf;
    Voice voices[4];
    size_t next = 0;
    double last = -1, smoothedLeft = 0, smoothedRight = 0, b0 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1[2] = {}, s2[2] = {};
    uint32_t state = 0;
    juce::Reverb reverb;
};
} // namespace

// The fast passes (oscillators in vector lanes, polynomial sines, the
// pitch's step as a series around the key) sound as the algorithm written
// out with the library's functions: five notes with a steal, a release, a
// curve with gaps and a note beyond its reach, then a seek.
TEST(Guide, SoundsAsTheAlgorithmWrittenOut)
{
    const std::vector<voice::Note> notes = { note(0.0203, 0.5, 60), note(0.0301, 0.12, 64), note(0.1102, 0.6, 67),
                                             note(0.1507, 0.7, 55), note(0.2404, 0.4, 72),  note(0.7001, 0.3, 62) };
    // In each note's middle the line sits 0.3 above the key; around it, it
    // moves; frames 30..33 are unvoiced, and over note 55 it wanders far off.
    std::vector<float> curve(120, 0.0f);
    for (int k = 0; k < 120; ++k)
    {
        const double t = k * 0.01;
        double midi = 0;
        for (const auto& n : notes)
            if (t >= n.start && t < n.start + n.length)
                midi = n.key + 0.3 + (t < n.start + 0.25 * n.length ? 0.6 * std::sin(40 * t) : 0.0);
        if (k >= 30 && k <= 33)
            midi = 0;
        if (t >= 0.5 && t < 0.6)
            midi = 48;
        curve[(size_t)k] = midi > 0 ? (float)hzOf(midi) : 0.0f;
    }
    struct Case
    {
        const char* name;
        const std::vector<float>* curve;
    };
    for (const Case c : { Case { "curve", &curve }, Case { "vibrato", nullptr } })
    {
        SCOPED_TRACE(c.name);
        const auto sheet = sheetOf(notes, c.curve);
        // The median of the line's frames over the note's middle that lie
        // within 1.5 semitones of the key, sorted.
        NaiveGuide naive([&](const voice::Note& n) {
            std::vector<double> near;
            if (c.curve != nullptr)
                for (auto k = (int64_t)((n.start + 0.25 * n.length) / 0.01);
                     k <= (int64_t)((n.start + 0.85 * n.length) / 0.01); ++k)
                    if (curve[(size_t)k] > 0 && std::abs(12 * std::log2(curve[(size_t)k] / 440.0) + 69 - n.key) <= 1.5)
                        near.push_back(12 * std::log2(curve[(size_t)k] / 440.0) + 69);
            if (near.size() < 3)
                return 0.0;
            std::sort(near.begin(), near.end());
            return std::clamp(near[near.size() / 2] - n.key, -1.0, 1.0);
        });

        Guide guide;
        guide.prepare(rate, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        std::vector<float> left, right;
        double worst = 0.0, peak = 0.0;
        // 0..0.96 s in blocks of 512, then a seek back into note 67.
        for (int b = 0; b < 92; ++b)
        {
            const double t0 = b < 90 ? b * 512 / rate : 0.4 + (b - 90) * 512 / rate;
            buffer.clear();
            guide.run(buffer, 2, t0, 512, 1.0f, 1.0f, sheet);
            naive.play(t0, 512, sheet, left, right);
            for (int i = 0; i < 512; ++i)
            {
                worst = std::max({ worst, (double)std::abs(buffer.getSample(0, i) - left[(size_t)i]),
                                   (double)std::abs(buffer.getSample(1, i) - right[(size_t)i]) });
                peak = std::max(peak, (double)std::abs(left[(size_t)i]));
            }
        }
        EXPECT_LT(worst, 1e-6);
        EXPECT_GT(peak, 0.1);
    }
}
