#include "editing/HarmonyVoice.h"

#include "model/AnalysisResult.h"

#include <algorithm>
#include <cmath>

bool HarmonyVoice::intervalForNote(const AnalysisResult& result, size_t note, int& intervalOut) const
{
    const auto& notes = result.notes;
    if (note >= notes.size())
        return false;
    const bool sungArrays = result.sungStarts.size() == notes.size() && result.sungEnds.size() == notes.size();
    const double start = sungArrays ? result.sungStarts[note] : notes[note].start;
    const double end = sungArrays ? result.sungEnds[note] : notes[note].start + notes[note].length;

    // A start that is not a finite number has no key: it matches no stored key.
    const bool keyed = std::isfinite(start) && std::abs(start) < 9e12;
    const int64_t key = keyed ? static_cast<int64_t>(std::round(start * 1000.0)) : 0;

    // Stored keys match within 2 ms; on several, the smallest wins.
    if (keyed)
    {
        const auto out = takenOut.lower_bound(key - 2);
        if (out != takenOut.end() && *out <= key + 2)
            return false;
    }
    if (!spans.empty())
    {
        const double middle = (start + end) / 2.0;
        const bool inside = std::any_of(spans.begin(), spans.end(),
                                        [&](const auto& span) { return middle >= span.first && middle < span.second; });
        if (!inside)
            return false;
    }
    intervalOut = interval;
    if (keyed)
    {
        const auto own = noteIntervals.lower_bound(key - 2);
        if (own != noteIntervals.end() && own->first <= key + 2)
            intervalOut = own->second;
    }
    return true;
}

std::string harmonyIntervalName(int interval)
{
    switch (interval)
    {
    case -7: return "Octave below";
    case -5: return "6th below";
    case -4: return "5th below";
    case -3: return "4th below";
    case -2: return "3rd below";
    case -1: return "2nd below";
    case 0: return "Double";
    case 1: return "2nd above";
    case 2: return "3rd above";
    case 3: return "4th above";
    case 4: return "5th above";
    case 5: return "6th above";
    case 7: return "Octave above";
    default: return interval > 0 ? "Above" : "Below";
    }
}
