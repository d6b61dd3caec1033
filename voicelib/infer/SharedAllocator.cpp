/*
 * Gives ONNX Runtime one allocator record whose callbacks take blocks from the heap or from mmap,
 * by size. The header before each block is the only link between the callbacks: allocate writes
 * the tag and total there, and release reads them back to choose between free and munmap.
 */
#include "voicelib/infer/SharedAllocator.h"

#include "voicelib/infer/Ort.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>

namespace voice
{

namespace
{
void* allocate(OrtAllocator*, size_t size)
{
    // Adding the 64-byte header to a size this close to SIZE_MAX would wrap to a tiny total.
    if (size > SIZE_MAX - kSharedAllocatorHeader)
        return nullptr;
    const size_t total = size + kSharedAllocatorHeader;
    void* base = nullptr;
    uint64_t tag = 0;
    // The header counts towards the limit, so a request of 1048512 bytes (1 MiB less 64) is
    // already mapped.
    if (total < kSharedAllocatorMapFrom)
    {
        if (posix_memalign(&base, 64, total) != 0)
            return nullptr;
        tag = kSharedAllocatorHeapTag;
    }
    else
    {
        base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        tag = kSharedAllocatorMapTag;
    }
    const uint64_t totalBytes = total;
    std::memcpy(base, &tag, sizeof tag);
    std::memcpy(static_cast<char*>(base) + 8, &totalBytes, sizeof totalBytes);
    // Both sources give at least 64-byte alignment, and a 64-byte header preserves it.
    return static_cast<char*>(base) + kSharedAllocatorHeader;
}

void release(OrtAllocator*, void* p)
{
    if (p == nullptr)
        return;
    char* base = static_cast<char*>(p) - kSharedAllocatorHeader;
    uint64_t tag = 0;
    uint64_t total = 0;
    std::memcpy(&tag, base, sizeof tag);
    std::memcpy(&total, base + 8, sizeof total);
    if (tag == kSharedAllocatorMapTag)
        munmap(base, size_t(total));
    else
        std::free(base);
}

const OrtMemoryInfo* describe(const OrtAllocator*)
{
    // Made on first use, released at process exit.
    static const Ort::MemoryInfo info = Ort::MemoryInfo::cpu(OrtDeviceAllocator, OrtMemTypeDefault);
    return info.get();
}
} // namespace

OrtAllocator* sharedAllocator()
{
    static OrtAllocator allocator = {
        Ort::kApiVersion, allocate, release, describe, allocate, nullptr, nullptr, nullptr,
    };
    return &allocator;
}

void useSharedAllocator(Ort::Env& env, Ort::SessionOptions& options)
{
    static std::once_flag registered;
    std::call_once(registered, [&env] { env.registerAllocator(sharedAllocator()); });
    options.addConfigEntry("session.use_env_allocators", "1");
}

} // namespace voice
