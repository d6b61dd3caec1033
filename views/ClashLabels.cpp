/*
 * Labels a take's notes that sound against a lead note at one of three dissonant intervals:
 * clashLabels tests them in the order of `others`, and the first hit wins.
 */
#include "views/ClashLabels.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* intervalName(long semitones)
{
    switch (semitones)
    {
    case 1: return "a minor second";
    case 6: return "a tritone";
    case 11: return "a major seventh";
    default: return nullptr;
    }
}
} // namespace

std::vector<juce::String> clashLabels(const AnalysisResult& take, const std::function<double(int)>& shownPitch,
                                      const std::vector<OtherTrackNote>& others)
{
    std::vector<juce::String> labels(take.notes.size());
    if (others.empty())
        return labels;
    for (size_t i = 0; i < take.notes.size(); ++i)
    {
        const auto& n = take.notes[i];
        const double start = n.start + take.offset, end = start + n.length;
        const double q = shownPitch(static_cast<int>(i));
        for (const auto& o : others)
        {
            if (!o.lead)
                continue;
            // Negative when the two notes lie apart, so the 0.25 s test drops those too.
            const double overlap = std::min(o.end, end) - std::max(o.start, start);
            if (overlap < 0.25 || overlap < 0.5 * std::min(o.end - o.start, end - start))
                continue;
            // The absolute value drops the direction and % 12 the octaves: 60.4 against 73.0
            // rounds to 60 and 73, 13 apart, which leaves 1, a minor second.
            const auto name = intervalName(std::labs(std::lround(q) - std::lround(o.pitch)) % 12);
            if (name == nullptr)
                continue;
            labels[i] = juce::String(name) + " against " + (o.name.isEmpty() ? juce::String("another track") : o.name);
            break;
        }
    }
    return labels;
}
