// Benchmarks of the threaded render, on a three-minute synthetic take (the
// generator's truth as the transcription, 44.1 kHz):
//
// - whole take: every note corrected (+30 cents off its key and pulled fully
//   back onto it), from the request to the final snapshot, on all cores;
//   reported as the real-time factor, with the largest gap between two
//   snapshots of the render (one goes out once more than 80 ms passed since
//   the last, so the gaps are a little over 80 ms). A
//   fresh Retuner each run, so nothing is reused.
// - edit to sound: with the take rendered and the play position on a note,
//   that note's edit changes; the time until a published snapshot holds a
//   new piece under the note (its early piece, or the segment's own piece
//   where it gets none), and the time until the render is final. The owner
//   needs the first to feel the edit at once. Measured side by side with
//   early pieces off (the reference) and on, edit by edit, with the ratio.
//
// Prints the processor count, the pool's size and the build type with the
// figures. Run: render_bench [runs of the whole take, default 3]
#include "base/Folders.h"
#include "render/Retuner.h"

#include "bench/render/BenchTake.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace
{
using Clock = std::chrono::steady_clock;

using benchtake::correctAll;
using benchtake::Take;
using benchtake::threeMinuteTake;

/** Every published snapshot with the time the render thread published it. */
struct Watch
{
    struct Entry
    {
        std::shared_ptr<const Retuned> snapshot;
        bool final;
        Clock::time_point at;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;
    Clock::time_point lastTaken {};
    bool traitsDone = false;

    std::shared_ptr<const Retuner::Watcher> watcher()
    {
        auto w = std::make_shared<Retuner::Watcher>();
        w->published = [this](const std::shared_ptr<const Retuned>& s, bool final) {
            const auto now = Clock::now();
            {
                const std::lock_guard<std::mutex> lock(mutex);
                entries.push_back({ s, final, now });
            }
            changed.notify_all();
        };
        w->traitsEnded = [this] {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                traitsDone = true;
            }
            changed.notify_all();
        };
        w->taken = [this](int64_t, int64_t, double) {
            const auto now = Clock::now();
            const std::lock_guard<std::mutex> lock(mutex);
            lastTaken = now;
        };
        return w;
    }

    /** The time of the first snapshot from entry `from` on that passes `test`. */
    Clock::time_point waitFor(size_t from, const std::function<bool(const Retuned&, bool)>& test)
    {
        std::unique_lock<std::mutex> lock(mutex);
        Clock::time_point at {};
        changed.wait(lock, [&] {
            for (size_t i = from; i < entries.size(); ++i)
                if (entries[i].snapshot != nullptr && test(*entries[i].snapshot, entries[i].final))
                {
                    at = entries[i].at;
                    return true;
                }
            return false;
        });
        return at;
    }

    size_t size()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }

    /** Lets go of the snapshots published so far (their times stay), as a
        host keeps only the newest: pieces held by every old snapshot would
        make each new piece fault in new pages. */
    void forget()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (auto& e : entries)
            e.snapshot = nullptr;
    }
};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}
} // namespace

