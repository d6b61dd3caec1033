/*
 * Converts pairing numbers to and from parameter values and picks numbers that other instances do
 * not hold. choose() may draw a new number, while follow() either takes the carried one or keeps
 * the current. draw() runs choose() on the shared generator under its own lock, which callers of
 * processRandom() do not get.
 */
#include "plugin/LinkPairing.h"

#include <algorithm>
#include <cmath>

int LinkPairing::fromParameter(float p) noexcept
{
    const double v = std::round(static_cast<double>(p) * scale);
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(v, -scale, scale));
}

float LinkPairing::toParameter(int n) noexcept
{
    // Single precision is off by far less than half a step here, so fromParameter() gets the same
    // n back.
    return static_cast<float>(n) / static_cast<float>(scale);
}

int LinkPairing::choose(int candidate, const std::vector<int>& others, juce::Random& random)
{
    auto sorted = others;
    std::sort(sorted.begin(), sorted.end());
    const auto held = [&sorted](int n) { return std::binary_search(sorted.begin(), sorted.end(), n); };
    if (candidate >= 1 && !held(candidate))
        return candidate;
    // Fewer live instances than numbers, so a free one exists; random draws
    // find it at once in practice, and a walk from the last draw ends the
    // search for certain.
    int n = 1 + random.nextInt(maxNumber);
    for (int draw = 1; draw < 64 && held(n); ++draw)
        n = 1 + random.nextInt(maxNumber);
    // The remainder wraps the walk: 5 goes to 6, and 99,998 to 1.
    for (int step = 0; step < maxNumber && held(n); ++step)
        n = n % maxNumber + 1;
    return n;
}

int LinkPairing::follow(int current, int carried, const std::vector<int>& others)
{
    if (carried < 1 || std::find(others.begin(), others.end(), carried) != others.end())
        return current;
    return carried;
}

int LinkPairing::draw(const std::vector<int>& others)
{
    static std::mutex drawing;
    const std::lock_guard<std::mutex> held(drawing);
    return choose(0, others, processRandom());
}

juce::Random& LinkPairing::processRandom()
{
    static juce::Random random = [] {
        juce::Random r;
        r.setSeedRandomly();
        return r;
    }();
    return random;
}

std::recursive_mutex& LinkPairing::parameterLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::function<void()> LinkPairing::afterChoiceForTests;
