#include "render/Retuner.h"

#include "tests/render/RenderTestTake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace
{
using SteadyClock = std::chrono::steady_clock;

// Long enough for any render here, even under a sanitizer; a test fails on
// it only when an event never comes.
constexpr auto patience = std::chrono::seconds(120);

/** Records what a Retuner's threads report, and lets the test wait for it. */
struct Recorder
{
    struct Snapshot
    {
        std::shared_ptr<const Retuned> snapshot;
        bool final = false;
        SteadyClock::time_point at;
    };
    struct Take
    {
        int64_t first, end;
        double play;
        size_t render; // index of the render (plan) it belongs to
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Snapshot> snapshots;
    std::vector<Take> takes;
    std::vector<std::shared_ptr<const Retuner::Traits>> traits;
    size_t renders = 0; // plans seen (first snapshots of a render)
    int idle = 0;
    int traitsEnded = 0;
    std::function<void(const Retuned&)> onFirstSnapshot; // runs on the render thread

    std::shared_ptr<const Retuner::Watcher> watcher()
    {
        auto w = std::make_shared<Retuner::Watcher>();
        w->published = [this](const std::shared_ptr<const Retuned>& s, bool final) {
            std::function<void(const Retuned&)> hook;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                snapshots.push_back({ s, final, SteadyClock::now() });
                hook = onFirstSnapshot;
            }
            changed.notify_all();
            if (hook)
                hook(*s);
        };
        w->taken = [this](int64_t first, int64_t end, double play) {
            const std::lock_guard<std::mutex> lock(mutex);
            takes.push_back({ first, end, play, renders });
        };
        w->idle = [this] {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ++idle;
            }
            changed.notify_all();
        };
        w->traits = [this](const std::shared_ptr<const Retuner::Traits>& t) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                traits.push_back(t);
            }
            changed.notify_all();
        };
        w->traitsEnded = [this] {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ++traitsEnded;
            }
            changed.notify_all();
        };
        return w;
    }

    template <typename Predicate>
    bool waitUntil(Predicate done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] { return done(); });
    }

    /** Waits for a final snapshot made with `edits`. */
    std::shared_ptr<const Retuned> waitForFinal(const std::map<int, NoteEdit>& edits)
    {
        std::shared_ptr<const Retuned> found;
        waitUntil([&] {
            for (const auto& s : snapshots)
                if (s.final && s.snapshot->edits == edits)
                    found = s.snapshot;
            return found != nullptr;
        });
        return found;
    }
};

std::map<int, NoteEdit> allNotesUp(size_t notes, double cents)
{
    std::map<int, NoteEdit> edits;
    for (size_t i = 0; i < notes; ++i)
    {
        NoteEdit e;
        e.cents = cents;
        edits[(int)i] = e;
    }
    return edits;
}

/** The Retuner and what it reports; the recorder outlives the Retuner. */
struct Harness
{
    Harness()
    {
        retuner = std::make_unique<Retuner>();
        retuner->setWatcher(recorder.watcher());
    }

    void load(const rendertest::Take& take, std::vector<float> side = {})
    {
        retuner->setTake(take.result, take.audio, std::move(side), take.sampleRate);
        ASSERT_NE(recorder.waitForFinal({}), nullptr);
    }

    Recorder recorder;
    std::unique_ptr<Retuner> retuner;
};
} // namespace