int main(int argc, char** argv)
{
    // render_bench [runs]: runs of the whole take (0 = only the edit latency).
    const int runs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 3;

    // The settings store lives in a throw-away home folder.
    std::string home = (std::filesystem::temp_directory_path() / "sv-bench-home-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr)
        return 1;
    useHomeFolder(juce::File(home));
    const juce::ScopedJuceInitialiser_GUI juce;

    const Take take = threeMinuteTake();
    const size_t notes = take.result->notes.size();
#ifdef NDEBUG
    const char* const build = "optimised";
#else
    const char* const build = "debug";
#endif
    std::printf("take: 180 s at 44.1 kHz, %zu notes; processors %d, pool threads %d, render workers %d; build %s\n",
                notes, Retuner::processorCount(), Retuner::poolThreads(Retuner::processorCount()),
                Retuner::workersFor(Retuner::processorCount(), true), build);

    // Whole take, every note corrected, all cores.
    std::vector<double> wholeMs;
    for (int run = 0; run < runs; ++run)
    {
        Watch watch;
        Retuner retuner;
        retuner.setWatcher(watch.watcher());
        retuner.setTake(take.result, take.audio, {}, take.sampleRate);
        watch.waitFor(0, [](const Retuned& s, bool final) { return final && s.edits.empty(); });

        const auto edits = correctAll(notes, 30.0 + run);
        const size_t from = watch.size();
        const auto start = Clock::now();
        retuner.setEdits(edits);
        wholeMs.push_back(ms(
            watch.waitFor(from, [&edits](const Retuned& s, bool final) { return final && s.edits == edits; }) - start));
        double largestGapMs = 0.0;
        {
            const std::lock_guard<std::mutex> lock(watch.mutex);
            Clock::time_point previous {};
            for (size_t i = from; i < watch.entries.size(); ++i)
            {
                if (watch.entries[i].snapshot->edits != edits)
                    continue;
                if (previous != Clock::time_point {})
                    largestGapMs = std::max(largestGapMs, ms(watch.entries[i].at - previous));
                previous = watch.entries[i].at;
            }
        }
        std::printf("whole take run %d: %.0f ms = %.0fx real time (%zu pieces); largest snapshot gap %.1f ms\n",
                    run + 1, wholeMs.back(), 180000.0 / wholeMs.back(), retuner.rendered()->pieces.size(),
                    largestGapMs);
    }
    std::sort(wholeMs.begin(), wholeMs.end());
    if (!wholeMs.empty())
        std::printf("whole take: best %.0f ms = %.0fx real time\n", wholeMs.front(), 180000.0 / wholeMs.front());

    // Edit to sound: the take rendered with every note corrected, then one
    // note at the play position edited again. Two voices take turns, edit by
    // edit: the reference without early pieces (the segment's own piece is
    // the first new sound) and the one with them, so both meet the same load.
    {
        struct Voice
        {
            Watch watch;
            Retuner retuner;
            std::map<int, NoteEdit> edits;
            std::vector<double> latency, planned, taken, whole;
        };
        Voice voices[2];
        for (int v = 0; v < 2; ++v)
        {
            Voice& voice = voices[v];
            voice.retuner.setEarlyPieces(v == 1);
            voice.retuner.setWatcher(voice.watch.watcher());
            voice.edits = correctAll(notes, 30.0);
            voice.retuner.setTake(take.result, take.audio, {}, take.sampleRate);
            voice.retuner.setEdits(voice.edits);
            const auto& edits = voice.edits;
            voice.watch.waitFor(0, [&edits](const Retuned& s, bool final) { return final && s.edits == edits; });
            // The take's trait measurement (made once per take) is over.
            std::unique_lock<std::mutex> lock(voice.watch.mutex);
            voice.watch.changed.wait(lock, [&voice] { return voice.watch.traitsDone; });
            lock.unlock();
            voice.watch.forget();
        }

        for (int k = 0; k < 12; ++k)
            for (Voice& voice : voices)
            {
                Retuner& retuner = voice.retuner;
                Watch& watch = voice.watch;
                auto& edits = voice.edits;
                const int note = (int)(notes * (k + 1) / 14);
                const auto& n = take.result->notes[(size_t)note];
                retuner.setPlayPosition(n.start + 0.05);
                const auto before = retuner.rendered();
                edits[note].cents = 130.0 + k;
                const auto noteSample = (int64_t)((n.start + n.length / 2) * take.sampleRate);
                // A snapshot of the new edits whose piece under the note is new.
                const auto newPiece = [&edits, before, noteSample](const Retuned& s, bool) {
                    if (s.edits != edits)
                        return false;
                    for (const auto& p : s.pieces)
                        if (p->start <= noteSample && noteSample < p->start + (int64_t)p->samples.size())
                            return std::none_of(before->pieces.begin(), before->pieces.end(),
                                                [&p](const auto& old) { return old == p; });
                    return false;
                };
                const size_t from = watch.size();
                const auto start = Clock::now();
                retuner.setEdits(edits);
                voice.latency.push_back(ms(watch.waitFor(from, newPiece) - start));
                voice.planned.push_back(
                    ms(watch.waitFor(from, [&edits](const Retuned& s, bool) { return s.edits == edits; }) - start));
                // Let the render finish before the next edit.
                voice.whole.push_back(ms(
                    watch.waitFor(from, [&edits](const Retuned& s, bool final) { return final && s.edits == edits; }) -
                    start));
                {
                    const std::lock_guard<std::mutex> lock(watch.mutex);
                    voice.taken.push_back(ms(watch.lastTaken - start));
                }
                watch.forget();
            }

        for (int v = 0; v < 2; ++v)
        {
            Voice& voice = voices[v];
            for (auto* figures : { &voice.latency, &voice.planned, &voice.taken, &voice.whole })
                std::sort(figures->begin(), figures->end());
            const auto median = [](const std::vector<double>& x) { return x[x.size() / 2]; };
            std::printf("edit to sound%s: median %.1f ms, worst %.1f ms over %zu edits (plan to the first snapshot: "
                        "median %.1f ms; last piece taken: median %.1f ms; final: median %.1f ms, worst %.1f ms)\n",
                        v == 0 ? " without early pieces" : " with early pieces", median(voice.latency),
                        voice.latency.back(), voice.latency.size(), median(voice.planned), median(voice.taken),
                        median(voice.whole), voice.whole.back());
        }
        if (voices[0].latency[voices[0].latency.size() / 2] > 0.0)
            std::printf("edit to sound, with early pieces / without: median %.2f, worst %.2f\n",
                        voices[1].latency[voices[1].latency.size() / 2] /
                            voices[0].latency[voices[0].latency.size() / 2],
                        voices[1].latency.back() / voices[0].latency.back());
        const std::lock_guard<std::mutex> lock(voices[1].retuner.scaleCache()->mutex);
        std::printf("scale cache: %llu hits, %llu computed\n", (unsigned long long)voices[1].retuner.scaleCache()->hits,
                    (unsigned long long)voices[1].retuner.scaleCache()->computed);
    }

    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
