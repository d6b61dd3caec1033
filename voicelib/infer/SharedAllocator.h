// One process-wide memory allocator for the phone recogniser's sessions.
//
// The phone model's buffers are large and change size with every window, so
// its sessions take memory from an allocator of ours instead of growing an
// arena of their own: small blocks come from 64-byte-aligned heap memory,
// blocks from 1 MiB up are mapped straight from the system and returned to it
// when freed. Each block carries a 64-byte header: a tag saying where it came
// from, then its total size.
#pragma once

#include "platform/onnxruntime/OrtApi.h"

#include <cstddef>
#include <cstdint>

namespace Ort
{
class Env;
class SessionOptions;
} // namespace Ort

namespace voice
{

constexpr size_t kSharedAllocatorHeader = 64;       ///< bytes before every block we hand out
constexpr size_t kSharedAllocatorMapFrom = 1 << 20; ///< totals from here on are mapped
constexpr uint64_t kSharedAllocatorHeapTag = 0x4D4C4C43;
constexpr uint64_t kSharedAllocatorMapTag = 0x4D415050;

/** The allocator record (lives for the rest of the process). [[ any_thread ]] */
OrtAllocator* sharedAllocator();

/** Registers sharedAllocator() in `env` once per process and tells `options`
    to take memory from the environment's allocators. Throws Ort::Exception. */
void useSharedAllocator(Ort::Env& env, Ort::SessionOptions& options);

} // namespace voice
