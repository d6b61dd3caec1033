/*
 * Settles which notes a harmony voice sings and at which interval, and edits those choices.
 * harmonyNoteKey names a note by its start in milliseconds, setNoteChoice stores a choice under
 * that key, and intervalForNote finds it again; both search the same window of 2 ms either way,
 * which must stay equal or stored choices could no longer be replaced or found. The rest works on
 * plain voice values: interval names, preset sets, defaults for a new voice, mute and solo, and
 * the search for the interval nearest a pitch.
 */
#include "editing/HarmonyVoice.h"

#include "model/AnalysisResult.h"
#include "model/ScaleFunctions.h"

#include <algorithm>
#include <cmath>

// Refusals come first, taken-out keys and then spans, and `intervalOut` is written only after
// both; voiceNoteInterval relies on that to keep its preset value.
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
    // The 9e12 bound keeps the product under 9e15, well inside int64_t, where the cast is defined.
    // A start of 1.2346 s becomes key 1235.
    const int64_t key = keyed ? static_cast<int64_t>(std::round(start * 1000.0)) : 0;

    // Stored keys match within 2 ms; on several, the smallest wins.
    if (keyed)
    {
        // lower_bound gives the first key not below the window, so one comparison with its upper
        // end settles the match: for key 1500, a stored 1498 is found and 1503 is not.
        const auto out = takenOut.lower_bound(key - 2);
        if (out != takenOut.end() && *out <= key + 2)
            return false;
    }
    if (!spans.empty())
    {
        // The half-open test gives a midpoint on the border of two touching spans to the later
        // one: a note from 1.0 to 1.4 s has its middle at 1.2, inside [1.2, 2.0) but not [0.5,
        // 1.2).
        const double middle = (start + end) / 2.0;
        const bool inside = std::any_of(spans.begin(), spans.end(),
                                        [&](const auto& span) { return middle >= span.first && middle < span.second; });
        if (!inside)
            return false;
    }
    // The voice's interval stands unless the note has its own, so a note without a key still
    // follows the voice.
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
    // Zero has its own case, so the sign alone decides here: 6 or 9 gives "Above", -6 gives
    // "Below".
    default: return interval > 0 ? "Above" : "Below";
    }
}

std::string harmonyIntervalShortName(int interval)
{
    // The arrows are spelled as UTF-8 bytes, so the labels do not depend on the encoding the
    // source is read in.
    switch (interval)
    {
    case -7: return "8ve \xe2\x86\x93";
    case -5: return "6th \xe2\x86\x93";
    case -4: return "5th \xe2\x86\x93";
    case -3: return "4th \xe2\x86\x93";
    case -2: return "3rd \xe2\x86\x93";
    case -1: return "2nd \xe2\x86\x93";
    case 0: return "Double";
    case 1: return "2nd \xe2\x86\x91";
    case 2: return "3rd \xe2\x86\x91";
    case 3: return "4th \xe2\x86\x91";
    case 4: return "5th \xe2\x86\x91";
    case 5: return "6th \xe2\x86\x91";
    case 7: return "8ve \xe2\x86\x91";
    default: return interval > 0 ? "\xe2\x86\x91" : "\xe2\x86\x93";
    }
}

std::optional<int64_t> harmonyNoteKey(const AnalysisResult& result, size_t note)
{
    if (note >= result.notes.size())
        return std::nullopt;
    const double start =
        result.sungStarts.size() == result.notes.size() ? result.sungStarts[note] : result.notes[note].start;
    // The same bound as in intervalForNote: a start that could not be matched there gets no key
    // here, and no choice is stored for it.
    if (!std::isfinite(start) || std::abs(start) >= 9e12)
        return std::nullopt;
    return static_cast<int64_t>(std::round(start * 1000.0));
}

