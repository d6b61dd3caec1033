// Segment rendering on a 30-second real take shifted +2 semitones: our
// renderer on one core (no executor) against Debian's rubberband-cli, its
// faster engine and its finer one ("-2 -F -p 2" and "-3 -F -p 2", on the
// cores this program may use: run it under taskset -c N), and our renderer
// across all cores through a plain thread-per-core executor. Each reports its
// wall time, real-time factor and the output's pitch error against the target
// (median and 95th percentile of |cents| over steady voiced frames, measured
// by our own line decoding on the stand-in estimator of PitchProbe.h). The
// pitch-scale refinement is also timed alone, and our one-core render inside
// a render pass (its buffers' pages faulted in by the render before).
//
// The 30-second take is the shared fixture takes laid end to end.

#include "voicelib/notes/Units.h"
#include "voicelib/retune/PitchScale.h"
#include "voicelib/retune/SegmentBuffers.h"
#include "voicelib/retune/SegmentRender.h"

#include "tests/support/PitchProbe.h"
#include "tests/support/WavFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace
{

constexpr double kShift = 2.0;
constexpr double kSeconds = 30.0;

struct Fixture
{
    std::vector<float> samples;
    double sampleRate = 44100.0;
    std::vector<double> sourceHz, targetHz;
    std::vector<unsigned char> mask;
    std::vector<size_t> steady;

    Fixture()
    {
        std::vector<std::filesystem::path> files;
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(SV_SHARED_DIR) / "fixtures" / "takes"))
            if (e.path().extension() == ".wav")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        const auto want = static_cast<size_t>(kSeconds * sampleRate);
        while (!files.empty() && samples.size() < want)
            for (const auto& f : files)
            {
                svtest::WavData wav;
                if (svtest::readWav(f.string(), wav) && wav.sampleRate == sampleRate)
                    samples.insert(samples.end(), wav.samples.begin(), wav.samples.end());
            }
        samples.resize(std::min(samples.size(), want));
        const size_t frames = static_cast<size_t>(std::floor(samples.size() / (sampleRate * voice::kFrameSeconds))) + 1;
        sourceHz = svtest::probePitch(samples, sampleRate, frames);
        targetHz.resize(frames);
        mask.resize(frames);
        for (size_t i = 0; i < frames; ++i)
        {
            targetHz[i] = sourceHz[i] * std::pow(2.0, kShift / 12.0);
            mask[i] = sourceHz[i] > 0.0 ? 1 : 0;
        }
        for (const size_t k : svtest::steadyFrames(sourceHz, 3, 20.0))
        {
            bool inner = k >= 8 && k + 8 < frames;
            for (size_t m = k - std::min<size_t>(k, 8); inner && m <= k + 8; ++m)
                inner = sourceHz[m] > 0.0;
            if (inner)
                steady.push_back(k);
        }
    }

    void pitchError(const std::vector<float>& out, benchmark::State& state) const
    {
        const auto measured = svtest::probePitch(out, sampleRate, sourceHz.size());
        std::vector<double> e;
        for (const size_t k : steady)
            if (measured[k] > 0.0)
                e.push_back(std::abs(svtest::centsBetween(measured[k], targetHz[k])));
        std::sort(e.begin(), e.end());
        if (e.empty())
            return;
        state.counters["cents_median"] = e[e.size() / 2];
        state.counters["cents_p95"] = e[e.size() * 95 / 100];
        state.counters["frames"] = static_cast<double>(e.size());
    }
};

const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

void report(benchmark::State& state, double seconds)
{
    state.counters["audio_s"] = static_cast<double>(fixture().samples.size()) / fixture().sampleRate;
    state.counters["realtime_factor"] =
        seconds / (static_cast<double>(fixture().samples.size()) / fixture().sampleRate);
}

