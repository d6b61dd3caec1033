// Benchmarks of the threaded render, on a three-minute synthetic take (the
// generator's truth as the transcription, 44.1 kHz):
//
// - whole take: every note corrected (+30 cents off its key and pulled fully
//   back onto it), from the request to the final snapshot, on all cores;
//   reported as the real-time factor. A fresh Retuner each run, so nothing
//   is reused.
// - edit to sound: with the take rendered and the play position on a note,
//   that note's edit changes; the time until a published snapshot holds the
//   note's new piece. The owner needs this to feel the edit at once.
//
// Prints the processor count, the pool's size and the build type with the
// figures. Run: render_bench [runs of the whole take, default 3]
#include "render/Retuner.h"

#include "tests/support/SyntheticTake.h"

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

struct Take
{
    std::shared_ptr<std::vector<float>> audio;
    std::shared_ptr<const AnalysisResult> result;
    double sampleRate = 44100.0;
};

/** 180 s of singing: notes of 0.25..0.9 s over a range of pitches, some with
    vibrato, phrases of eight notes with short gaps and a breath pause after. */
Take threeMinuteTake()
{
    std::vector<svtest::SynthNote> notes;
    double t = 0.4;
    const double pitches[] = { 57.0, 59.0, 60.0, 62.0, 64.0, 62.0, 60.0, 59.0, 55.0, 57.0, 64.0, 65.0 };
    int i = 0;
    while (t < 178.5)
    {
        svtest::SynthNote n;
        n.start = t;
        n.length = 0.25 + 0.65 * ((i * 37) % 11) / 10.0;
        n.midi = pitches[i % 12] + 0.2 * ((i % 5) - 2) / 2.0;
        if (n.length > 0.6)
        {
            n.vibratoRateHz = 5.5;
            n.vibratoCents = 35.0;
            n.vibratoDelaySeconds = 0.2;
        }
        notes.push_back (n);
        t += n.length + ((i % 8 == 7) ? 0.6 : 0.12);
        ++i;
    }
    svtest::SynthConfig config;
    config.lengthSeconds = 180.0;
    const auto synth = svtest::makeSyntheticTake (config, notes);

    Take take;
    take.audio = std::make_shared<std::vector<float>> (synth.samples);
    auto result = std::make_shared<AnalysisResult>();
    result->id = 42;
    result->length = 180.0;
    for (const auto& n : synth.notes)
    {
        voice::Note note;
        note.start = n.start;
        note.length = n.length;
        note.pitch = n.midi;
        note.key = (int) std::lround (n.midi);
        note.velocity = 100;
        result->notes.push_back (note);
    }
    for (double hz : synth.f0)
        result->f0.push_back ((float) hz);
    take.result = std::move (result);
    return take;
}

std::map<int, NoteEdit> correctAll (size_t notes, double cents)
{
    std::map<int, NoteEdit> edits;
    for (size_t i = 0; i < notes; ++i)
    {
        NoteEdit e;
        e.cents = cents;
        e.correction = 1.0;
        edits[(int) i] = e;
    }
    return edits;
}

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
        w->published = [this] (const std::shared_ptr<const Retuned>& s, bool final)
        {
            const auto now = Clock::now();
            {
                const std::lock_guard<std::mutex> lock (mutex);
                entries.push_back ({ s, final, now });
            }
            changed.notify_all();
        };
        w->traitsEnded = [this]
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                traitsDone = true;
            }
            changed.notify_all();
        };
        w->taken = [this] (int64_t, int64_t, double)
        {
            const auto now = Clock::now();
            const std::lock_guard<std::mutex> lock (mutex);
            lastTaken = now;
        };
        return w;
    }

    /** The time of the first snapshot from entry `from` on that passes `test`. */
    Clock::time_point waitFor (size_t from, const std::function<bool (const Retuned&, bool)>& test)
    {
        std::unique_lock<std::mutex> lock (mutex);
        Clock::time_point at {};
        changed.wait (lock, [&]
        {
            for (size_t i = from; i < entries.size(); ++i)
                if (test (*entries[i].snapshot, entries[i].final))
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
        const std::lock_guard<std::mutex> lock (mutex);
        return entries.size();
    }
};

double ms (Clock::duration d)
{
    return std::chrono::duration<double, std::milli> (d).count();
}
} // namespace

