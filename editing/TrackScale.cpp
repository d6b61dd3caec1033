/*
 * Checks, names and compares scale codes, and builds the short texts that describe scales and
 * notes. Codes read from other instances' files stay 64 bits wide through wholeNumber and
 * isValidScaleCode, and are narrowed to int32_t only afterwards. scaleName recognises a custom set
 * by comparing it with keyPitchClasses, and selectionSummary checks the index and supplies a
 * default edit before noteSummary formats the text. Nothing is kept between calls.
 */
#include "editing/TrackScale.h"

#include "model/EditedPitch.h"
#include "model/ScaleFunctions.h"

#include <algorithm>
#include <cmath>

namespace trackscale
{
const char* const kKeyNames[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

namespace
{
constexpr int kMajorSteps[7] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int kMinorSteps[7] = { 0, 2, 3, 5, 7, 8, 10 };

/** A JSON number that is a whole int; none for anything else. */
std::optional<int64_t> wholeNumber(const juce::var& v)
{
    // The type is tested first because a var would also convert a string or a bool to a number.
    // 5.0 passes, 5.5 does not.
    if (!(v.isInt() || v.isInt64() || v.isDouble()))
        return std::nullopt;
    const double d = v;
    if (!std::isfinite(d) || d != std::floor(d) || std::abs(d) > 2147483647.0)
        return std::nullopt;
    return static_cast<int64_t>(d);
}
} // namespace

bool isValidScaleCode(int64_t code)
{
    // The lower bound keeps a negative code within int32_t, so narrowing it later cannot change
    // its sign.
    if (code < 0)
        return code >= INT32_MIN;
    if (code <= 23)
        return true;
    return (code & kCustomBit) != 0 && code < (int64_t { 1 } << 25);
}

int keyPitchClasses(int code)
{
    // Adding 12 before the second modulo keeps the root in 0..11 for negative codes too. Code 14
    // gives root 2 and the minor steps, so the set is 2, 4, 5, 7, 9, 10, 0: D minor.
    const int root = ((code % 12) + 12) % 12;
    const auto& steps = code < 12 ? kMajorSteps : kMinorSteps;
    int mask = 0;
    for (const int s : steps)
        mask |= 1 << ((root + s) % 12);
    return mask;
}

juce::String scaleName(int code)
{
    // Must come before the bit test: a negative number such as -1 has bit 24 set as well.
    if (code < 0)
        return "Chromatic";
    if ((code & kCustomBit) != 0)
    {
        const int in = code & kAllPitchClasses;
        juce::String name = "Custom";
        if (in == kAllPitchClasses)
            name = "Chromatic";
        else
            for (int key = 0; key < 24; ++key)
                if (keyPitchClasses(key) == in)
                {
                    // Recurses once only, since key is a plain code in 0..23. A major key and its
                    // relative minor share one set, so the notes of D minor are found first as
                    // code 5 and named "F major".
                    name = scaleName(key);
                    break;
                }
        const int left = juce::countNumberOfBits(static_cast<uint32_t>((code >> 12) & kAllPitchClasses));
        if (left != 0)
            name << " +" << left << " left";
        return name;
    }
    return juce::String(kKeyNames[code % 12]) + (code < 12 ? " major" : " minor");
}

std::optional<int32_t> takeKeyCode(const AnalysisResult* result)
{
    if (result == nullptr || !result->keyFound)
        return std::nullopt;
    // The root is brought into 0..11 first, so that adding 12 for minor always lands in 12..23.
    const int32_t root = ((result->key.root % 12) + 12) % 12;
    return root + (result->key.minor ? 12 : 0);
}

juce::String takeKeyOffer(const AnalysisResult* result, int32_t trackScale)
{
    const auto key = takeKeyCode(result);
    if (!key.has_value() || result->notes.empty() || *key == trackScale)
        return {};
    return "Use " + scaleName(*key) + " (the take's key)";
}

juce::String noteSummary(const voice::Note& note, const NoteEdit& edit)
{
    static const char* const sharpNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const double sounds = editedPitch(note, &edit).pitch();
    // The nearest semitone names the note and the rest becomes cents: 68.6 rounds to 69, which is
    // A4 with a deviation of -40. floor keeps the octave right for pitches below 0, where integer
    // division would round towards zero.
    const auto p = static_cast<int>(std::lround(sounds));
    const auto deviation = static_cast<int>(std::lround((sounds - p) * 100.0));
    const auto length = static_cast<int64_t>(std::llround(note.length * 1000.0));
    const int octave = static_cast<int>(std::floor(p / 12.0)) - 1;
    return juce::String(sharpNames[((p % 12) + 12) % 12]) + juce::String(octave) + "  " +
           (deviation < 0 ? juce::String::fromUTF8("\xe2\x88\x92") : juce::String("+")) +
           juce::String(std::abs(deviation)) + " c" + juce::String::fromUTF8("  \xc2\xb7  ") + juce::String(length) +
           " ms";
}

juce::String selectionSummary(const AnalysisResult* result, const std::vector<int>& selection,
                              const std::map<int, NoteEdit>& edits)
{
    if (result == nullptr || selection.size() != 1 || selection[0] < 0 ||
        static_cast<size_t>(selection[0]) >= result->notes.size())
        return {};
    const auto found = edits.find(selection[0]);
    return noteSummary(result->notes[static_cast<size_t>(selection[0])],
                       found != edits.end() ? found->second : NoteEdit {});
}

std::map<int, NoteEdit> followScale(const std::map<int, NoteEdit>& edits, int32_t oldScale, int32_t newScale,
                                    int& changed)
{
    changed = 0;
    auto out = edits;
    // Hard tune counts even with Correction at 0. When both scales are equal no record passes the
    // last test, and changed stays 0.
    for (auto& [note, e] : out)
        if ((e.correction > 0.0 || e.hardTune) && e.scale == oldScale && e.scale != newScale)
        {
            e.scale = newScale;
            ++changed;
        }
    return out;
}

std::vector<OtherScale> otherScales(const std::vector<InstanceFile>& files, const std::string& ownFile, int64_t nowMs,
                                    int32_t trackScale)
{
    std::vector<OtherScale> kept;
    std::vector<int32_t> seen;
    for (const auto& f : files)
    {
        if (f.name == ownFile || !juce::String(f.name).endsWith(".json"))
            continue;
        // A file exactly kInstanceFreshMs old still counts. The time is tested before parsing, so
        // stale files cost no JSON work.
        if (!f.modifiedMs.has_value() || *f.modifiedMs < nowMs - kInstanceFreshMs || !f.text.has_value())
            continue;
        const auto parsed = juce::JSON::parse(juce::String::fromUTF8(f.text->data(), static_cast<int>(f.text->size())));
        const auto* object = parsed.getDynamicObject();
        if (object == nullptr)
            continue;
        const auto& scaleValue = object->getProperty("scale");
        // A file without a "scale" entry is read as chromatic, which the negative test below then
        // drops. A value that is present but no whole number gives no code and is dropped too.
        const auto code = scaleValue.isVoid() ? std::optional<int64_t> { kChromatic } : wholeNumber(scaleValue);
        if (!code.has_value() || *code < 0 || !isValidScaleCode(*code))
            continue;
        const auto scale = static_cast<int32_t>(*code);
        if (scale == trackScale || std::find(seen.begin(), seen.end(), scale) != seen.end())
            continue;
        // An earlier file with the same scale hides this one, whether or not
        // it made the list.
        seen.push_back(scale);
        const auto& nameValue = object->getProperty("name");
        kept.push_back({ nameValue.isString() ? nameValue.toString() : juce::String(), scale });
        // Checked after each addition, so the list stops at kMaxOtherScales and the remaining
        // files are not parsed.
        if (static_cast<int>(kept.size()) == kMaxOtherScales)
            break;
    }
    return kept;
}
} // namespace trackscale
