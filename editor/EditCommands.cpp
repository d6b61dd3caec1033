#include "editor/EditCommands.h"

#include <algorithm>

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

double tightenEstimate(const AnalysisResult*, const AnalysisResult*)
{
    return 0.0;
}

juce::String matchStatus(const juce::String& leadName, double tighten, double follow)
{
    constexpr double kOff = 0.004;
    return tighten > kOff || follow > kOff ? "to " + leadName : juce::String("off");
}
} // namespace editcommands
