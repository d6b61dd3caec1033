// Benchmark of the render plan alone, on the three-minute synthetic take of
// the render benchmark: the take rendered once with every note corrected (on
// the calling thread), then single-note edits at twelve places, each timed
// from the call of the plan to its first snapshot; then the same with the
// first note moved in time. The pieces each edit opens are timed too, on
// the calling thread alone, with the part spent in the executor's loops (the
// part the pool's workers could share). The pieces the edit opens
// are rendered after the timing, so each plan finds the cache of the render
// before it, as on the render thread.
//
// Run: render_plan_bench [plans per edit, default 1]. A count above 1 plans
// each edit that often (for a profiler) and reports the median of them all.
#include "render/RetunerCore.h"

#include "model/AnalysisResult.h"
#include "bench/render/BenchTake.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}
} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const benchtake::Take take = benchtake::threeMinuteTake();
    const size_t notes = take.result->notes.size();

    RetunerCore core;
    RetunerCore::Request request;
    request.result = take.result;
    request.audio = take.audio;
    request.sampleRate = take.sampleRate;
    request.edits = benchtake::correctAll(notes, 30.0);
    const auto first = Clock::now();
    core.renderRequest(request);
    std::printf("take: 180 s, %zu notes; first render on one thread: %.0f ms (%zu segments)\n", notes,
                ms(Clock::now() - first), core.lastCounts().segments);

    // Single-note edits, first on the take as sung, then with one note moved
    // in time (the plan then maps every frame to its source time).
    // The executor runs every loop on the calling thread and times the
    // outermost ones: the share of a piece that more cores could take.
    double loopMs = 0.0;
    int depth = 0;
    core.setExecutor([&](size_t count, const std::function<void(size_t)>& body) {
        const auto start = Clock::now();
        ++depth;
        for (size_t i = 0; i < count; ++i)
            body(i);
        if (--depth == 0)
            loopMs += ms(Clock::now() - start);
    });

    const auto editRun = [&](const char* what) {
        std::vector<double> planMs, pieceMs, pieceLoopMs;
        size_t rendered = 0;
        for (int k = 0; k < 12; ++k)
        {
            const int note = static_cast<int>(notes * static_cast<size_t>(k + 1) / 14);
            request.edits[note].cents += 100.0 + k;
            for (int r = 0; r < repeats; ++r)
            {
                Retuned working;
                working.edits = request.edits;
                RetunerCore::PieceInputs inputs;
                std::vector<size_t> open;
                const auto start = Clock::now();
                core.plan(request, working, inputs, open);
                planMs.push_back(ms(Clock::now() - start));
                if (r + 1 < repeats)
                    continue;
                for (size_t i : open)
                {
                    loopMs = 0.0;
                    const auto pieceStart = Clock::now();
                    core.renderPiece(&inputs, i);
                    pieceMs.push_back(ms(Clock::now() - pieceStart));
                    pieceLoopMs.push_back(loopMs);
                }
                rendered += open.size();
                core.finishRender(working, inputs);
            }
        }
        std::sort(planMs.begin(), planMs.end());
        std::printf("plan, %s: median %.2f ms, best %.2f ms, worst %.2f ms over %zu plans (%zu pieces rendered after "
                    "them)\n",
                    what, planMs[planMs.size() / 2], planMs.front(), planMs.back(), planMs.size(), rendered);
        std::sort(pieceMs.begin(), pieceMs.end());
        std::sort(pieceLoopMs.begin(), pieceLoopMs.end());
        if (!pieceMs.empty())
            std::printf("  the pieces those edits opened, each on one thread: median %.1f ms (%.1f ms of it in the "
                        "executor's loops), worst %.1f ms\n",
                        pieceMs[pieceMs.size() / 2], pieceLoopMs[pieceLoopMs.size() / 2], pieceMs.back());
    };
    editRun("take as sung");

    auto moved = std::make_shared<AnalysisResult>(*take.result);
    for (const auto& n : moved->notes)
    {
        moved->sungStarts.push_back(n.start);
        moved->sungEnds.push_back(n.start + n.length);
    }
    moved->notes[0].start += 0.03;
    request.result = moved;
    const auto retime = Clock::now();
    core.renderRequest(request);
    std::printf("first note moved 30 ms later: render on one thread %.0f ms (%zu segments)\n",
                ms(Clock::now() - retime), core.lastCounts().segments);
    editRun("one note moved");
    return 0;
}
