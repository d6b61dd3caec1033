// What the guide voice, the take match detector and audition playback add to
// one 512-sample block at 48 kHz on the audio thread, each alone and the
// three together, as the share of the block's 10.67 ms they take
// ("share_%"; the budget for the three together is 1 %).
//
// - guide: four voices sounding, following a sung pitch curve (the usual
//   case: the transcription's line) and, apart, the vibrato path without one;
// - match: the detector running on an input that matches the take;
// - audition: a clicked sound playing its samples, and, apart, the held tone
//   with all 64 partials (a low note held with the mouse down).
//
// One core: the passes have no threads. Run: plugin_passes_bench
#include "plugin/AuditionPlayback.h"
#include "plugin/Guide.h"
#include "plugin/TakeMatch.h"

#include "voicelib/notes/Units.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double blockSec = blockSize / rate;

/** Times the benchmark's loop: the wall time per iteration (one block) as a
    percentage of the block's duration. */
struct BlockShare
{
    explicit BlockShare(benchmark::State& s) : state(s) {}
    ~BlockShare()
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.counters["share_%"] = 100.0 * elapsed.count() / ((double)state.iterations() * blockSec);
    }

    benchmark::State& state;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

/** Four long overlapping notes and, optionally, a sung line around them. */
struct GuideSetup
{
    explicit GuideSetup(bool withCurve)
    {
        const int keys[] = { 55, 59, 62, 67 };
        for (int k = 0; k < 4; ++k)
        {
            voice::Note n;
            n.start = 0.01 * k;
            n.length = 100000.0;
            n.key = keys[k];
            n.pitch = keys[k];
            notes.push_back(n);
        }
        curve.resize(100000);
        for (size_t k = 0; k < curve.size(); ++k)
            curve[k] = (float)voice::midiToHz(60.3 + 0.3 * std::sin(0.3 * (double)k));
        sheet.notes = notes.data();
        sheet.noteCount = notes.size();
        if (withCurve)
        {
            sheet.curve = curve.data();
            sheet.curveLength = curve.size();
        }
        guide.prepare(rate, blockSize);
    }

    void block(juce::AudioBuffer<float>& buffer)
    {
        guide.run(buffer, 2, t, blockSize, 1.0f, 1.0f, sheet);
        t += blockSec;
        if (t > 900.0)
            t = 1.0;
    }

    std::vector<voice::Note> notes;
    std::vector<float> curve;
    Guide::Sheet sheet;
    Guide guide;
    double t = 1.0;
};

/** A minute of band-limited noise as the captured take, played back as is. */
struct MatchSetup
{
    MatchSetup()
    {
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.0f, 0.3f);
        const double a = 1.0 - std::exp(-2.0 * voice::kPi * 3000.0 / rate);
        double y = 0.0;
        samples.resize((size_t)(60.0 * rate));
        for (auto& x : samples)
            x = (float)(y += a * (noise(random) - y));
        capture.chunkLength = (int64_t)(30.0 * rate);
        capture.make(0, false);
        capture.make(1, false);
        const float* input[] = { samples.data() };
        capture.write(input, 1, (int)samples.size(), 0, [](int) { return false; });
        take.capture = &capture;
        take.heardStart = 0;
        take.heardEnd = (int64_t)samples.size();
        match.prepare(rate, blockSize);
    }

    void block()
    {
        const float* input[] = { samples.data() + t, samples.data() + t };
        match.run(input, 2, blockSize, t, take);
        t += blockSize;
        if (t + blockSize >= (int64_t)samples.size())
            t = 0;
    }

    std::vector<float> samples;
    CaptureChunks capture;
    TakeMatch::Take take;
    TakeMatch match;
    int64_t t = 0;
};

/** A clicked note: 20 s of samples, and a 98 Hz tone with 64 partials. */
struct AuditionSetup
{
    explicit AuditionSetup(bool hold) : hold(hold)
    {
        sound.samples.resize((size_t)(20.0 * rate));
        for (size_t i = 0; i < sound.samples.size(); ++i)
            sound.samples[i] = 0.3f * (float)std::sin(0.05 * (double)i);
        sound.sampleRate = rate;
        sound.holdPosition = 0.0;
        sound.toneHz = 98.0;
        for (int k = 1; k <= 64; ++k)
            sound.harmonics.push_back(0.3f / (float)k);
        click();
    }

    void click()
    {
        sound.requestId = ++audition.auditionCounter;
        audition.latestSound.store(&sound);
        audition.auditionActive = true;
    }

    void block(juce::AudioBuffer<float>& buffer)
    {
        playback.run(buffer, 2, blockSize, rate, audition, hold, 1.0f);
        // Start again before the samples end or the held tone's 8 s are up.
        if (playback.getPosition() > 7.0 * rate)
            click();
    }

    bool hold;
    Audition::Sound sound;
    Audition audition;
    AuditionPlayback playback;
};

void guide(benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    GuideSetup setup(state.range(0) != 0);
    juce::AudioBuffer<float> buffer(2, blockSize);
    {
        const BlockShare share(state);
        for (auto _ : state)
        {
            setup.block(buffer);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
    }
}

void match(benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    MatchSetup setup;
    {
        const BlockShare share(state);
        for (auto _ : state)
            setup.block();
    }
    benchmark::DoNotOptimize(setup.match.getStatus());
}

void audition(benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    AuditionSetup setup(state.range(0) != 0);
    juce::AudioBuffer<float> buffer(2, blockSize);
    {
        const BlockShare share(state);
        for (auto _ : state)
        {
            setup.block(buffer);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
    }
}

/** A digest of the samples' bits, so that two builds' outputs can be told
    equal or not ("digest", 48 bits). */
struct Digest
{
    void add(const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                uint32_t bits = 0;
                const float v = buffer.getSample(c, i);
                std::memcpy(&bits, &v, sizeof bits);
                value = (value ^ bits) * 1099511628211ull;
            }
    }
    double get() const { return (double)(value >> 16); }
    uint64_t value = 14695981039346656037ull;
};

/** The three in one block, as the block engine runs them. */
void together(benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    GuideSetup guideSetup(true);
    MatchSetup matchSetup;
    AuditionSetup auditionSetup(state.range(0) != 0);
    juce::AudioBuffer<float> buffer(2, blockSize);
    {
        const BlockShare share(state);
        for (auto _ : state)
        {
            matchSetup.block();
            guideSetup.block(buffer);
            auditionSetup.block(buffer);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
    }
    state.counters["cores"] = (double)std::thread::hardware_concurrency();

    // The same passes over a fixed count of blocks from the start, digested
    // (the timed loop's count varies from run to run).
    GuideSetup guideAgain(true);
    MatchSetup matchAgain;
    AuditionSetup auditionAgain(state.range(0) != 0);
    Digest digest;
    for (int b = 0; b < 2000; ++b)
    {
        buffer.clear();
        matchAgain.block();
        guideAgain.block(buffer);
        auditionAgain.block(buffer);
        digest.add(buffer);
    }
    state.counters["digest"] = digest.get();
    const auto status = matchAgain.match.getStatus();
    state.counters["match_score"] = status.score;
    state.counters["match_lag_ms"] = status.lagMs;
}
} // namespace

/** The fastest repetition: on a machine others load, the least disturbed. */
double fastest(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(guide)->ArgName("curve")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(match)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(audition)->ArgName("held")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(together)->ArgName("held")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