int main (int argc, char** argv)
{
    // render_bench [runs]: runs of the whole take (0 = only the edit latency).
    const int runs = argc > 1 ? std::max (0, std::atoi (argv[1])) : 3;

    // The settings store lives in a throw-away home folder.
    std::string home = (std::filesystem::temp_directory_path() / "sv-bench-home-XXXXXX").string();
    if (::mkdtemp (home.data()) == nullptr)
        return 1;
    ::setenv ("HOME", home.c_str(), 1);
    const juce::ScopedJuceInitialiser_GUI juce;

    const Take take = threeMinuteTake();
    const size_t notes = take.result->notes.size();
    std::printf ("take: 180 s at 44.1 kHz, %zu notes; processors %d, pool threads %d, render workers %d; build %s\n",
                 notes, Retuner::processorCount(), Retuner::poolThreads (Retuner::processorCount()),
                 Retuner::workersFor (Retuner::processorCount(), true),
#ifdef NDEBUG
                 "optimised"
#else
                 "debug"
#endif
    );

    // Whole take, every note corrected, all cores.
    std::vector<double> wholeMs;
    for (int run = 0; run < runs; ++run)
    {
        Watch watch;
        Retuner retuner;
        retuner.setWatcher (watch.watcher());
        retuner.setTake (take.result, take.audio, {}, take.sampleRate);
        watch.waitFor (0, [] (const Retuned& s, bool final) { return final && s.edits.empty(); });

        const auto edits = correctAll (notes, 30.0 + run);
        const size_t from = watch.size();
        const auto start = Clock::now();
        retuner.setEdits (edits);
        wholeMs.push_back (ms (watch.waitFor (from, [&edits] (const Retuned& s, bool final)
                                              { return final && s.edits == edits; }) - start));
        std::printf ("whole take run %d: %.0f ms = %.0fx real time (%zu pieces)\n", run + 1, wholeMs.back(),
                     180000.0 / wholeMs.back(), retuner.rendered_.load()->pieces.size());
    }
    std::sort (wholeMs.begin(), wholeMs.end());
    if (! wholeMs.empty())
        std::printf ("whole take: best %.0f ms = %.0fx real time\n", wholeMs.front(), 180000.0 / wholeMs.front());

    // Edit to sound: the take rendered with every note corrected, then one
    // note at the play position edited again.
    {
        Watch watch;
        Retuner retuner;
        retuner.setWatcher (watch.watcher());
        auto edits = correctAll (notes, 30.0);
        retuner.setTake (take.result, take.audio, {}, take.sampleRate);
        retuner.setEdits (edits);
        watch.waitFor (0, [&edits] (const Retuned& s, bool final) { return final && s.edits == edits; });
        {
            // The take's trait measurement (made once per take) is over.
            std::unique_lock<std::mutex> lock (watch.mutex);
            watch.changed.wait (lock, [&watch] { return watch.traitsDone; });
        }

        std::vector<double> latency, planned, taken;
        for (int k = 0; k < 12; ++k)
        {
            const int note = (int) (notes * (k + 1) / 14);
            const auto& n = take.result->notes[(size_t) note];
            retuner.playPosition_ = n.start + 0.05;
            const auto before = retuner.rendered_.load();
            edits[note].cents = 130.0 + k;
            const auto noteSample = (int64_t) ((n.start + n.length / 2) * take.sampleRate);
            // A snapshot of the new edits whose piece under the note is new.
            const auto newPiece = [&edits, before, noteSample] (const Retuned& s, bool)
            {
                if (s.edits != edits)
                    return false;
                for (const auto& p : s.pieces)
                    if (p->start <= noteSample && noteSample < p->start + (int64_t) p->samples.size())
                        return std::none_of (before->pieces.begin(), before->pieces.end(),
                                             [&p] (const auto& old) { return old == p; });
                return false;
            };
            const size_t from = watch.size();
            const auto start = Clock::now();
            retuner.setEdits (edits);
            latency.push_back (ms (watch.waitFor (from, newPiece) - start));
            planned.push_back (ms (watch.waitFor (from, [&edits] (const Retuned& s, bool) { return s.edits == edits; })
                                   - start));
            {
                const std::lock_guard<std::mutex> lock (watch.mutex);
                taken.push_back (ms (watch.lastTaken - start));
            }
            // Let the render finish before the next edit.
            watch.waitFor (from, [&edits] (const Retuned& s, bool final) { return final && s.edits == edits; });
        }
        std::sort (latency.begin(), latency.end());
        std::sort (planned.begin(), planned.end());
        std::sort (taken.begin(), taken.end());
        std::printf ("edit to sound: median %.1f ms, worst %.1f ms over %zu edits (plan to the first snapshot: "
                     "median %.1f ms; piece taken: median %.1f ms)\n", latency[latency.size() / 2], latency.back(),
                     latency.size(), planned[planned.size() / 2], taken[taken.size() / 2]);
        {
            const std::lock_guard<std::mutex> lock (retuner.scaleCache_->mutex);
            std::printf ("scale cache: %llu hits, %llu computed\n", (unsigned long long) retuner.scaleCache_->hits,
                         (unsigned long long) retuner.scaleCache_->computed);
        }
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return 0;
}