TEST(Retuner, RequestsWithoutATake)
{
    struct Case
    {
        const char* name;
        bool result;
        size_t samples;
        double rate;
        double progress; // after the request
    };
    // Without a result or rate the snapshot holds only the edits and the
    // progress stays 0; an empty take renders nothing and completes.
    const Case cases[] = { { "no result", false, 100, 44100.0, 0.0 },
                           { "no rate", true, 100, 0.0, 0.0 },
                           { "empty take", true, 0, 44100.0, 1.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Harness h;
        auto result = c.result ? std::make_shared<const AnalysisResult>() : nullptr;
        h.retuner->setTake(result, std::make_shared<std::vector<float>>(c.samples, 0.0f), {}, c.rate);
        const auto edits = allNotesUp(1, 50.0);
        h.retuner->setEdits(edits);
        const auto snapshot = h.recorder.waitForFinal(edits);
        ASSERT_NE(snapshot, nullptr);
        EXPECT_TRUE(snapshot->pieces.empty());
        EXPECT_TRUE(snapshot->pending.empty());
        ASSERT_TRUE(h.recorder.waitUntil([&] { return !h.retuner->busy(); }) || !h.retuner->busy());
        EXPECT_EQ(h.retuner->progress(), c.progress);
    }
}

// The harness of the render thread: a 24 s take, every note edited, the play
// position moving while the pieces render, and bursts of edits.
TEST(Retuner, RendersNearestFirstAndPublishesOften)
{
    const auto take = rendertest::makeTake(rendertest::noteRun(40, 0.3, 0.4, 0.3), 44100.0, 7);
    Harness h;
    h.load(take);

    const auto edits = allNotesUp(take.result->notes.size(), 100.0);
    h.retuner->setPlayPosition(12.0);
    const auto start = SteadyClock::now();
    h.retuner->setEdits(edits);

    // The owner moves the play position on while the render runs.
    {
        std::unique_lock<std::mutex> lock(h.recorder.mutex);
        double play = 12.0;
        const auto done = [&] {
            for (const auto& s : h.recorder.snapshots)
                if (s.final && s.snapshot->edits == edits)
                    return true;
            return false;
        };
        while (!done() && SteadyClock::now() - start < patience)
        {
            h.recorder.changed.wait_for(lock, std::chrono::milliseconds(5));
            play += 0.05;
            h.retuner->setPlayPosition(play);
        }
        ASSERT_TRUE(done());
    }
    const auto final = h.recorder.waitForFinal(edits);
    ASSERT_NE(final, nullptr);
    EXPECT_EQ(final->pieces.size(), take.result->notes.size()) << "one piece per edited note";
    EXPECT_TRUE(final->pending.empty());
    ASSERT_TRUE(h.recorder.waitUntil([&] { return !h.retuner->busy(); }));

    const std::lock_guard<std::mutex> lock(h.recorder.mutex);
    // Snapshots of this render, from the first (after the plan) to the final.
    std::vector<SteadyClock::time_point> times;
    for (const auto& s : h.recorder.snapshots)
        if (s.snapshot->edits == edits)
            times.push_back(s.at);
    // The 80 ms cadence itself is a wall-clock figure: the render benchmark
    // measures it. Here only its order: the render publishes while it runs.
    ASSERT_GE(times.size(), 3u) << "at least one snapshot between the first and the final";
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));

    // Each piece taken was the most urgent of those still untaken, judged at
    // the play position of that moment.
    std::vector<Recorder::Take> render;
    for (const auto& t : h.recorder.takes)
        if (t.render == h.recorder.takes.back().render)
            render.push_back(t);
    ASSERT_EQ(render.size(), take.result->notes.size());
    for (size_t i = 0; i < render.size(); ++i)
        for (size_t j = i + 1; j < render.size(); ++j)
            ASSERT_LE(frameDistance(render[i].first, render[i].end, render[i].play),
                      frameDistance(render[j].first, render[j].end, render[i].play))
                << "take " << i << " before take " << j;
}