void BM_RenderSegmentOneCore(benchmark::State& state)
{
    const auto& f = fixture();
    std::vector<float> out;
    double total = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        out = voice::retune::renderSegment(f.samples.data(), f.samples.size(), f.sampleRate, f.sourceHz, f.targetHz,
                                           f.mask, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    report(state, total / static_cast<double>(state.iterations()));
    f.pitchError(out, state);
    // SV_BENCH_RENDER_OUT=path writes the render as a float WAV, so that two
    // builds' outputs can be compared sample by sample.
    if (const char* path = std::getenv("SV_BENCH_RENDER_OUT"))
        svtest::writeWav(path, out, f.sampleRate);
}

// The same renders inside one pass, as the pieces of a render pass follow
// each other: from the second on, the segment buffers are the ones the
// earlier render faulted in (the first render of the pass is left out).
void BM_RenderSegmentInAPassOneCore(benchmark::State& state)
{
    const auto& f = fixture();
    const voice::retune::SegmentBufferPass pass;
    auto render = [&] {
        return voice::retune::renderSegment(f.samples.data(), f.samples.size(), f.sampleRate, f.sourceHz, f.targetHz,
                                            f.mask, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    std::vector<float> out = render();
    double total = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        out = render();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    report(state, total / static_cast<double>(state.iterations()));
    f.pitchError(out, state);
}

// The pitch-scale refinement alone (25 candidate fits per voiced frame) on
// one core.
void BM_RefineScaleOneCore(benchmark::State& state)
{
    const auto& f = fixture();
    double total = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        auto factors = voice::retune::prepareSegment(f.samples.data(), f.samples.size(), f.sourceHz, f.mask, nullptr,
                                                     f.sampleRate);
        benchmark::DoNotOptimize(factors);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    report(state, total / static_cast<double>(state.iterations()));
}

void BM_RenderSegmentAllCores(benchmark::State& state)
{
    const auto& f = fixture();
    const size_t threads = std::max(1u, std::thread::hardware_concurrency());
    voice::retune::ParallelFor executor = [threads](size_t count, const std::function<void(size_t)>& body) {
        std::vector<std::thread> pool;
        std::atomic<size_t> next { 0 };
        for (size_t t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (size_t i = next++; i < count; i = next++)
                    body(i);
            });
        for (auto& p : pool)
            p.join();
    };
    std::vector<float> out;
    double total = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        out = voice::retune::renderSegment(f.samples.data(), f.samples.size(), f.sampleRate, f.sourceHz, f.targetHz,
                                           f.mask, nullptr, nullptr, nullptr, nullptr, nullptr, &executor);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["threads"] = static_cast<double>(threads);
    report(state, total / static_cast<double>(state.iterations()));
    f.pitchError(out, state);
}

/** Debian's rubberband-cli on one core with `engine` ("-2": its faster R2
    engine, "-3": its finer R3), formants kept, +2 semitones. */
void rubberBandOneCore(benchmark::State& state, const char* engine)
{
    const auto& f = fixture();
    const auto folder = std::filesystem::path(SV_BINARY_DIR) / "bench-retune";
    std::filesystem::create_directories(folder);
    const auto in = (folder / "take30.wav").string();
    const auto outPath = (folder / (std::string("take30-rubberband") + engine + ".wav")).string();
    svtest::writeWav(in, f.samples, f.sampleRate);
    if (std::system("command -v rubberband >/dev/null 2>&1") != 0)
    {
        state.SkipWithError("rubberband-cli is not installed (scripts/setup installs it)");
        return;
    }
    // On the core this program runs on (run it under taskset -c N for one
    // core): the child inherits the affinity, so both sides share one core.
    const std::string command =
        std::string("rubberband ") + engine + " -F -p 2 -q '" + in + "' '" + outPath + "' >/dev/null 2>&1";
    double total = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (rc != 0)
        {
            state.SkipWithError("rubberband failed");
            return;
        }
        state.SetIterationTime(s);
        total += s;
    }
    report(state, total / static_cast<double>(state.iterations()));
    svtest::WavData wav;
    if (svtest::readWav(outPath, wav))
    {
        wav.samples.resize(f.samples.size(), 0.0f);
        f.pitchError(wav.samples, state);
    }
}

void BM_RubberBandR2OneCore(benchmark::State& state)
{
    rubberBandOneCore(state, "-2");
}

void BM_RubberBandFinerOneCore(benchmark::State& state)
{
    rubberBandOneCore(state, "-3");
}

} // namespace

BENCHMARK(BM_RenderSegmentOneCore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderSegmentInAPassOneCore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RefineScaleOneCore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RubberBandR2OneCore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RubberBandFinerOneCore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderSegmentAllCores)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