namespace harmony
{
namespace
{
HarmonyVoice setVoice(int interval, double pan, double level, double character)
{
    HarmonyVoice v;
    v.interval = interval;
    v.pan = pan;
    v.level = level;
    v.character = character;
    return v;
}
} // namespace

const std::vector<HarmonySet>& harmonySets()
{
    // Built once, on the first call, so the returned reference stays valid. The two voices of a
    // set are panned to mirrored sides and share one character.
    static const std::vector<HarmonySet> sets {
        { "3rd + 5th above", { setVoice(2, -0.35, -6, 0.4), setVoice(4, 0.35, -8, 0.4) } },
        { "3rds above and below", { setVoice(2, -0.4, -6, 0.4), setVoice(-2, 0.4, -7, 0.4) } },
        { "Double, left and right", { setVoice(0, -0.75, -7, 0.6), setVoice(0, 0.75, -7, 0.6) } },
        { "Octaves above and below", { setVoice(7, -0.3, -9, 0.3), setVoice(-7, 0.3, -8, 0.3) } },
    };
    return sets;
}

HarmonyVoice newVoice(const std::vector<HarmonyVoice>& voices, int interval,
                      std::vector<std::pair<double, double>> spans)
{
    HarmonyVoice v;
    v.interval = interval;
    v.level = -6.0;
    v.character = 0.4;
    v.spans = std::move(spans);
    if (!voices.empty())
    {
        v.character = voices.front().character;
        // Measured from the first voice, not the last: with the first at -6 dB, a second, third
        // and fourth voice each start at -8.
        v.level = voices.front().level - 2.0;
    }
    return v;
}

void setNoteChoice(HarmonyVoice& voice, int64_t key, std::optional<int> interval, bool takeOut)
{
    // The old interval goes first, whatever the new choice. If 1498 stayed when 1500 is stored,
    // lookups would keep finding 1498, the smaller key.
    const auto own = voice.noteIntervals.lower_bound(key - 2);
    if (own != voice.noteIntervals.end() && own->first <= key + 2)
        voice.noteIntervals.erase(own);
    if (takeOut)
    {
        const auto out = voice.takenOut.lower_bound(key - 2);
        // Inserted only when no key lies in the window, so taking the same note out twice leaves
        // one entry.
        if (out == voice.takenOut.end() || *out > key + 2)
            voice.takenOut.insert(key);
        return;
    }
    if (interval.has_value() && *interval != voice.interval)
        voice.noteIntervals[key] = *interval;
}

int voiceNoteInterval(const std::vector<HarmonyVoice>& voices, int voice, const AnalysisResult* result, int note)
{
    if (voice < 0 || static_cast<size_t>(voice) >= voices.size() || note < 0 || result == nullptr
        || static_cast<size_t>(note) >= result->notes.size())
        return 2;
    const auto& v = voices[static_cast<size_t>(voice)];
    int interval = v.interval;
    // The returned bool is ignored on purpose: for a note the voice does not sing, `interval`
    // keeps the voice's own value.
    v.intervalForNote(*result, static_cast<size_t>(note), interval);
    return interval;
}

void toggleMute(HarmonyVoice& voice)
{
    voice.mute = !voice.mute;
    // Only turning mute on touches solo; turning it off leaves both off.
    if (voice.mute)
        voice.solo = false;
}

void toggleSolo(HarmonyVoice& voice)
{
    voice.solo = !voice.solo;
    if (voice.solo)
        voice.mute = false;
}

int intervalForPitch(int lead, int current, int scaleCode, int target)
{
    int best = 0;
    long long bestCost = -1;
    for (int v = -9; v <= 9; ++v)
    {
        // One semitone costs 100 and one step away from `current` costs 1, so with `current` in
        // -9..9 that part is at most 18 and only breaks ties. With lead 60 in C major and target
        // 63, intervals 1 (62) and 2 (64) both miss by one; `current` 2 makes them 101 and 100,
        // and 2 wins.
        const long long cost = 100LL * std::llabs(static_cast<long long>(transposeInScale(lead, v, scaleCode)) - target)
                               + std::abs(v - current);
        // The strict comparison keeps the lower interval on equal cost, as the loop runs upwards.
        if (bestCost < 0 || cost < bestCost)
        {
            bestCost = cost;
            best = v;
        }
    }
    return best;
}

// True when the voice makes no sound: it is muted, another voice is soloed and it is not, or the
// index is out of range. With voice 1 of three soloed, voices 0 and 2 are silent.
bool voiceSilent(const std::vector<HarmonyVoice>& voices, size_t voice)
{
    if (voice >= voices.size())
        return true;
    const bool anySolo = std::any_of(voices.begin(), voices.end(), [](const HarmonyVoice& v) { return v.solo; });
    return voices[voice].mute || (anySolo && !voices[voice].solo);
}
} // namespace harmony