TEST(Retuner, OnlyTheNewestRequestIsRendered)
{
    const auto take = rendertest::makeTake(rendertest::noteRun(20, 0.3, 0.4, 0.3), 44100.0, 3);
    Harness h;
    h.load(take);

    const size_t n = take.result->notes.size();
    const auto first = allNotesUp(n, 100.0);
    std::vector<std::map<int, NoteEdit>> burst { allNotesUp(n, 200.0), allNotesUp(n, 300.0), allNotesUp(n, -100.0) };

    // Hold the render thread right after it planned the first request, while
    // the burst arrives.
    juce::WaitableEvent planned, release(true);
    {
        const std::lock_guard<std::mutex> lock(h.recorder.mutex);
        h.recorder.onFirstSnapshot = [&](const Retuned& s) {
            if (s.edits == first && !s.pending.empty())
            {
                planned.signal();
                release.wait(120000);
            }
        };
    }
    const auto count = h.retuner->editCount();
    h.retuner->setEdits(first);
    ASSERT_TRUE(planned.wait(120000));
    for (const auto& e : burst)
        h.retuner->setEdits(e);
    EXPECT_EQ(h.retuner->editCount(), count + 4);
    release.signal();

    const auto last = h.recorder.waitForFinal(burst.back());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->pieces.size(), n);
    ASSERT_TRUE(h.recorder.waitUntil([&] { return !h.retuner->busy() && h.recorder.idle > 0; }));
    EXPECT_TRUE(h.retuner->rendersCurrentEdits());

    const std::lock_guard<std::mutex> lock(h.recorder.mutex);
    h.recorder.onFirstSnapshot = nullptr;
    for (const auto& s : h.recorder.snapshots)
    {
        EXPECT_FALSE(s.snapshot->edits == burst[0] || s.snapshot->edits == burst[1]) << "a dropped request rendered";
        EXPECT_FALSE(s.final && s.snapshot->edits == first) << "the stopped render never completes";
    }
}

// A render whose pieces failed plays the take as sung there: it is not the
// render of the current edits, although it is final and made from them. The
// next request renders those pieces again.
TEST(Retuner, RendersCurrentEditsOnlyWhenEveryPieceIsThere)
{
    const auto take = rendertest::makeTake(rendertest::noteRun(4, 0.3, 0.4, 0.3), 44100.0, 9);
    Harness h;
    h.load(take);
    const auto edits = allNotesUp(take.result->notes.size(), 80.0);
    const auto completed = [&] {
        for (const auto& s : h.recorder.snapshots)
            if (s.final && s.snapshot->edits == edits && s.snapshot->complete)
                return true;
        return false;
    };

    // Every frame loop fails, so every piece does.
    const voice::retune::ParallelFor bound = h.retuner->executor();
    h.retuner->setExecutor(
        [](size_t, const std::function<void(size_t)>&) { throw std::runtime_error("a frame of the render failed"); });
    h.retuner->setEdits(edits);
    const auto failed = h.recorder.waitForFinal(edits);
    ASSERT_NE(failed, nullptr);
    ASSERT_TRUE(h.recorder.waitUntil([&] { return !h.retuner->busy(); }));
    EXPECT_FALSE(failed->complete);
    EXPECT_FALSE(failed->failed.empty());
    EXPECT_FALSE(h.retuner->rendersCurrentEdits());

    h.retuner->setExecutor(bound);
    h.retuner->setEdits(edits);
    ASSERT_TRUE(h.recorder.waitUntil([&] { return completed() && !h.retuner->busy(); }));
    EXPECT_TRUE(h.retuner->rendersCurrentEdits());
}

// The destructor returns only after the render thread, the render jobs and
// the traits jobs are gone (AddressSanitizer and ThreadSanitizer watch the
// jobs' accesses to the Retuner).
TEST(Retuner, DestructionMidRenderWaitsForTheJobs)
{
    const auto take = rendertest::makeTake(rendertest::noteRun(60, 0.3, 0.4, 0.3), 44100.0, 5);
    Recorder recorder;
    auto retuner = std::make_unique<Retuner>();
    retuner->setWatcher(recorder.watcher());
    retuner->setTake(take.result, take.audio, {}, take.sampleRate);
    retuner->setEdits(allNotesUp(take.result->notes.size(), 100.0));

    ASSERT_TRUE(recorder.waitUntil([&] {
        for (const auto& s : recorder.snapshots)
            if (!s.snapshot->edits.empty() && !s.snapshot->pieces.empty())
                return true;
        return false;
    })) << "the render got under way";
    retuner.reset();
    EXPECT_EQ(Retuner::renderJobsRunning(), 0);

    const std::lock_guard<std::mutex> lock(recorder.mutex);
    // The traits job either ended before the destructor returned or was
    // removed from the queue unrun; one still running would report later.
    EXPECT_LE(recorder.traitsEnded, 1);
}

