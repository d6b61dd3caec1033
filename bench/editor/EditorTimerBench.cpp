// The window's 60 Hz timer over a transcribed 3-minute take: the cost of a
// quiet tick (nothing changed: every step compares and returns) and of a
// tick that adopts a new transcription of the take (the edit model takes it
// in and starts the history afresh), with the refresh from the analysis that
// the own track's publishing calls beside it (doubts and words of every
// note), and the spectrum strip's pictures it makes once per take.
//
// The take is a real sung take of the fixtures folder repeated to 3 minutes,
// opened in a file-mode processor and transcribed with the generated models
// (the build's models folder) before anything is timed. A new transcription
// is the same notes under a new id, installed through the door and adopted
// by the track before the tick is timed. Prints min / mean / max, wall-clock
// and this thread's processor time, with the build type.
// Run: editor_timer_bench [runs, default 50]
#include "base/Folders.h"
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"

#include "bench/editor/SungTakeHome.h"
#include "bench/project/BenchFigures.h"
#include "tests/support/WavFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
constexpr double takeSeconds = 180.0;
constexpr int quietTicks = 6000; ///< timed one by one: 100 s of ticks

int fail(const char* what)
{
    std::fprintf(stderr, "editor_timer_bench: %s\n", what);
    return 1;
}

void printMicroseconds(const char* what, const benchproject::Figures& f)
{
    for (const auto* kind : { &f.wall, &f.cpu })
    {
        double sum = 0.0, most = 0.0, least = 1e30;
        for (const double v : *kind)
        {
            sum += v;
            most = std::max(most, v);
            least = std::min(least, v);
        }
        std::printf("  %-44s %-4s min %8.2f  mean %8.2f  max %8.2f us\n", kind == &f.wall ? what : "",
                    kind == &f.wall ? "wall" : "cpu", least * 1e3, sum / static_cast<double>(kind->size()) * 1e3,
                    most * 1e3);
    }
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

    const auto home = benchhome::useOwnHome();
    const juce::ScopedJuceInitialiser_GUI juce;
    benchhome::useBuiltModels();
    const auto file = home.getChildFile("three-minutes.wav");
    std::string error;
    const double rate = benchhome::writeSungTake(file, takeSeconds, error);
    if (!(rate > 0.0))
        return fail(error.c_str());

    std::printf("the window's timer over a transcribed 3-minute take, %s\n", benchproject::machineLine().c_str());

    SorvaneVorizProcessor p;
    if (!benchhome::openTranscribed(p, file, rate, true, error))
        return fail(error.c_str());
    auto* messages = juce::MessageManager::getInstance();
    auto& door = static_cast<TrackDoor&>(p);
    const auto result = p.analysis.result();
    std::printf("  take: %.1f s, %zu notes, spectrum layer %zu columns\n", result->length, result->notes.size(),
                door.leadResult() != nullptr ? door.leadResult()->spectrum->size() / 200 : 0);

    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    auto* window = dynamic_cast<SorvaneVorizEditor*>(editor.get());
    if (window == nullptr)
        return fail("not the product's window");
    for (int i = 0; i < 60; ++i)
        window->timerCallback();

    benchproject::Figures quiet;
    for (int i = 0; i < quietTicks; ++i)
        quiet.time([&] { window->timerCallback(); });
    printMicroseconds("a quiet tick (the app, the take shown)", quiet);

    // In a DAW before the take: the placeholder lines and the feed's
    // diagnosis are worked out on every tick as well.
    {
        SorvaneVorizProcessor daw;
        daw.prepareToPlay(rate, 512);
        std::unique_ptr<juce::AudioProcessorEditor> dawEditor(daw.createEditor());
        auto* dawWindow = dynamic_cast<SorvaneVorizEditor*>(dawEditor.get());
        if (dawWindow == nullptr)
            return fail("not the product's window");
        for (int i = 0; i < 60; ++i)
            dawWindow->timerCallback();
        benchproject::Figures dawQuiet;
        for (int i = 0; i < quietTicks; ++i)
            dawQuiet.time([&] { dawWindow->timerCallback(); });
        printMicroseconds("a quiet tick (a DAW, no take yet)", dawQuiet);
        dawEditor.reset();
        daw.releaseResources();
    }

    benchproject::Figures adopt, refresh;
    // The window's own timer runs while the adoption is pumped through the
    // message loop, and sometimes adopts the result first: only the ticks
    // that find the result new are counted.
    for (int run = 0, tries = 0; run < runs && tries < 20 * runs; ++tries)
    {
        auto next = std::make_shared<AnalysisResult>(*door.leadResult());
        next->id = AnalysisResult::nextId();
        door.setResult(next, nullptr, {});
        while (door.leadResult() != next)
            messages->runDispatchLoopUntil(1);
        if (window->edits().shownResult() == next)
            continue;
        adopt.time([&] { window->timerCallback(); });
        if (window->edits().shownResult() != next)
            return fail("the tick did not adopt the new transcription");
        refresh.time([&] { window->timerSteps().refreshFromAnalysis(); });
        ++run;
    }
    if (adopt.wall.empty())
        return fail("every new transcription was adopted before its tick could be timed");
    printMicroseconds("a tick adopting a new transcription", adopt);
    printMicroseconds("the refresh again (doubts, words)", refresh);

    // A new take's spectrum pictures, which the spectrum strip makes once per
    // take (a new transcription of the same take keeps them).
    benchproject::Figures pictures;
    const auto layer = door.leadResult()->spectrum;
    for (int run = 0; run < std::min(runs, 20); ++run)
        pictures.time([&] { juce::ignoreUnused(spectrumPictures(*layer)); });
    pictures.print("a new take's spectrum pictures");

    editor.reset();
    p.releaseResources();
    home.deleteRecursively();
    return 0;
}
