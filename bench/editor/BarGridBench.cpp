// The window's bar grid on the DAW source, asked for on every tick of the
// window's 60 Hz timer: laying the bars over a three-hour tempo log (what a
// rebuild costs: the log was written, or the playhead passed the bars' end,
// about once every ten minutes of play) against a quiet tick that serves the
// kept bars. The log is what a three-hour session leaves: one entry per
// 0.1 s slot (108,000), 4/4, the tempo moving between 120 and 90 bpm every
// minute and a 3/4 bar every ten minutes.
// Run: editor_bar_grid_bench (Google Benchmark options apply)
#include "editor/header/BarGridCache.h"
#include "project/BarGrid.h"
#include "project/ProjectState.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double hours3 = 3.0 * 3600.0;

std::vector<TempoChange> threeHourLog()
{
    std::vector<TempoChange> log;
    double ppq = 0.0, barStart = 0.0;
    TempoChange e;
    for (int slot = 0; slot < 108000; ++slot)
    {
        const double t = slot * 0.1;
        const int minute = slot / 600;
        const double bpm = minute % 2 == 0 ? 120.0 : 90.0;
        const int numerator = minute % 10 == 9 ? 3 : 4;
        if (slot > 0)
            ppq += 0.1 * e.bpm / 60.0;
        const double barLength = numerator * 4.0 / 4.0;
        if (numerator != e.numerator)
            barStart = ppq; // a meter change starts a bar where it happens
        while (ppq - barStart >= barLength)
            barStart += barLength;
        e = { t, ppq, bpm, barStart, numerator, 4 };
        log.push_back(e);
    }
    return log;
}

void layBars(benchmark::State& state)
{
    const auto log = threeHourLog();
    size_t bars = 0;
    for (auto _ : state)
    {
        const auto grid = gridOfBars(barsFromTempoLog(log, hours3));
        bars = grid.bars.size();
        benchmark::DoNotOptimize(grid.bars.data());
    }
    state.counters["bars"] = static_cast<double>(bars);
}
BENCHMARK(layBars)->Unit(benchmark::kMillisecond);

void quietTick(benchmark::State& state)
{
    const auto log = threeHourLog();
    MidiTempoInputs reading;
    reading.tempoSource = 0;
    BarGridCache cache;
    cache.grid(reading, 1, hours3 - 600.0, [&] { return log; });
    for (auto _ : state)
    {
        const auto grid = cache.grid(reading, 1, hours3 - 600.0, [&] { return log; });
        benchmark::DoNotOptimize(grid.bars.data());
    }
    state.counters["rebuilds"] = cache.rebuilds();
}
BENCHMARK(quietTick)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("build type", SV_BUILD_TYPE);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
