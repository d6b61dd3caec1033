#include "voicelib/retune/SegmentBuffers.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace voice::retune
{
namespace
{

// Below this the heap keeps freed blocks on its own lists (glibc's smallest
// mmap threshold), so a buffer that small gains nothing from the store.
constexpr size_t kSmallestKeptBytes = size_t { 128 } << 10;

struct Store
{
    std::mutex mutex;
    std::vector<std::vector<double>> buffers;
    size_t bytes = 0;
    int passes = 0;
    int warmers = 0;
};

Store& store()
{
    static Store s;
    return s;
}

size_t bytesOf(const std::vector<double>& v)
{
    return v.capacity() * sizeof(double);
}

/** Asks for a new buffer's memory in huge pages, before any of it is touched:
    every page fault costs about the same whatever the page's size (on a
    virtual machine most of a fault is the trip to the hypervisor), and a
    segment's buffers are tens of megabytes filled at once. Only whole 2 MB
    pages inside the buffer are marked; where the system gives no huge pages
    the request changes nothing. */
void preferHugePages(std::vector<double>& buffer)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t { 2 } << 20;
    const auto begin = reinterpret_cast<uintptr_t>(buffer.data());
    const uintptr_t end = begin + bytesOf(buffer);
    const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t last = end & ~(kHuge - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)buffer;
#endif
}

// A buffer this large is asked for in huge pages (it holds at least one).
constexpr size_t kHugePageBytes = size_t { 4 } << 20;

} // namespace

std::vector<double> takeSegmentBuffer(size_t count, double fill)
{
    std::vector<double> out;
    if (count * sizeof(double) >= kSmallestKeptBytes)
    {
        auto& s = store();
        const std::lock_guard<std::mutex> lock(s.mutex);
        size_t best = s.buffers.size();
        for (size_t i = 0; i < s.buffers.size(); ++i)
            if (s.buffers[i].capacity() >= count
                && (best == s.buffers.size() || s.buffers[i].capacity() < s.buffers[best].capacity()))
                best = i;
        if (best < s.buffers.size())
        {
            out = std::move(s.buffers[best]);
            s.buffers.erase(s.buffers.begin() + static_cast<std::ptrdiff_t>(best));
            s.bytes -= bytesOf(out);
        }
    }
    if (out.capacity() < count && count * sizeof(double) >= kHugePageBytes)
    {
        out.reserve(count);
        preferHugePages(out);
    }
    out.assign(count, fill);
    return out;
}

void giveBackSegmentBuffer(std::vector<double>&& buffer)
{
    std::vector<double> gift = std::move(buffer);
    if (bytesOf(gift) < kSmallestKeptBytes)
        return;
    auto& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (s.passes == 0 || s.bytes + bytesOf(gift) > kKeptSegmentBytes)
        return; // freed as `gift` leaves, after the lock
    s.bytes += bytesOf(gift);
    s.buffers.push_back(std::move(gift));
}

void releaseSegmentBuffers()
{
    std::vector<std::vector<double>> freed;
    {
        auto& s = store();
        const std::lock_guard<std::mutex> lock(s.mutex);
        freed.swap(s.buffers);
        s.bytes = 0;
    }
}

SegmentBufferPass::SegmentBufferPass()
{
    auto& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    ++s.passes;
}

SegmentBufferPass::~SegmentBufferPass()
{
    std::vector<std::vector<double>> freed;
    {
        auto& s = store();
        const std::lock_guard<std::mutex> lock(s.mutex);
        if (--s.passes == 0)
        {
            freed.swap(s.buffers);
            s.bytes = 0;
            if (s.warmers > 0)
            {
                // The smallest ones: the next pass starts with a short
                // segment, and more of them fit the budget.
                std::sort(freed.begin(), freed.end(),
                          [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
                for (auto& buffer : freed)
                {
                    if (s.bytes + bytesOf(buffer) > kWarmSegmentBytes)
                        break;
                    s.bytes += bytesOf(buffer);
                    s.buffers.push_back(std::move(buffer));
                }
            }
        }
    }
}

SegmentBufferWarmth::SegmentBufferWarmth()
{
    auto& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    ++s.warmers;
}

SegmentBufferWarmth::~SegmentBufferWarmth()
{
    std::vector<std::vector<double>> freed;
    {
        auto& s = store();
        const std::lock_guard<std::mutex> lock(s.mutex);
        if (--s.warmers == 0 && s.passes == 0)
        {
            freed.swap(s.buffers);
            s.bytes = 0;
        }
    }
}

size_t keptSegmentBufferBytes()
{
    auto& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.bytes;
}

} // namespace voice::retune
