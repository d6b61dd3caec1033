// The live line: the time from a capture chunk queued (LiveLine::push) to
// its slots published (LiveLine::generation raised), for chunks as the
// processor cuts them (13 s before the span, 0.64 s of span, 0.32 s after:
// about 14 s at 48 kHz), with the generated context model, the model loaded
// before the first timed chunk. Target under 100 ms.
// Run: livelinebench [chunks, default 20]

#include "analysis/LiveLine.h"
#include "bench/analysis/BenchSupport.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace benchanalysis;

int main(int argc, char** argv)
{
    const int chunks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const juce::ScopedJuceInitialiser_GUI juce;
    ModelsHome home;
    printMachine("the live-line thread, the model with half the usable cores");

    const auto take = sungTake(60.0, 48000.0);
    juce::String error;
    LiveLine line;
    line.model = Analysis::sharedCtx(error);
    if (line.model == nullptr)
    {
        std::printf("no context model: %s\n", error.toRawUTF8());
        return 1;
    }

    std::vector<double> latencies;
    for (int i = 0; i <= chunks; ++i)
    {
        const double from = 13.0 + 0.64 * i, until = from + 0.64;
        const auto first = static_cast<size_t>((from - 13.0) * take.sampleRate);
        const auto end = std::min(take.samples.size(), static_cast<size_t>((until + 0.32) * take.sampleRate));
        LiveLine::Chunk chunk;
        chunk.samples.assign(take.samples.begin() + static_cast<std::ptrdiff_t>(first),
                             take.samples.begin() + static_cast<std::ptrdiff_t>(end));
        chunk.sampleRate = take.sampleRate;
        chunk.start = static_cast<double>(first) / take.sampleRate;
        chunk.from = from;
        chunk.until = until;

        const int32_t generation = line.generation.load();
        const auto start = Clock::now();
        line.push(std::move(chunk));
        line.generation.wait(generation);
        if (i > 0) // the first chunk warms the model up
            latencies.push_back(secondsSince(start) * 1000.0);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("14.0 s chunk to slots published: median %.1f ms, best %.1f ms, worst %.1f ms over %zu chunks\n",
                latencies[latencies.size() / 2], latencies.front(), latencies.back(), latencies.size());
    return 0;
}
