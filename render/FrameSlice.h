#pragma once

// A copy of the frames [first, end) of a per-frame curve, both ends clamped to
// the curve (an end before the start gives an empty copy). The planner cuts
// segments out of the take's curves with it, and an early piece its
// neighbourhood out of a segment's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename T>
std::vector<T> sliceFrames(const std::vector<T>& v, int64_t first, int64_t end)
{
    const auto a = static_cast<size_t>(std::clamp<int64_t>(first, 0, static_cast<int64_t>(v.size())));
    const auto b =
        static_cast<size_t>(std::clamp<int64_t>(end, static_cast<int64_t>(a), static_cast<int64_t>(v.size())));
    return std::vector<T>(v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b));
}
