#pragma once

// The block-size table for stateful audio-thread passes: the same input fed
// as one whole block, sample by sample, and in irregular split blocks, so
// that a fault at a block edge shows as a difference between the rows.

#include <algorithm>
#include <vector>

namespace blocktable
{

struct Pattern
{
    const char* name;
    std::vector<int> sizes; // cycled; 0 = everything left in one block
};

inline const std::vector<Pattern>& patterns()
{
    static const std::vector<Pattern> table = {
        { "whole", { 0 } },
        { "per sample", { 1 } },
        { "split", { 13, 512, 1, 700, 64, 257, 3, 2048, 31 } },
    };
    return table;
}

/** Calls fn (offset, n) for consecutive blocks covering [0, total). */
template <typename Fn>
void forEachBlock(int total, const Pattern& pattern, Fn&& fn)
{
    size_t k = 0;
    for (int offset = 0; offset < total;)
    {
        int n = pattern.sizes[k++ % pattern.sizes.size()];
        n = n == 0 ? total - offset : std::min(n, total - offset);
        fn(offset, n);
        offset += n;
    }
}

/** The largest block the pattern gives over `total` samples. */
inline int largestBlock(const Pattern& pattern, int total)
{
    int largest = 0;
    for (int n : pattern.sizes)
        largest = std::max(largest, n == 0 ? total : std::min(n, total));
    return std::max(largest, 1);
}

} // namespace blocktable
