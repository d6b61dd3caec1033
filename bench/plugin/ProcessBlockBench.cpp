// The processor's audio path, block by block, as a host's audio thread calls
// it: 512-sample stereo blocks at 48 kHz over a minute of synthetic singing
// (the generator's truth as the transcription), the DAW playing, capture on
// (its chunks made ahead, as the timer makes them), and the lead voice's
// render of every note corrected onto its key (+30 cents off and pulled fully
// back) playing over the input, then with two harmony voices (a third above
// and a fourth below, panned) playing beside it. The renders are finished
// before timing starts.
//
// Reported per configuration: the time per block (mean, 99th percentile,
// largest) and its share of the block's duration (10.67 ms; the target is
// under 2 %), and the allocations and frees the processing thread made inside
// processBlock, counted by a replaced allocator (the target is 0). Prints the
// machine's processor count and the build type with the figures.
//
// Run: plugin_bench [passes over the take, default 5]
#include "base/Folders.h"
#include "plugin/SorvaneVorizProcessor.h"

#include "tests/render/RenderFixture.h"
#include "tests/support/alloc/AllocationCounter.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace
{
using SteadyClock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setTimeInSamples(timelineSample);
        info.setTimeInSeconds(static_cast<double>(timelineSample) / kRate);
        return info;
    }
    int64_t timelineSample = 0;
};

struct Figures
{
    double meanUs = 0.0, p99Us = 0.0, maxUs = 0.0;
    uint64_t allocations = 0, frees = 0;
    size_t blocks = 0;
};

/** Plays the take through the processor `passes` times, timing each block. */
Figures play(SorvaneVorizProcessor& p, PlayingHead& head, const std::vector<float>& take, int passes)
{
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(passes) * (take.size() / kBlock + 1));
    Figures f;
    for (int pass = 0; pass < passes; ++pass)
        for (size_t start = 0; start + kBlock <= take.size(); start += kBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, take.data() + start, kBlock);
            head.timelineSample = static_cast<int64_t>(start);

            allocationCounter::begin();
            const auto before = SteadyClock::now();
            p.processBlock(buffer, midi);
            const auto after = SteadyClock::now();
            const auto counts = allocationCounter::end();

            f.allocations += counts.allocations;
            f.frees += counts.frees;
            times.push_back(std::chrono::duration<double, std::micro>(after - before).count());
        }
    f.blocks = times.size();
    double sum = 0.0;
    for (double t : times)
        sum += t;
    f.meanUs = sum / static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    f.p99Us = times[times.size() * 99 / 100];
    f.maxUs = times.back();
    return f;
}

void report(const char* name, const Figures& f)
{
    const double budgetUs = kBlock / kRate * 1e6;
    std::printf("%-34s %6zu blocks  mean %7.2f us (%5.3f %%)  p99 %7.2f us (%5.3f %%)  max %8.2f us  "
                "allocations %llu  frees %llu\n",
                name, f.blocks, f.meanUs, 100.0 * f.meanUs / budgetUs, f.p99Us, 100.0 * f.p99Us / budgetUs, f.maxUs,
                static_cast<unsigned long long>(f.allocations), static_cast<unsigned long long>(f.frees));
}
} // namespace

int main(int argc, char** argv)
{
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    // The settings store and the log follow HOME: keep them out of the user's.
    const auto home = std::filesystem::temp_directory_path() / ("sv-bench-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    useHomeFolder(juce::File(home.string()));

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        svtest::SynthConfig config;
        config.sampleRate = kRate;
        const auto take = rendertest::makeTake(config, rendertest::melody(40), 7);
        const auto& samples = *take.audio;

        SorvaneVorizProcessor p;
        PlayingHead head;
        p.setPlayHead(&head);
        p.prepareToPlay(kRate, kBlock);
        const auto slots = static_cast<int>(samples.size() / p.chunks.chunkLength.load()) + 1;
        for (int slot = 0; slot <= slots; ++slot)
            p.ensureLiveChunk(slot);

        // Capture alone first (no render yet).
        const auto captureOnly = play(p, head, samples, passes);

        // The lead render of every note corrected, finished before timing.
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        auto watcher = std::make_shared<Retuner::Watcher>();
        watcher->published = [&](const std::shared_ptr<const Retuned>& s, bool final) {
            if (!final || s->edits.empty())
                return;
            const std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            done.notify_all();
        };
        p.retuner.setWatcher(watcher);
        p.retuner.setTake(take.result, take.audio, {}, kRate);
        p.snapshots.setAdopted(take.result); // as the adoption of a transcription leaves it
        std::map<int, NoteEdit> edits;
        for (size_t i = 0; i < take.result->notes.size(); ++i)
        {
            NoteEdit e;
            e.cents = 30.0;
            e.correction = 1.0;
            e.scale = 0;
            edits[static_cast<int>(i)] = e;
        }
        p.retuner.setEdits(edits);
        {
            std::unique_lock<std::mutex> lock(mutex);
            done.wait(lock, [&] { return finished; });
        }
        p.retuner.setWatcher(nullptr);
        p.followTake();
        const auto render = p.snapshots.playing();
        if (render == nullptr || render->pieces.empty())
        {
            std::fprintf(stderr, "plugin_bench: the render did not arrive\n");
            return 1;
        }

        const auto withRender = play(p, head, samples, passes);

        // Two harmony voices, rendered by the take upkeep as the timer runs it.
        {
            const std::lock_guard<std::mutex> lock(p.stateMutex);
            p.voices.resize(2);
            p.voices[0].interval = 2;
            p.voices[0].pan = -0.5;
            p.voices[1].interval = -3;
            p.voices[1].pan = 0.5;
        }
        ++p.voicesVersion;
        p.scale = 0;           // C major: the voices' intervals count its steps
        p.hostPlaying = false; // the DAW stands while they render
        const auto voicesReady = [&p] {
            const auto mix = p.snapshots.harmonyMix;
            if (!p.harmoniesRendered() || mix == nullptr || mix->voices.size() != 2)
                return false;
            for (const auto& v : mix->voices)
                if (v.render == nullptr || v.render->pieces.empty())
                    return false;
            return true;
        };
        for (int wait = 0; wait < 2400 && !voicesReady(); ++wait)
        {
            p.followTake();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (wait % 200 == 199)
                std::fprintf(stderr, "waiting for the harmony renders: %d voices, settled %d, mix %zu\n",
                             p.harmonies.harmonyCount.load(), p.harmoniesRendered() ? 1 : 0,
                             p.snapshots.harmonyMix != nullptr ? p.snapshots.harmonyMix->voices.size() : 0);
        }
        if (!voicesReady())
        {
            std::fprintf(stderr, "plugin_bench: the harmony renders did not arrive\n");
            return 1;
        }
        const auto withHarmonies = play(p, head, samples, passes);

        std::printf("processBlock, 512-sample stereo blocks at 48 kHz, %.1f s take, %d passes; render: %zu pieces\n",
                    static_cast<double>(samples.size()) / kRate, passes, render->pieces.size());
        std::printf("machine: %u logical processors; build: %s; allocation counting: %s\n",
                    std::thread::hardware_concurrency(), SV_BUILD_TYPE,
                    allocationCounter::available() ? "on" : "unavailable (sanitizer build)");
        report("capture", captureOnly);
        report("capture + lead render playing", withRender);
        report("+ two harmony voices playing", withHarmonies);
        p.setPlayHead(nullptr);
    }
    std::filesystem::remove_all(home);
    return 0;
}
