#include "project/CaptureChunks.h"

#include <algorithm>
#include <new>

CaptureChunks::CaptureChunks()
{
    for (auto& channel : published)
        for (auto& p : channel)
            p.store(nullptr, std::memory_order_relaxed);
}

CaptureChunks::~CaptureChunks() = default;

void CaptureChunks::make(int slot, bool side)
{
    if (slot < 0 || slot >= kSlots)
        return;
    const std::lock_guard<std::mutex> lock(chunkMutex);
    if (owned[0][slot] != nullptr)
        return;
    const int64_t length = chunkLength.load(std::memory_order_relaxed);
    if (length <= 0)
        return;
    // A byte size no machine gives (a terabyte and more, an overflowed one
    // included) is refused here with the std::bad_alloc exhausted memory
    // gives: clang's new[] hands an overflowed size on to the allocator, and
    // a sanitizer's allocator ends the process on it instead of throwing.
    // Value-initialisation zero-fills before anything is published.
    if (static_cast<uint64_t>(length) > (uint64_t { 1 } << 40) / sizeof(float))
        throw std::bad_alloc();
    auto mid = std::unique_ptr<float[]>(new float[static_cast<size_t>(length)]());
    std::unique_ptr<float[]> second;
    if (side)
        second.reset(new float[static_cast<size_t>(length)]());

    owned[0][slot] = std::move(mid);
    published[0][slot].store(owned[0][slot].get(), std::memory_order_release);
    if (side)
    {
        published[1][slot].store(nullptr, std::memory_order_release);
        owned[1][slot] = std::move(second);
        published[1][slot].store(owned[1][slot].get(), std::memory_order_release);
    }
}

void CaptureChunks::releaseAll()
{
    const std::lock_guard<std::mutex> lock(chunkMutex);
    for (int c = 0; c < kChannels; ++c)
        for (int slot = 0; slot < kSlots; ++slot)
        {
            published[c][slot].store(nullptr, std::memory_order_release);
            owned[c][slot].reset();
        }
}

bool CaptureChunks::holds(int64_t s) const noexcept
{
    const int64_t length = chunkLength.load(std::memory_order_relaxed);
    if (s < 0 || length <= 0 || s >= kSlots * length)
        return false;
    return chunk(0, static_cast<int>(s / length)) != nullptr;
}

float CaptureChunks::sampleAt(int channel, int64_t s) const noexcept
{
    const int64_t length = chunkLength.load(std::memory_order_relaxed);
    if (channel < 0 || channel >= kChannels || s < 0 || length <= 0 || s >= kSlots * length)
        return 0.0f;
    const float* c = chunk(channel, static_cast<int>(s / length));
    return c == nullptr ? 0.0f : c[s % length];
}

std::vector<float> CaptureChunks::read(int channel, int64_t first, int64_t count) const
{
    std::vector<float> out(static_cast<size_t>(std::max<int64_t>(count, 0)), 0.0f);
    const int64_t length = chunkLength.load(std::memory_order_relaxed);
    if (length <= 0 || channel < 0 || channel >= kChannels)
        return out;
    // Chunk by chunk: one pointer load per slot rather than per sample.
    const int64_t end = first + static_cast<int64_t>(out.size());
    int64_t s = std::max<int64_t>(first, 0);
    while (s < end && s < kSlots * length)
    {
        const int slot = static_cast<int>(s / length);
        const int64_t runEnd = std::min(end, (static_cast<int64_t>(slot) + 1) * length);
        if (const float* c = chunk(channel, slot))
            std::copy(c + (s - static_cast<int64_t>(slot) * length), c + (runEnd - static_cast<int64_t>(slot) * length),
                      out.begin() + (s - first));
        s = runEnd;
    }
    return out;
}
