// The render pool and the render jobs.
//
// One WorkerPool ("Pool") serves every Retuner of the process; it lives
// from the first Retuner that needs it to the last one holding it. A render
// adds `workers_` jobs; each takes the untaken piece nearest to the play
// position, or joins the most urgent open frame loop of its Retuner, while a
// render slot is free (fewer while the host plays). A job that starts after
// its render ended finds the render's gate closed and returns without
// touching the render, whose state lives on the render thread's stack.
//
// Inside a piece, frame loops go through the Retuner's executor
// (RenderExecutor.h), whose open loops the render jobs join when no piece is
// left to take.

#include "render/Retuner.h"

#include "voicelib/notes/Cores.h"
#include "voicelib/retune/SegmentBuffers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <stdexcept>
#include <thread>

namespace
{
std::mutex poolMutex;
std::weak_ptr<WorkerPool> processPool;
std::atomic<int> jobsInLoop { 0 };

double poolClockMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

// Everything one render shares with its jobs (on the render thread's stack,
// except the gate, which jobs that start late still read).
struct Retuner::Gate
{
    std::mutex mutex;
    bool open = true;             // the render accepts jobs
    int active = 0;               // jobs of this render inside their loop
    std::condition_variable left; // notified when active falls to 0
};

struct Retuner::OpenList
{
    std::mutex mutex; // guards taken
    const std::vector<size_t>* open = nullptr;
    std::vector<uint8_t> taken; // per open entry
    std::shared_ptr<const Watcher> watcher;
    // False while the early pieces render: the jobs only join their loops,
    // so every early piece is out before any piece of the render.
    std::atomic<bool> opened { false };

    /** Marks and returns the untaken entry of least finite distance that is
        below `limit` (the first on a tie), or npos. */
    size_t take(const Retuner& owner, const PieceInputs& inputs, double limit)
    {
        if (!opened.load())
            return npos;
        const double play = owner.playPosition();
        const std::lock_guard<std::mutex> lock(mutex);
        size_t best = npos;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < taken.size(); ++k)
        {
            if (taken[k] != 0)
                continue;
            const auto& range = inputs.ranges[(*open)[k]];
            const double d = frameDistance(range.first, range.second, play);
            if (std::isfinite(d) && d < bestDistance)
            {
                best = k;
                bestDistance = d;
            }
        }
        if (best == npos || !(bestDistance < limit))
            return npos;
        taken[best] = 1;
        if (watcher != nullptr && watcher->taken)
        {
            const auto& range = inputs.ranges[(*open)[best]];
            watcher->taken(range.first, range.second, play);
        }
        return best;
    }

    static constexpr size_t npos = std::numeric_limits<size_t>::max();
};

int Retuner::processorCount()
{
    static const int count = voice::usableCores();
    return count;
}

int Retuner::poolThreads(int processors)
{
    return std::max(processors, 2) - 1;
}

int Retuner::workersFor(int processors, bool allCores)
{
    return allCores ? std::max(processors - 1, 1) : std::max(processors / 2, 1);
}

int Retuner::slotLimit(int workers, bool hostPlaying)
{
    if (!hostPlaying)
        return workers;
    return workers > 3 ? workers / 2 : 1;
}

int Retuner::renderJobsRunning()
{
    return jobsInLoop.load();
}

void Retuner::makePool()
{
    std::call_once(poolOnce_, [this] {
        const std::lock_guard<std::mutex> lock(poolMutex);
        auto pool = processPool.lock();
        if (pool == nullptr)
        {
            pool = std::make_shared<WorkerPool>(poolThreads(processorCount()), juce::Thread::Priority::high);
            processPool = pool;
        }
        pool_ = std::move(pool);
    });
}

Retuner::TraitsJob::TraitsJob(Retuner* ownerToUse) : juce::ThreadPoolJob("Sorvane traits"), owner(ownerToUse) {}

juce::ThreadPoolJob::JobStatus Retuner::TraitsJob::runJob()
{
    if (!body)
        throw std::bad_function_call();
    return body();
}

//==============================================================================
//==============================================================================
void Retuner::renderJob(Gate& gate, OpenList& list, PieceInputs& inputs)
{
    const auto total = (int64_t)list.open->size();
    while (inputs.done.load() < total)
    {
        int c = activeJobs_.load();
        if (c >= slotLimit(workers_, hostPlaying_.load()) || !activeJobs_.compare_exchange_strong(c, c + 1))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        struct Slot
        {
            std::atomic<int>& jobs;
            ~Slot() { --jobs; }
        } slot { activeJobs_ };

        if (executor_.helpShare())
            continue;
        if (const size_t k = list.take(*this, inputs, std::numeric_limits<double>::infinity()); k != OpenList::npos)
        {
            renderPiece(&inputs, (*list.open)[k]);
            continue;
        }
        executor_.waitForWork(std::chrono::milliseconds(3));
    }
    (void)gate;
}

