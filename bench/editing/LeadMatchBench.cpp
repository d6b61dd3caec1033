// The time map of a double against its lead, both three minutes long: the
// lead is a real fixture take repeated to 180 s, the double the same read
// 1.5 % slower after 60 ms of silence. Timed: matchTimeMap from the two
// results (both takes' features and the banded alignment), on one thread.
// Target: under 50 ms.
// Run: lead_match_bench [Google Benchmark flags]
#include "analysis/DrawingLayers.h"
#include "editing/LeadMatch.h"
#include "model/AnalysisResult.h"

#include "tests/editing/WarpedDouble.h"
#include "tests/support/WavFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
AnalysisResult spectrumOnly(const std::vector<float>& samples, double sampleRate, double offset)
{
    AnalysisResult r;
    r.offset = offset;
    r.length = static_cast<double>(samples.size()) / sampleRate;
    r.spectrum = std::make_shared<std::vector<uint8_t>>(spectrumBytes(samples, sampleRate, {}, kSpectrumLevelsKept));
    return r;
}

void matchThreeMinutes(benchmark::State& state)
{
    svtest::WavData wav;
    const std::string path = std::string(SV_SHARED_DIR) + "/fixtures/takes/vocadito_10.wav";
    if (!svtest::readWav(path, wav))
    {
        state.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    const auto want = static_cast<size_t>(180.0 * wav.sampleRate);
    std::vector<float> lead;
    lead.reserve(want);
    while (lead.size() < want)
        lead.insert(lead.end(), wav.samples.begin(),
                    wav.samples.begin() +
                        static_cast<std::ptrdiff_t>(std::min(wav.samples.size(), want - lead.size())));
    const auto dbl = svtest::warpedDouble(lead, wav.sampleRate, 0.985, 0.06);
    std::vector<float> trimmed(dbl.begin(), dbl.begin() + static_cast<std::ptrdiff_t>(want));
    const auto leadResult = spectrumOnly(lead, wav.sampleRate, 0.0);
    const auto doubleResult = spectrumOnly(trimmed, wav.sampleRate, 0.0);

    size_t frames = 0;
    for (auto _ : state)
    {
        const auto map = leadmatch::matchTimeMap(doubleResult, leadResult);
        frames = map.size();
        benchmark::DoNotOptimize(map.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(matchThreeMinutes)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("build type", SV_BUILD_TYPE);
    benchmark::AddCustomContext("threads", "one (the window's message thread)");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
