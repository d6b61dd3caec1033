// The analysis service on a three-minute synthetic take (44.1 kHz), all
// cores, the generated models on the context path:
//
// - analyse to notes published: the time from Analysis::analyse to the moment
//   the result is the service's current one (seen by a thread polling
//   Analysis::result), with the models loaded and warmed up before;
// - the bare transcription: voice::transcribeCtx with the same shared models
//   and set-up, called directly on a worker thread (not on the main thread:
//   glibc's main heap keeps the large blocks a take needs between calls,
//   while every other thread's heap maps them afresh each time, which costs
//   a transcription some 20 % and would be counted against the service);
// - the service's own overhead: the first less the second, and, from the
//   same runs, the publish time less the transcription time the service
//   measured itself (AnalysisResult::transcribeSeconds).
//
// The words stage is off, so every job ends soon after its layers.
// Run: analysisbench [runs, default 5]

#include "analysis/Analysis.h"
#include "bench/analysis/BenchSupport.h"
#include "voicelib/transcribe/Transcribe.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace benchanalysis;

namespace
{
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const juce::ScopedJuceInitialiser_GUI juce;
    ModelsHome home;
    ::setenv("SORVANE_NO_WORDS", "1", 1);

    const auto take = sungTake(180.0);
    const auto audio = std::make_shared<const std::vector<float>>(take.samples);
    printMachine("all (the models get half the usable cores each)");
    std::printf("take: %.0f s at %.0f Hz, %zu notes sung\n", take.samples.size() / take.sampleRate, take.sampleRate,
                take.notes.size());

    Analysis analysis;
    if (!analysis.loadModels(true))
    {
        std::printf("models do not load: %s\n", analysis.status.toRawUTF8());
        return 1;
    }
    analysis.startThread(juce::Thread::Priority::low);

    // Service runs and bare runs alternate, so that a change in the machine's
    // load touches both alike.
    const voice::CtxModel ctx = *analysis.contextModel;
    const voice::FrameModel segmenter = *analysis.segmenter;
    const voice::BreathModel* breath = analysis.breathNet != nullptr ? &analysis.breathModel : nullptr;
    std::vector<double> service, measured, overhead, bare;
    for (int run = 0; run <= runs; ++run)
    {
        const auto before = analysis.result();
        const auto ended = analysis.jobsEnded.load();
        auto start = Clock::now();
        analysis.analyse(audio, take.sampleRate, 0.0, "bench");
        std::shared_ptr<const AnalysisResult> published;
        while ((published = analysis.result()) == before)
            std::this_thread::sleep_for(
                std::chrono::microseconds(100)); // not a spin: it would take a core from the job
        const double seconds = secondsSince(start);
        while (analysis.jobsEnded == ended)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);

        start = Clock::now();
        const auto t =
            voice::transcribeCtx(take.samples, take.sampleRate, ctx, segmenter, analysis.learnedDecode, {}, breath);
        const double direct = secondsSince(start);
        if (run == 0)
            continue; // the first round warms the models and caches up
        service.push_back(seconds);
        measured.push_back(published->transcribeSeconds);
        overhead.push_back(seconds - published->transcribeSeconds);
        bare.push_back(direct);
        std::printf("run %d: notes published after %.3f s (its transcription %.3f s), %zu notes; bare %.3f s, %zu "
                    "notes\n",
                    run, seconds, published->transcribeSeconds, published->notes.size(), direct, t.notes.size());
    }

    const double s = median(service), b = median(bare), o = median(overhead);
    std::printf("analyse to notes published: median %.3f s (%.0fx real time)\n", s, 180.0 / s);
    std::printf("bare transcription:         median %.3f s\n", b);
    std::printf("service overhead: %.1f %% against the bare runs; %.3f s (%.1f %%) over its own transcription time\n",
                100.0 * (s - b) / b, o, 100.0 * o / median(measured));
    return 0;
}
