// The save of the edited singing as a WAV file, for a three-minute take with
// everything rendered: the render benchmark's take (180 s of synthetic
// singing at 44.1 kHz, its truth as the transcription), every note corrected
// and rendered once on this thread before the timing; then, each run, the
// take plus the render's pieces laid on the timeline (editedSinging) and
// written as 32-bit float through a temporary sibling (writeWav), mono and
// with a side signal (two channels). The file goes to the system's temporary
// folder.
//
// Prints min / mean / max wall-clock and thread time over the runs, with the
// build type. One thread (the save runs on the message thread).
// Run: audio_export_bench [runs, default 5]
#include "project/AudioExport.h"

#include "bench/project/BenchFigures.h"
#include "bench/render/BenchTake.h"
#include "render/RetunerCore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <time.h>

namespace
{

using benchproject::Figures;

void run(const char* title, const SingingSource& source, const juce::File& file, int runs)
{
    Figures lay, write, whole;
    for (int i = 0; i < runs; ++i)
    {
        juce::AudioBuffer<float> buffer;
        whole.time([&] {
            lay.time([&] { buffer = editedSinging(source); });
            write.time([&] {
                if (writeWav(file, buffer, source.rate).failed())
                {
                    std::fprintf(stderr, "the file was not written\n");
                    std::exit(1);
                }
            });
        });
    }
    std::printf("%s: %.1f MB\n", title, static_cast<double>(file.getSize()) / 1e6);
    whole.print("the save");
    lay.print("  the singing laid out");
    write.print("  the WAV file written");
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
#ifdef NDEBUG
    const char* build = "optimised";
#else
    const char* build = "debug";
#endif
    std::printf("save of the edited singing of a 3-minute take, %d runs, %s build, one thread, %u logical processors\n",
                runs, build, std::thread::hardware_concurrency());

    const benchtake::Take take = benchtake::threeMinuteTake();
    RetunerCore core;
    RetunerCore::Request request;
    request.result = take.result;
    request.audio = take.audio;
    request.sampleRate = take.sampleRate;
    request.edits = benchtake::correctAll(take.result->notes.size(), 30.0);
    core.renderRequest(request);
    const auto render = core.rendered();
    if (render == nullptr || !render->complete)
    {
        std::fprintf(stderr, "the take did not render completely\n");
        return 1;
    }
    size_t covered = 0;
    for (const auto& p : render->pieces)
        covered += p->samples.size();
    std::printf("take: 180 s at 44.1 kHz, %zu notes, %zu pieces covering %.0f %% of it\n", take.result->notes.size(),
                render->pieces.size(), 100.0 * static_cast<double>(covered) / static_cast<double>(take.audio->size()));

    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("sv-audio-export-bench", ".wav");
    SingingSource source { take.audio.get(), nullptr, take.sampleRate, render.get(), 1.5 };
    run("mono", source, file, runs);

    std::vector<float> side(take.audio->size());
    for (size_t k = 441; k < side.size(); ++k)
        side[k] = 0.2f * (*take.audio)[k - 441];
    source.side = &side;
    run("stereo", source, file, runs);
    file.deleteFile();
    return 0;
}
