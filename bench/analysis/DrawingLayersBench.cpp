// The drawing layers (Analysis::computeOverview then computeSpectrogram, on
// the calling thread only):
//
// - a three-minute synthetic take at 48 kHz with its 10 ms pitch track:
//   wall time and real-time factor (target 100x or more);
// - a one-hour take at 48 kHz (a sung take repeated): the peak of the heap the
//   two calls allocate on top of the take itself, with the share that their
//   outputs keep (target: the working memory under 300 MB).
//
// The heap is counted by replacing the global operator new and delete in
// this program. Run: drawinglayersbench [runs, default 5] [--no-hour]

#include "analysis/Analysis.h"
#include "bench/analysis/BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{
std::atomic<size_t> inUse { 0 }, peak { 0 };

void counted(size_t bytes)
{
    const size_t now = inUse.fetch_add(bytes) + bytes;
    size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now))
    {}
}
} // namespace

void* operator new(size_t bytes)
{
    void* p = std::malloc(bytes + 16);
    if (p == nullptr)
        throw std::bad_alloc();
    std::memcpy(p, &bytes, sizeof(bytes));
    counted(bytes);
    return static_cast<char*>(p) + 16;
}

void operator delete(void* p) noexcept
{
    if (p == nullptr)
        return;
    char* block = static_cast<char*>(p) - 16;
    size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof(bytes));
    inUse.fetch_sub(bytes);
    std::free(block);
}

void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

using namespace benchanalysis;

namespace
{
const std::function<bool()> never = [] { return false; };

/** The take's pitch track as the result record carries it. */
void pitchTrack(const svtest::SynthTake& take, AnalysisResult& result)
{
    result.f0.assign(take.f0.begin(), take.f0.end());
    result.f0Start = 0.0;
    result.f0Hop = take.frameHop;
}

double layers(const svtest::SynthTake& take, AnalysisResult& result)
{
    const auto start = Clock::now();
    Analysis::computeOverview(take.samples, result, take.sampleRate);
    Analysis::computeSpectrogram(take.samples, result, never, take.sampleRate);
    return secondsSince(start);
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : 5;
    const bool hour = !(argc > 1 && std::strcmp(argv[argc - 1], "--no-hour") == 0);
    printMachine("1 (the calling thread)");

    {
        const auto take = sungTake(180.0, 48000.0);
        std::vector<double> times;
        for (int run = 0; run <= runs; ++run)
        {
            AnalysisResult result;
            pitchTrack(take, result);
            const double seconds = layers(take, result);
            if (run > 0)
                times.push_back(seconds);
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("3-minute take at 48 kHz: overview + spectrogram median %.3f s (best %.3f s): %.0fx real time\n",
                    median, times.front(), 180.0 / median);
    }

    if (hour)
    {
        const auto piece = sungTake(180.0, 48000.0);
        svtest::SynthTake take;
        take.sampleRate = piece.sampleRate;
        take.frameHop = piece.frameHop;
        for (int i = 0; i < 20; ++i)
        {
            take.samples.insert(take.samples.end(), piece.samples.begin(), piece.samples.end());
            take.f0.insert(take.f0.end(), piece.f0.begin(), piece.f0.end());
        }
        AnalysisResult result;
        pitchTrack(take, result);
        const size_t before = inUse.load();
        peak = before;
        const double seconds = layers(take, result);
        const size_t outputs =
            (result.overview8->capacity() + result.overview64->capacity() + result.overview512->capacity()) *
                sizeof(float) +
            result.spectrum->capacity() + result.harmonics->capacity();
        const double mb = 1024.0 * 1024.0;
        std::printf("1-hour take at 48 kHz (%.0f MB of samples): %.1f s; peak heap above the take %.0f MB, of which "
                    "the layers kept %.0f MB: working memory %.0f MB\n",
                    take.samples.size() * sizeof(float) / mb, seconds, (peak - before) / mb, outputs / mb,
                    (peak - before - outputs) / mb);
    }
    return 0;
}
