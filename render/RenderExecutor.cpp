#include "render/RenderExecutor.h"

#include "render/RenderRecords.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace
{
// Loops shorter than this hand out one index at a time, so that a few long
// indexes spread over the threads instead of going to one of them in a chunk.
constexpr size_t kSmallLoop = 32;

// How long a loop's caller looks for its helpers' last indexes to end
// before it sleeps: an idle machine's helpers end within that, and a wake
// from sleep costs each of an early piece's loops more than it.
constexpr double kSpinMs = 0.05;

/** A pause in a spin: lets the core's other hardware thread run. */
inline void relaxCpu()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// This thread's last re-prioritisation check, ms.
thread_local double lastPriorityCheckMs = 0.0;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** Urgency of the take-seconds span [s, e) for play position p: ranges
    behind p rank after all those ahead of it or under it. */
double spanDistance(double s, double e, double p)
{
    if (e < p)
        return p - e + 1000000.0;
    return std::max(s - p, 0.0);
}
} // namespace

RenderExecutor::RenderExecutor(std::function<double()> playPosition) : playPosition_(std::move(playPosition)) {}

void RenderExecutor::waitForWork(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(shareMutex_);
    shareWake_.wait_for(lock, timeout);
}

double RenderExecutor::shareDistance(const Share& share) const
{
    if (share.early)
        return -1.0;
    return spanDistance(share.spanStart, share.spanEnd, playPosition_());
}

void RenderExecutor::parallelFor(size_t count, const std::function<void(size_t)>& body)
{
    if (count == 0)
        return;
    auto share = std::make_shared<Share>();
    share->remaining = count;
    share->count = count;
    share->body = &body;
    share->spanStart = RenderSpan::start;
    share->spanEnd = RenderSpan::end;
    share->early = RenderSpan::early;
    {
        const std::lock_guard<std::mutex> lock(shareMutex_);
        shares_.push_back(share);
    }
    shareWake_.notify_all();

    workOnShare(*share);
    // Indexes other threads took may still be running. On an idle machine
    // they end within microseconds, so look for that a little while; then
    // sleep until the last one ends. Never yield: with every core busy, a
    // yield hands the core to another process for its whole slice (3 ms
    // here), and a loop of a few short indexes waited for that on every call.
    for (const double until = nowMs() + kSpinMs; share->remaining.load() != 0 && nowMs() < until;)
        relaxCpu();
    if (share->remaining.load() != 0)
    {
        std::unique_lock<std::mutex> lock(share->doneMutex);
        share->doneWake.wait(lock, [&share] { return share->remaining.load() == 0; });
    }

    {
        const std::lock_guard<std::mutex> lock(shareMutex_);
        shares_.erase(std::find(shares_.begin(), shares_.end(), share));
    }
    if (share->failed.load())
        throw std::runtime_error("a frame of the render failed");
}

void RenderExecutor::workOnShare(Share& share, const std::function<bool()>* leave)
{
    for (;;)
    {
        // Look for nearer work at most every 5 ms. The render thread (which
        // passes `leave`) helps only in short turns between snapshots and
        // picks the most urgent loop anew each turn, so it never goes off
        // into a whole piece from here.
        if (const double now = nowMs(); leave == nullptr && now - lastPriorityCheckMs > 5.0)
        {
            lastPriorityCheckMs = now;
            for (;;)
            {
                const double d = shareDistance(share);
                std::shared_ptr<Share> nearer;
                {
                    const std::lock_guard<std::mutex> lock(shareMutex_);
                    double best = d;
                    for (const auto& other : shares_)
                        if (other.get() != &share && other->next.load() < other->count)
                            if (const double od = shareDistance(*other); od < best)
                            {
                                best = od;
                                nearer = other;
                            }
                }
                if (nearer != nullptr)
                {
                    workOnShare(*nearer);
                    continue;
                }
                if (urgentPiece_ && urgentPiece_(d))
                    continue;
                break;
            }
        }

        if (leave != nullptr && (*leave)())
            return;

        const size_t chunk = share.count < kSmallLoop ? 1 : 4;
        const size_t first = share.next.fetch_add(chunk);
        if (first >= share.count)
            return;
        const size_t end = std::min(first + chunk, share.count);
        for (size_t i = first; i < end; ++i)
        {
            if (share.failed.load())
                continue;
            try
            {
                if (share.body == nullptr || !*share.body)
                    throw std::bad_function_call();
                (*share.body)(i);
            }
            catch (...)
            {
                share.failed = true;
            }
        }
        if (share.remaining.fetch_sub(end - first) == end - first)
        {
            // The last index: wake the loop's caller (under its mutex, so
            // the wake cannot fall between its test and its wait).
            const std::lock_guard<std::mutex> lock(share.doneMutex);
            share.doneWake.notify_all();
        }
    }
}

bool RenderExecutor::helpShare(const std::function<bool()>* leave)
{
    std::shared_ptr<Share> chosen;
    {
        const std::lock_guard<std::mutex> lock(shareMutex_);
        double best = std::numeric_limits<double>::infinity();
        for (const auto& share : shares_)
            if (share->next.load() < share->count)
                if (const double d = shareDistance(*share); chosen == nullptr || d < best)
                {
                    best = d;
                    chosen = share;
                }
    }
    if (chosen == nullptr)
        return false;
    workOnShare(*chosen, leave);
    return true;
}
