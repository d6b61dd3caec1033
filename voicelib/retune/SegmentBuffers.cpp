#include "voicelib/retune/SegmentBuffers.h"

#include <algorithm>
#include <mutex>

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
