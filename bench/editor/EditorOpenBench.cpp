// Opening the window over a transcribed 3-minute take: the time from asking
// the processor for its window to the window's first whole paint (the
// constructor, its first layout and a paint of every child into an image,
// as the host's first frame would), and the memory the open window holds.
//
// The take is a real sung take of the fixtures folder repeated to 3 minutes,
// opened in a file-mode processor and transcribed with the generated models
// (the build's models folder) before anything is timed. Each run opens a new
// window and closes it. Memory: the heap in use with the window open and
// painted, less the heap before it was opened (glibc's count), and the
// resident size gained by the first open. Prints min / mean / max over the
// runs, wall-clock and this thread's processor time, with the build type.
// For the one-core figure run it as `taskset -c 0 editor_open_bench`.
// Run: editor_open_bench [runs, default 20]
#include "plugin/SorvaneVorizProcessor.h"
#include "base/Folders.h"

#include "bench/editor/SungTakeHome.h"
#include "bench/project/BenchFigures.h"
#include "tests/support/WavFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{
constexpr double takeSeconds = 180.0;

double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double heapMb()
{
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

int fail(const char* what)
{
    std::fprintf(stderr, "editor_open_bench: %s\n", what);
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    const auto home = benchhome::useOwnHome();
    const juce::ScopedJuceInitialiser_GUI juce;
    benchhome::useBuiltModels();
    const auto file = home.getChildFile("three-minutes.wav");
    std::string error;
    const double rate = benchhome::writeSungTake(file, takeSeconds, error);
    if (!(rate > 0.0))
        return fail(error.c_str());

    std::printf("the window over a transcribed 3-minute take, %d runs, %s\n", runs,
                benchproject::machineLine().c_str());

    SorvaneVorizProcessor p;
    if (!benchhome::openTranscribed(p, file, rate, false, error))
        return fail(error.c_str());
    auto* messages = juce::MessageManager::getInstance();
    const auto result = p.analysis.result();
    std::printf("  take: %.1f s, %zu notes\n", result->length, result->notes.size());

    // The first open of the process also makes the typefaces and reads the
    // settings; it is reported on its own, the later opens together.
    benchproject::Figures coldOpen, coldPaint, open, firstPaint;
    double heapHeld = 0.0, residentGained = 0.0;
    for (int run = 0; run < runs; ++run)
    {
        const double heap0 = heapMb(), resident0 = residentMb();
        std::unique_ptr<juce::AudioProcessorEditor> window;
        juce::Image picture;
        auto& toPaint = run == 0 ? coldPaint : firstPaint;
        auto& toOpen = run == 0 ? coldOpen : open;
        toPaint.time([&] {
            toOpen.time([&] { window.reset(p.createEditor()); });
            picture = window->createComponentSnapshot(window->getLocalBounds());
        });
        if (run == 0)
        {
            heapHeld = heapMb() - heap0;
            residentGained = residentMb() - resident0;
        }
        picture = {};
        window.reset();
        messages->runDispatchLoopUntil(1);
    }
    coldOpen.print("first open: constructor and first layout");
    coldPaint.print("first open: to the first whole paint");
    open.print("later opens: constructor and first layout");
    firstPaint.print("later opens: to the first whole paint");
    std::printf("  memory held by the open window: heap %.2f MB (the first open's resident gain %.2f MB)\n", heapHeld,
                residentGained);
    p.releaseResources();
    home.deleteRecursively();
    return 0;
}
