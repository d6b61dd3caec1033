#include "editor/AnalysisRefresh.h"

#include "views/SpectrumStrip.h"
#include "views/WordsOnNotes.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double shortNoteSec = 0.09;
constexpr double pitchedShare = 0.6;
constexpr double jumpSemitones = 7.0;
constexpr double semitoneSlack = 1e-9; ///< a step of exactly 7 read back from Hz is no jump
} // namespace

std::vector<juce::String> noteDoubts(const std::vector<voice::Note>& notes, const std::vector<double>& pitchHz)
{
    std::vector<juce::String> doubts;
    doubts.reserve(notes.size());
    const auto frames = static_cast<long>(pitchHz.size());
    for (const auto& n : notes)
    {
        juce::StringArray reasons;
        if (n.length < shortNoteSec)
            reasons.add("very short");

        const long a = std::max(0L, std::lround(n.start / doubtFrameSeconds));
        const long b = std::min(std::lround((n.start + n.length) / doubtFrameSeconds), frames);
        long pitched = 0;
        bool jumps = false;
        double previous = 0.0;
        for (long f = a; f < b; ++f)
        {
            const double hz = pitchHz[static_cast<size_t>(f)];
            if (!(hz > 0.0))
                continue;
            const double m = voice::hzToMidi(hz);
            if (pitched > 0 && std::abs(m - previous) > jumpSemitones + semitoneSlack)
                jumps = true;
            previous = m;
            ++pitched;
        }
        if (static_cast<double>(pitched) < pitchedShare * static_cast<double>(std::max(b - a, 1L)))
            reasons.add("little of it has a pitch");
        if (jumps)
            reasons.add("its pitch jumps");
        doubts.push_back(reasons.joinIntoString(", "));
    }
    return doubts;
}

std::vector<MatchedWord> matchWords(const Syllables* syllables, const AnalysisResult* result)
{
    // The words panel's matching, the one rule for both.
    std::vector<MatchedWord> kept;
    for (auto& w : wordsOnNotes(result, syllables))
        kept.push_back({ std::move(w.text), w.note, w.lastNote, w.start, w.end });
    return kept;
}

juce::String wordsPanelMessage(const WordsState& s, const juce::String& missingModel)
{
    const juce::String none = "No words heard in this take.";
    const juce::String listening = juce::String::fromUTF8("Listening for the words\xe2\x80\xa6");
    if (!s.hasNotes)
        return "The words come with the notes.";
    if (s.wordsKept)
        return {};
    // Decided from the analysis's own state, not from its status text: a
    // message about the DAW's feed can take the header's place at any time,
    // and words still being heard are not "no words".
    if (s.syllablesForResult)
        return s.syllablesFinal || !s.listening ? none : listening;
    // No words at all, and without a word model none could be heard: say
    // what to add rather than that the take has no words.
    return s.listening ? listening : missingModel.isNotEmpty() ? missingModel : none;
}

std::vector<juce::Image> spectrumPictures(const std::vector<uint8_t>& layer)
{
    return SpectrumStrip::spectrogramImages(layer);
}

bool keepsSpectrumPictures(const AnalysisResult* shown, const AnalysisResult* next, const void* picturedLayer)
{
    return SpectrumStrip::keepsPictures(shown, next, picturedLayer);
}

bool fitsNewTake(const AnalysisResult* next, const AnalysisResult* viewOf)
{
    if (next == nullptr)
        return false;
    if (viewOf != nullptr)
        return next->name != viewOf->name;
    return true;
}

std::optional<RollView> firstSecondsView(const AnalysisResult& take, float width, float height, const RollView& now)
{
    constexpr double shownSec = 12.0;
    if (take.notes.empty() || width <= RollGeometry::keysWidth)
        return std::nullopt;
    double first = take.notes.front().start, last = first;
    for (const auto& n : take.notes)
    {
        first = std::min(first, n.start);
        last = std::max(last, n.start + n.length);
    }
    if (last - first <= shownSec)
        return std::nullopt;
    RollView v = now;
    v.pxPerSec = (width - RollGeometry::keysWidth) / shownSec;
    v.startSec = std::max(first + take.offset - 0.5, RollGeometry::earliestStartSec);
    // The top pitch at which the lowest key sits at the roll's foot.
    const double lowest = (height - RollGeometry::rulerHeight) / now.pxPerSemitone + RollGeometry::lowestKey;
    const double highest = RollGeometry::highestKey;
    v.topPitch = lowest > highest ? highest : std::clamp(now.topPitch, lowest, highest);
    return v;
}