// A pitch line damaged where a 0 was (one byte changed: a denormal of
// 2.6e-43 Hz, whose period is some 1e47 samples) inside a sung note: the
// traits job measuring it must still hear the destructor's stop, so the
// destructor ends. It runs on a thread of its own here, waited for on a
// condition; a destructor that never ends is left behind as the failure.
TEST(Retuner, DestructionStopsTheTraitsOfADamagedPitchLine)
{
    const auto take = rendertest::makeTake(rendertest::noteRun(3), 44100.0, 13);
    auto damaged = std::make_shared<AnalysisResult>(*take.result);
    const auto tiny = std::bit_cast<float>(uint32_t { 0xb7 });
    for (size_t i = 40; i < 60 && i < damaged->f0.size(); ++i)
        damaged->f0[i] = tiny;
    rendertest::Take bad = take;
    bad.result = damaged;

    struct Shared
    {
        Harness h;
        std::mutex mutex;
        std::condition_variable changed;
        bool destroyed = false;
    };
    auto shared = std::make_shared<Shared>();
    shared->h.load(bad);
    std::thread destroying([shared] {
        shared->h.retuner.reset();
        {
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->destroyed = true;
        }
        shared->changed.notify_all();
    });

    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        ended = shared->changed.wait_for(lock, patience, [&] { return shared->destroyed; });
    }
    if (ended)
        destroying.join();
    else
        destroying.detach();
    EXPECT_TRUE(ended) << "~Retuner still waits for the traits job of the damaged pitch line";
}

