/*
 * Answers questions for the edit panel's components from the arguments alone and keeps nothing
 * between calls. Most answers are small lookups or comparisons. The timing estimate does the real
 * work: it compares each note's present start with its sung start and with the moment the lead's
 * time map gives it.
 */
#include "editor/EditCommands.h"

#include "editing/LeadMatch.h"
#include "editing/NoteOps.h"

#include <algorithm>
#include <cmath>

namespace editcommands
{
std::vector<int> offeredTools(int step, bool hardTune)
{
    if (step != 0)
        return { pointer };
    if (hardTune)
        return { pointer, pen, retuneSpeed };
    return { pointer, pen, vibratoBrush, driftBrush };
}

std::optional<int> guideScrollFor(const std::vector<std::pair<int, int>>& sectionTops, int step)
{
    constexpr int kAboveSection = 4;
    for (const auto& [id, top] : sectionTops)
        if (id == step)
            return std::max(top - kAboveSection, 0);
    return std::nullopt;
}

double tightenEstimate(const AnalysisResult* track, const AnalysisResult* lead)
{
    if (track == nullptr || lead == nullptr)
        return 0.0;
    const auto map = leadmatch::matchTimeMap(*track, *lead);
    if (map.empty())
        return 0.0;
    // How far each note already sits from where it was sung towards the
    // lead's moment; notes the map hardly moves say nothing.
    std::vector<double> shares;
    for (const auto& entry : noteops::noteEntries(*track, nullptr, {}, {}))
    {
        const double s = entry.sungStart;
        // The map is indexed by frames of kFrame, so a start between two entries is interpolated,
        // and one at or past the last entry takes that entry.
        const double f = std::max(s / leadmatch::kFrame, 0.0);
        const auto k = static_cast<size_t>(f);
        const double at =
            k + 1 < map.size() ? map[k] + (f - static_cast<double>(k)) * (map[k + 1] - map[k]) : map.back();
        // With d = 0.10 and a note already 0.05 later, the share is 0.5; a note moved the other
        // way clamps to 0.
        const double d = at - track->offset - s;
        if (std::abs(d) >= 0.02)
            shares.push_back(std::clamp((entry.note.start - s) / d, 0.0, 1.0));
    }
    if (shares.empty())
        return 0.0;
    // For an even count this is the upper middle value: of 4 shares, the third smallest.
    const auto middle = shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2);
    std::nth_element(shares.begin(), middle, shares.end());
    return *middle;
}

juce::String matchStatus(const juce::String& leadName, double tighten, double follow)
{
    constexpr double kOff = 0.004;
    return tighten > kOff || follow > kOff ? "to " + leadName : juce::String("off");
}
} // namespace editcommands