void Retuner::renderOpen(const Retuned& working, PieceInputs& inputs, const std::vector<size_t>& open)
{
    makePool();
    // The pieces of this pass reuse each other's segment buffers; they are
    // freed when the last pass in the process ends.
    const voice::retune::SegmentBufferPass bufferPass;

    auto gate = std::make_shared<Gate>();
    OpenList list;
    list.open = &open;
    list.taken.assign(open.size(), 0);
    list.watcher = watcher();

    juce::WaitableEvent progressEvent;
    inputs.pieceFinished = [&progressEvent] { progressEvent.signal(); };

    executor_.setUrgentPiece([this, &list, &inputs](double d) {
        if (inputs.stop.load())
            return false;
        const size_t k = list.take(*this, inputs, std::min(d, 2.0));
        if (k == OpenList::npos)
            return false;
        renderPiece(&inputs, (*list.open)[k]);
        return true;
    });

    for (int j = 0; j < workers_; ++j)
        pool_->addJob([this, gate, &list, &inputs] {
            {
                const std::lock_guard<std::mutex> lock(gate->mutex);
                if (!gate->open)
                    return;
                ++gate->active;
            }
            ++jobsInLoop;
            try
            {
                renderJob(*gate, list, inputs);
            }
            catch (...)
            {
                // Pieces and shares catch their own failures; whatever else
                // went wrong, the render goes on without this job.
            }
            --jobsInLoop;
            const std::lock_guard<std::mutex> lock(gate->mutex);
            if (--gate->active == 0)
                gate->left.notify_all();
        });

    // The edited notes' neighbourhoods first, the jobs helping with their
    // loops; then the pieces.
    const std::function<bool()> stopAsked = [this] {
        const std::lock_guard<std::mutex> lock(requestMutex_);
        return pending_ != nullptr || threadShouldExit() || exitRequested();
    };
    if (renderEarly(working, inputs, open, stopAsked))
        notifyPublished(false);
    if (stopAsked())
        inputs.stop = true; // no piece of this render is started for nothing
    list.opened = true;
    executor_.wakeAll();

    // Supervision: while pieces arrive, publish whenever more than
    // snapshotMs passed since the last publication; help only when the pool
    // gives this render fewer jobs than it may have.
    constexpr double snapshotMs = 80.0;
    const auto total = (int64_t)open.size();
    const double t0 = poolClockMs();
    double lastSnapshot = t0;
    const auto untilSnapshot = [&lastSnapshot](double capMs) {
        const double left = lastSnapshot + snapshotMs - poolClockMs();
        return (int)std::clamp(std::ceil(std::min(left, capMs)), 1.0, capMs);
    };
    const std::function<bool()> snapshotDue = [&lastSnapshot] { return poolClockMs() - lastSnapshot > snapshotMs; };

    while (inputs.done.load() < total)
    {
        int active = 0;
        {
            const std::lock_guard<std::mutex> lock(gate->mutex);
            active = gate->active;
        }
        if (active >= workers_ || poolClockMs() - t0 <= 300.0)
        {
            progressEvent.wait(untilSnapshot(80.0));
        }
        else
        {
            const bool helped = executor_.helpShare(&snapshotDue);
            bool rendered = false;
            if (!helped && active == 0)
                if (const size_t k = list.take(*this, inputs, std::numeric_limits<double>::infinity());
                    k != OpenList::npos)
                {
                    renderPiece(&inputs, open[k]);
                    rendered = true;
                }
            if (!helped && !rendered)
                progressEvent.wait(untilSnapshot(20.0));
        }

        {
            const std::lock_guard<std::mutex> lock(requestMutex_);
            if (pending_ != nullptr || threadShouldExit())
                inputs.stop = true;
        }
        setProgress(total > 0 ? (double)inputs.done.load() / (double)total : 1.0);

        if (snapshotDue() && inputs.done.load() < total)
        {
            // The cadence counts from the start of each publication, so the
            // time a publication takes does not stretch the gaps.
            lastSnapshot = poolClockMs();
            {
                const std::lock_guard<std::mutex> lock(inputs.snapshotMutex);
                publish(working, &inputs, false);
            }
            notifyPublished(false);
        }
    }

    // Close the render: no job may touch it once this returns.
    executor_.wakeAll();
    {
        const std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = false;
    }
    {
        // Asleep, not yielding: with every core busy a yield gives the core
        // away for a whole slice, and the final snapshot waited on that.
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->left.wait(lock, [&gate] { return gate->active == 0; });
    }
    executor_.setUrgentPiece(nullptr);
    inputs.pieceFinished = nullptr;
}