TEST(Retuner, SilentSideSignalRendersMono)
{
    const auto take = rendertest::makeTake(rendertest::noteRun(3), 44100.0, 9);
    const size_t n = take.audio->size();
    std::vector<float> quiet(n, 0.0f), louder(n), shorter(n - 1, 0.1f);
    for (size_t i = 0; i < n; ++i)
        louder[i] = 0.5f * (*take.audio)[i] * (i % 2 == 0 ? 1.0f : -1.0f);
    // A side that is the mid scaled: its energy against the mid's is the
    // square of the scale in every block. A piece is rendered on two
    // channels only above 0.001 (a side 30 dB under the mid).
    const auto scaled = [&](double energyRatio) {
        std::vector<float> side(n);
        const double k = std::sqrt(energyRatio);
        for (size_t i = 0; i < n; ++i)
            side[i] = static_cast<float>(k * (*take.audio)[i]);
        return side;
    };

    struct Case
    {
        const char* name;
        std::vector<float> side;
        bool stereo;      // the side is kept
        bool twoChannels; // the pieces are rendered on two channels
    };
    const Case cases[] = { { "silent side", quiet, false, false },
                           { "other length", shorter, false, false },
                           { "real side", louder, true, true },
                           { "side at 0.001 of the mid", scaled(0.001 * (1.0 - 2e-4)), true, false },
                           { "side just above 0.001 of the mid", scaled(0.001 * (1.0 + 2e-4)), true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Harness h;
        h.load(take, c.side);
        const auto edits = allNotesUp(take.result->notes.size(), 100.0);
        h.retuner->setEdits(edits);
        const auto snapshot = h.recorder.waitForFinal(edits);
        ASSERT_NE(snapshot, nullptr);
        EXPECT_EQ(snapshot->stereo, c.stereo);
        ASSERT_FALSE(snapshot->pieces.empty());
        EXPECT_EQ(snapshot->pieces[0]->other.empty(), !c.twoChannels);
    }
}

TEST(Retuner, TraitsFollowTheNewestTake)
{
    // A long take whose measurement is still running when a short take
    // replaces it: the short take's curves win, whichever job ends last.
    const auto longTake = rendertest::makeTake(rendertest::noteRun(80), 44100.0, 11);
    const auto shortTake = rendertest::makeTake(rendertest::noteRun(2), 44100.0, 12);
    Harness h;
    h.retuner->setTake(longTake.result, longTake.audio, {}, longTake.sampleRate);
    h.retuner->setTake(shortTake.result, shortTake.audio, {}, shortTake.sampleRate);
    ASSERT_TRUE(h.recorder.waitUntil([&] { return h.recorder.traitsEnded == 2; }));
    {
        const std::lock_guard<std::mutex> lock(h.recorder.mutex);
        ASSERT_EQ(h.recorder.traits.size(), 1u);
        EXPECT_EQ(h.recorder.traits[0]->result, shortTake.result.get());
    }
    const auto traits = h.retuner->traits_.load();
    ASSERT_NE(traits, nullptr);
    const size_t frames = (size_t)((double)shortTake.audio->size() / 441.0) + 1;
    EXPECT_EQ(traits->harmonicity.size(), frames);
    size_t measured = 0;
    for (float v : traits->harmonicity)
        measured += std::isnan(v) ? 0 : 1;
    EXPECT_GT(measured, frames / 3) << "the sung notes are measured";

    // A newer copy of the same analysis takes the curves over unmeasured; a
    // different analysis keeps them tagged with the old one until measured.
    auto copy = std::make_shared<const AnalysisResult>(*shortTake.result);
    h.retuner->setResult(copy, {});
    EXPECT_EQ(h.retuner->traits_.load()->result, copy.get());
    EXPECT_EQ(std::memcmp(h.retuner->traits_.load()->harmonicity.data(), traits->harmonicity.data(),
                          frames * sizeof(float)),
              0)
        << "the same curves";
}

/** Holds the traits jobs of a Harness between measuring and publishing,
    so a test can stage what arrives meanwhile; lets them go when it ends. */
struct TraitsHold
{
    explicit TraitsHold(Harness& h) : harness(h)
    {
        auto w = std::make_shared<Retuner::Watcher>(*h.recorder.watcher());
        w->measured = [this] {
            std::unique_lock<std::mutex> lock(harness.recorder.mutex);
            ++held;
            harness.recorder.changed.notify_all();
            harness.recorder.changed.wait(lock, [this] { return released; });
        };
        h.retuner->setWatcher(std::move(w));
    }
    ~TraitsHold()
    {
        release();
        harness.retuner->setWatcher(harness.recorder.watcher());
    }

    /** Waits until a job measured its curves and is held. */
    bool waitForHeld()
    {
        return harness.recorder.waitUntil([this] { return held > 0; });
    }
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(harness.recorder.mutex);
            released = true;
        }
        harness.recorder.changed.notify_all();
    }

    Harness& harness;
    int held = 0;          // under the recorder's mutex
    bool released = false; // under the recorder's mutex
};

