// The analysis front end on a three-minute synthetic take at 44.1 kHz, on one
// core: resampling to 16 kHz, the log-mel and the level skeleton of the pitch
// line, the work done before any model runs. Reports the real-time factor
// (seconds of take per second of work); each stage is also timed alone.

#include "tests/support/SyntheticTake.h"
#include "voicelib/frontend/LogMel.h"
#include "voicelib/frontend/Resample.h"
#include "voicelib/pitch/PitchTrack.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{

constexpr double kTakeSeconds = 180.0;

const svtest::SynthTake& take()
{
    static const svtest::SynthTake t = svtest::scaleRunTake(kTakeSeconds, 35.0, -70.0);
    return t;
}

const std::vector<float>& take16k()
{
    static const std::vector<float> s =
        voice::resample(take().samples.data(), take().samples.size(), {}, take().sampleRate, 16000.0);
    return s;
}

void addContext(benchmark::State& state)
{
    state.counters["rtf"] =
        benchmark::Counter(kTakeSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cores"] = std::thread::hardware_concurrency();
}

void FrontEnd(benchmark::State& state)
{
    const auto& t = take();
    for (auto _ : state)
    {
        const auto samples = voice::resample(t.samples.data(), t.samples.size(), {}, t.sampleRate, 16000.0);
        const auto mel = voice::logMel(samples.data(), samples.size(), voice::MelConfig {}, {});
        const auto line = voice::rmsLine(samples);
        benchmark::DoNotOptimize(mel.data());
        benchmark::DoNotOptimize(line.frames.data());
    }
    addContext(state);
}

void Resample44To16(benchmark::State& state)
{
    const auto& t = take();
    for (auto _ : state)
    {
        const auto samples = voice::resample(t.samples.data(), t.samples.size(), {}, t.sampleRate, 16000.0);
        benchmark::DoNotOptimize(samples.data());
    }
    addContext(state);
}

void LogMel(benchmark::State& state)
{
    const auto& s = take16k();
    for (auto _ : state)
    {
        const auto mel = voice::logMel(s.data(), s.size(), voice::MelConfig {}, {});
        benchmark::DoNotOptimize(mel.data());
    }
    addContext(state);
}

void RmsLine(benchmark::State& state)
{
    const auto& s = take16k();
    for (auto _ : state)
    {
        const auto line = voice::rmsLine(s);
        benchmark::DoNotOptimize(line.frames.data());
    }
    addContext(state);
}

// The playback converter's single-core cost is the same loop on more taps;
// its multi-core split is measured as it runs (all cores).
void ResampleHq44To48(benchmark::State& state)
{
    const auto& t = take();
    for (auto _ : state)
    {
        const auto samples = voice::resampleHq(t.samples.data(), t.samples.size(), t.sampleRate, 48000.0);
        benchmark::DoNotOptimize(samples.data());
    }
    addContext(state);
}

} // namespace

BENCHMARK(FrontEnd)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Resample44To16)->Unit(benchmark::kMillisecond);
BENCHMARK(LogMel)->Unit(benchmark::kMillisecond);
BENCHMARK(RmsLine)->Unit(benchmark::kMillisecond);
BENCHMARK(ResampleHq44To48)->Unit(benchmark::kMillisecond)->UseRealTime();
