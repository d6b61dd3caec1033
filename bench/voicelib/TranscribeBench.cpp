// Whole-take transcription of a three-minute synthetic take at 44.1 kHz on one
// core, with fake models that answer the take's truth at the cost of a hash
// look-up a frame, so that what is measured is the library's own work:
// resampling, log-mel, the context passes' buffers, line decoding, features
// and rule notes, chunked segmentation, decoding, breaths, key, tempo and
// beats. The time spent inside the fake models is measured apart and taken
// out: "rtf" is take seconds per second of the whole call, "library_rtf" per
// second of the library's own share (target: at least 200).

#include "tests/support/SyntheticTake.h"
#include "tests/support/TruthModels.h"
#include "voicelib/transcribe/Transcribe.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{

constexpr double kTakeSeconds = 180.0;
using Clock = std::chrono::steady_clock;

const svtest::SynthTake& take()
{
    static const svtest::SynthTake t = [] {
        svtest::SynthConfig config;
        config.lengthSeconds = kTakeSeconds;
        config.breaths.clear();
        std::vector<svtest::SynthNote> notes;
        const double keys[] = { 67, 71, 74, 71, 67, 69, 71, 72, 74, 76, 74, 71, 67, 66, 67, 69 };
        for (int i = 0; 0.5 + i * 0.6 + 0.6 < kTakeSeconds; ++i)
        {
            svtest::SynthNote n;
            n.start = 0.5 + i * 0.6;
            n.length = 0.45;
            n.midi = keys[i % 16];
            n.vowel = static_cast<svtest::Vowel>(i % 5);
            n.vibratoRateHz = 5.5;
            n.vibratoCents = 30;
            n.vibratoDelaySeconds = 0.2;
            n.consonantBefore = i % 3 == 0;
            notes.push_back(n);
            if (i % 8 == 7)
                config.breaths.push_back({ n.start + 0.47, 0.12, 0.01 });
        }
        return svtest::makeSyntheticTake(config, notes);
    }();
    return t;
}

const svtest::TruthModels& models()
{
    static const svtest::TruthModels m(take());
    return m;
}

using svtest::truthDecode;

// Wraps a model so that its time is counted in `spent`.
template <typename Model>
Model timed(Model model, Clock::duration& spent)
{
    return [model, &spent](const auto&... args) {
        const auto from = Clock::now();
        auto out = model(args...);
        spent += Clock::now() - from;
        return out;
    };
}

void report(benchmark::State& state, Clock::duration whole, Clock::duration inModels, size_t notes)
{
    const double iterations = static_cast<double>(state.iterations());
    const double all = std::chrono::duration<double>(whole).count();
    const double own = std::chrono::duration<double>(whole - inModels).count();
    state.counters["rtf"] = kTakeSeconds * iterations / all;
    state.counters["library_rtf"] = kTakeSeconds * iterations / own;
    state.counters["model_share"] = 1.0 - own / all;
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["cores"] = std::thread::hardware_concurrency();
}

voice::BreathModel quietBreathModel()
{
    voice::BreathModel breath;
    breath.model = [](const std::vector<float>& rows, size_t frames) {
        // Scores from the level channel: quiet unvoiced frames score high.
        std::vector<float> scores(frames);
        for (size_t k = 0; k < frames; ++k)
            scores[k] = rows[k * 135 + 129] == 0.0f && rows[k * 135 + 134] > -1.5f ? 0.9f : 0.1f;
        return scores;
    };
    return breath;
}

void TranscribeCtx(benchmark::State& state)
{
    const auto& t = take();
    Clock::duration inModels {}, whole {};
    const auto ctx = timed(models().ctx(), inModels);
    const auto segmenter = timed(models().ctxSegmenter(), inModels);
    voice::BreathModel breath = quietBreathModel();
    breath.model = timed(breath.model, inModels);
    size_t notes = 0;
    for (auto _ : state)
    {
        const auto from = Clock::now();
        const auto result = voice::transcribeCtx(t.samples, t.sampleRate, ctx, segmenter, truthDecode(), {}, &breath);
        whole += Clock::now() - from;
        notes = result.notes.size();
        benchmark::DoNotOptimize(result);
    }
    report(state, whole, inModels, notes);
}

void TranscribeLearned(benchmark::State& state)
{
    const auto& t = take();
    Clock::duration inModels {}, whole {};
    const auto pitch = timed(models().pitch(), inModels);
    const auto segmenter = timed(models().segmenter(), inModels);
    voice::BreathModel breath = quietBreathModel();
    breath.model = timed(breath.model, inModels);
    size_t notes = 0;
    for (auto _ : state)
    {
        const auto from = Clock::now();
        const auto result =
            voice::transcribeLearned(t.samples, t.sampleRate, pitch, segmenter, truthDecode(), {}, &breath);
        whole += Clock::now() - from;
        notes = result.notes.size();
        benchmark::DoNotOptimize(result);
    }
    report(state, whole, inModels, notes);
}

} // namespace

BENCHMARK(TranscribeCtx)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(TranscribeLearned)->Unit(benchmark::kMillisecond)->MinTime(3.0);