// A take that starts no measurement (no audio, or no take at all) must not
// show the curves of the take before it: neither the ones published before
// it came nor those of a measurement that was running and publishes after.
TEST(Retuner, ATakeThatStartsNoMeasurementHasNoCurvesOfTheTakeBefore)
{
    enum class Old
    {
        published,     // the old take's curves are out when the new take comes
        stillMeasuring // the old take's job publishes after the new take came
    };
    struct Case
    {
        const char* name;
        Old old;
        bool nextHasResult;
    };
    const Case cases[] = {
        { "curves out, next take without audio", Old::published, true },
        { "curves out, no take next", Old::published, false },
        { "measuring, next take without audio", Old::stillMeasuring, true },
        { "measuring, no take next", Old::stillMeasuring, false },
    };
    const auto first = rendertest::makeTake(rendertest::noteRun(2), 44100.0, 21);
    const auto next = rendertest::makeTake(rendertest::noteRun(3), 44100.0, 22);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Harness h;
        std::optional<TraitsHold> hold;
        if (c.old == Old::stillMeasuring)
            hold.emplace(h);
        h.retuner->setTake(first.result, first.audio, {}, first.sampleRate);
        if (c.old == Old::published)
        {
            ASSERT_TRUE(h.recorder.waitUntil([&] { return h.recorder.traitsEnded == 1; }));
            const auto before = h.retuner->traits_.load();
            ASSERT_NE(before, nullptr);
            ASSERT_EQ(before->result, first.result.get());
        }
        else
            ASSERT_TRUE(hold->waitForHeld());

        h.retuner->setTake(c.nextHasResult ? next.result : nullptr, nullptr, {}, next.sampleRate);
        EXPECT_EQ(h.retuner->traits_.load(), nullptr) << "the new take has no curves yet";
        if (hold.has_value())
            hold->release();
        ASSERT_TRUE(h.recorder.waitUntil([&] { return h.recorder.traitsEnded == 1; }));
        EXPECT_EQ(h.retuner->traits_.load(), nullptr) << "no curves of the take before";
        if (c.old == Old::stillMeasuring)
        {
            const std::lock_guard<std::mutex> lock(h.recorder.mutex);
            EXPECT_TRUE(h.recorder.traits.empty()) << "the old measurement published";
        }
    }
}

// A newer copy of the same analysis that arrives while the take is measured
// gets the curves when they are published: the lanes compare the curves'
// result with the copy they show.
TEST(Retuner, ACopyOfTheAnalysisArrivingWhileMeasuringGetsTheCurves)
{
    const auto take = rendertest::makeTake(rendertest::noteRun(2), 44100.0, 31);
    Harness h;
    TraitsHold hold(h);
    h.retuner->setTake(take.result, take.audio, {}, take.sampleRate);
    ASSERT_TRUE(hold.waitForHeld());
    auto copy = std::make_shared<const AnalysisResult>(*take.result);
    h.retuner->setResult(copy, {});
    hold.release();
    ASSERT_TRUE(h.recorder.waitUntil([&] { return h.recorder.traitsEnded == 1; }));
    const auto traits = h.retuner->traits_.load();
    ASSERT_NE(traits, nullptr);
    EXPECT_EQ(traits->result, copy.get()) << "the curves are tagged with the copy shown now";
    const std::lock_guard<std::mutex> lock(h.recorder.mutex);
    ASSERT_EQ(h.recorder.traits.size(), 1u);
    EXPECT_EQ(h.recorder.traits[0], traits);
}

// The lead and two harmony voices render at once on the one pool, the
// harmonies sharing the lead's scale cache; every voice completes even while
// another's jobs hold all the pool's threads.
TEST(Retuner, VoicesShareOnePool)
{
    const auto take = rendertest::makeTake(rendertest::noteRun(20, 0.3, 0.4, 0.3), 44100.0, 21);
    std::vector<std::unique_ptr<Harness>> voices;
    for (int v = 0; v < 3; ++v)
    {
        voices.push_back(std::make_unique<Harness>());
        if (v > 0)
            voices[(size_t)v]->retuner->setScaleCache(voices[0]->retuner->scaleCache());
        voices[(size_t)v]->load(take);
    }
    const size_t n = take.result->notes.size();
    for (size_t v = 0; v < voices.size(); ++v)
        voices[v]->retuner->setEdits(allNotesUp(n, 100.0 * (double)(v + 1)));
    for (size_t v = 0; v < voices.size(); ++v)
    {
        SCOPED_TRACE(v);
        const auto final = voices[v]->recorder.waitForFinal(allNotesUp(n, 100.0 * (double)(v + 1)));
        ASSERT_NE(final, nullptr);
        EXPECT_EQ(final->pieces.size(), n);
    }
}
