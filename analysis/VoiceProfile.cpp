/*
 * Keeps a running picture of a singer's voice, built up from measured takes, and turns it into
 * JSON text and back. A take gets a short key; learning blends its means, vibrato and harmonic
 * ladders into averages weighted by how many takes each average already holds, then remembers the
 * key so the same take is not counted twice. Vowel ladders are learnt by a separate call with its
 * own key list, because they depend on the phone line, which arrives later. One take can also be
 * copied in as a reference for comparison. Reading repairs or skips damaged members one by one and
 * refuses only text that is not a JSON object.
 */
#include "analysis/VoiceProfile.h"

#include "analysis/TakeTraits.h"
#include "voicelib/notes/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// Indexed by vowel class, and also the member names in the saved text: renaming one would make
// ladders already saved under it unreadable. The loops that use it start at class 1, so entry 0 is
// never written or looked up.
const char* const kVowelNames[6] = { "", "a", "e", "i", "o", "u" };

constexpr double kMaxCount = 1.0e9; // counts read from the file stay far from overflowing when they grow

// Always three decimals and independent of the locale. Take keys are built from this and saved, so
// a change of format would stop saved keys from matching and let known takes be learnt again.
std::string fixed3(double seconds)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof(buffer), seconds, std::chars_format::fixed, 3);
    return std::string(buffer, r.ptr);
}

/** Drops the oldest keys beyond 64, in one step: a list read from a damaged
    or hand-made file may hold any number of them, and removing them one by
    one from the front would take quadratic time under the profile's lock. */
void keepNewestKeys(juce::StringArray& keys)
{
    // With 70 keys the excess is 6 and the first six go, since new keys are appended at the end
    // and the front is the oldest.
    const int excess = keys.size() - VoiceProfile::kMaxKeys;
    if (excess > 0)
        keys.removeRange(0, excess);
}

/** Appends a key to a take-key list, dropping the oldest beyond 64. */
void remember(juce::StringArray& keys, const juce::String& key)
{
    keys.add(key);
    keepNewestKeys(keys);
}

/** Mean rate and depth of the notes with a vibrato of 8 cents or more; false
    when there is none. */
bool vibratoOfNotes(const TakeTraits& take, double& rate, double& depth)
{
    // A plain mean over notes, whatever their length. Notes of 5 Hz at 20 cents, 6 Hz at 40 cents
    // and 5 Hz at 5 cents give 5.5 Hz and 30 cents, as the last is too shallow to count. On false,
    // rate and depth are left untouched.
    double rates = 0.0, depths = 0.0;
    int count = 0;
    for (const TakeTraits::NoteVibrato& v : take.noteVibrato)
        if (v.depth >= 8.0 && v.rate > 0.0)
        {
            rates += v.rate;
            depths += v.depth;
            ++count;
        }
    if (count == 0)
        return false;
    rate = rates / count;
    depth = depths / count;
    return true;
}

bool allNumbers(const std::array<double, TakeTraits::kTraitCount>& values)
{
    return std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

// ---- writing ---------------------------------------------------------------

class Writer
{
public:
    // Writes the comma before a member instead of after it, so no trailing comma can arise. The
    // value must be written straight after the key.
    void key(const char* name)
    {
        if (!first_)
            text_ += ", ";
        first_ = false;
        string(name);
        text_ += ": ";
    }

    void number(double v)
    {
        // JSON has no NaN or infinity. The null reads back as NaN within the reference's six
        // values, while readNumber turns it into the member's default.
        if (!std::isfinite(v))
        {
            text_ += "null";
            return;
        }
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof(buffer), v); // shortest text that reads back exactly
        text_.append(buffer, r.ptr);
    }

    void integer(int64_t v) { text_ += std::to_string(v); }

    void string(const juce::String& s)
    {
        text_ += '"';
        for (const char c : s.toStdString())
        {
            // Where char is signed, bytes of a multi-byte UTF-8 character are negative and would
            // pass the control character test below. As unsigned they are 0x80 or more and are
            // copied through unchanged.
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\')
            {
                text_ += '\\';
                text_ += c;
            }
            else if (u < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", u);
                text_ += escaped;
            }
            else
                text_ += c;
        }
        text_ += '"';
    }

    template <size_t N>
    void numbers(const std::array<double, N>& values)
    {
        text_ += '[';
        for (size_t i = 0; i < N; ++i)
        {
            if (i > 0)
                text_ += ", ";
            number(values[i]);
        }
        text_ += ']';
    }

    void strings(const juce::StringArray& values)
    {
        text_ += '[';
        for (int i = 0; i < values.size(); ++i)
        {
            if (i > 0)
                text_ += ", ";
            string(values[i]);
        }
        text_ += ']';
    }

    // Nested objects share the one comma flag: opening sets it so the first inner member gets no
    // comma, and closing clears it so the next member of the outer object does get one.
    void open()
    {
        text_ += '{';
        first_ = true;
    }

    void close()
    {
        text_ += '}';
        first_ = false;
    }

    std::string text_;

private:
    bool first_ = true;
};

// ---- reading ---------------------------------------------------------------

using voice::JsonValue;

/** A direct member of an object (the first of that name); null when absent. */
const JsonValue* member(const JsonValue& object, const char* name)
{
    // The pointer refers into the parsed tree and is valid only as long as that tree lives.
    for (const auto& [key, value] : object.members)
        if (key == name)
            return &value;
    return nullptr;
}

// Accepts null so that the result of member() can be passed in directly.
bool finiteNumber(const JsonValue* v)
{
    return v != nullptr && v->isNumber() && std::isfinite(v->number);
}

/** A number member; null or missing reads as `absent`, anything else (a
    string, an object) leaves `value`. */
void readNumber(const JsonValue& object, const char* name, double& value, double absent, double lo, double hi)
{
    const JsonValue* v = member(object, name);
    if (v == nullptr || v->type == JsonValue::Type::null)
        value = absent;
    else if (finiteNumber(v))
        value = std::clamp(v->number, lo, hi);
}

void readCount(const JsonValue& object, const char* name, int32_t& count)
{
    // Starts from the present count, so a member of the wrong type leaves it as it was. The limits
    // keep the value within int32_t before the cast, which cuts fractions: 2.7 becomes 2.
    double v = count;
    readNumber(object, name, v, 0.0, 0.0, kMaxCount);
    count = static_cast<int32_t>(v);
}

/** An array of exactly ten numbers, each brought into -40..0 dB. */
bool readLadder(const JsonValue* v, VoiceProfile::Ladder& ladder)
{
    if (v == nullptr || v->type != JsonValue::Type::array || v->items.size() != ladder.size())
        return false;
    // All ten are checked before the first is stored, so a refused ladder leaves the caller's
    // values whole.
    if (!std::all_of(v->items.begin(), v->items.end(), [](const JsonValue& x) { return finiteNumber(&x); }))
        return false;
    for (size_t k = 0; k < ladder.size(); ++k)
        ladder[k] = std::clamp(v->items[k].number, -40.0, 0.0);
    return true;
}

/** One of the reference's six values: a number, or null for NaN. */
bool readReferenceValue(const JsonValue& v, double& out)
{
    if (v.type == JsonValue::Type::null)
        out = std::numeric_limits<double>::quiet_NaN();
    else if (finiteNumber(&v))
        out = v.number;
    else
        return false;
    return true;
}

/** The newest 64 string items of a key list (its last ones), oldest first. */
void readKeys(const JsonValue* v, juce::StringArray& keys)
{
    if (v == nullptr || v->type != JsonValue::Type::array)
        return;
    std::vector<const JsonValue*> kept;
    // Walks from the end so that a very long list costs no more than finding 64 strings; items of
    // other types are skipped and don't use up a place. The second loop goes backwards again to
    // restore oldest first, the order that trimming from the front relies on.
    for (auto item = v->items.rbegin();
         item != v->items.rend() && kept.size() < static_cast<size_t>(VoiceProfile::kMaxKeys); ++item)
        if (item->type == JsonValue::Type::string)
            kept.push_back(&*item);
    for (auto item = kept.rbegin(); item != kept.rend(); ++item)
        keys.add(juce::String::fromUTF8((*item)->text.c_str(), static_cast<int>((*item)->text.size())));
    // Needed when the list already held keys before the read, because the ones read are added to
    // them.
    keepNewestKeys(keys);
}
} // namespace

juce::String takeKey(const AnalysisResult& result)
{
    jassert(!result.notes.empty());
    if (result.notes.empty())
        return {};
    // Length, note count, start of the first note and key of the last. A take of 12.3456 s with 8
    // notes, the first at 0.5 s, begins "12.346:8:0.500:". Takes that agree in all four count as
    // the same take.
    const std::string key = fixed3(result.length) + ":" + std::to_string(result.notes.size()) + ":" +
                            fixed3(result.notes.front().start) + ":" + std::to_string(result.notes.back().key);
    return juce::String(key);
}

void learnValue(double& value, double x, int32_t count)
{
    // A running mean whose weight stops growing at kFullWeight, so later takes keep a lasting
    // influence. With a weight of 3, a value of 0.4 and a new 0.8 give (1.2 + 0.8) / 4 = 0.5. With
    // a count of 0 the new number simply replaces the old one.
    const double w = std::min(std::max(count, 0), VoiceProfile::kFullWeight);
    value = (value * w + x) / (w + 1.0);
}

bool learnTake(VoiceProfile& p, const TakeTraits& take, const juce::String& key)
{
    // A take is learnt once, with whatever is measured at that moment; traits arriving later for
    // the same key are not added. Call this after measureTake when the card traits should count. A
    // key pushed out by newer ones is no longer recognised.
    if (p.seen.contains(key))
        return false;

    learnValue(p.air, take.airMean, p.takes);
    learnValue(p.tone, take.toneMean, p.takes);
    learnValue(p.ring, take.ringMean, p.takes);

    double rate = 0.0, depth = 0.0;
    if (vibratoOfNotes(take, rate, depth))
    {
        // Zero means no vibrato has been learnt yet, so the first one is taken whole. Averaged in
        // after three takes without vibrato, 6 Hz would otherwise become 6 / 4 = 1.5 Hz.
        if (p.vibratoRate > 0.0)
            learnValue(p.vibratoRate, rate, p.takes);
        else
            p.vibratoRate = rate;
        if (p.vibratoDepth > 0.0)
            learnValue(p.vibratoDepth, depth, p.takes);
        else
            p.vibratoDepth = depth;
    }

    // The five card traits only together: one NaN among them would stay in
    // the usual value for good.
    if (take.measured && allNumbers(take.means))
    {
        // The indices follow the order of TakeTraits::means: ringing, pressed, clear, bright,
        // steady. These averages have their own counter, so takes without card traits don't add to
        // their weight.
        learnValue(p.toneRing, take.means[0], p.toneTakes);
        learnValue(p.effort, take.means[1], p.toneTakes);
        learnValue(p.toneClarity, take.means[2], p.toneTakes);
        learnValue(p.toneBright, take.means[3], p.toneTakes);
        learnValue(p.steady, take.means[4], p.toneTakes);
        ++p.toneTakes;
    }

    // An unmeasured ladder is NaN throughout, so its first harmonic answers for all ten.
    if (!std::isnan(take.ladder[0]))
    {
        for (size_t k = 0; k < p.ladder.size(); ++k)
            learnValue(p.ladder[k], take.ladder[k], p.ladderTakes);
        ++p.ladderTakes;
    }

    // Raised only after the averages above, which need the number of takes learnt before this one.
    // Raised earlier, the first take would be mixed with the starting values.
    ++p.takes;
    remember(p.seen, key);
    return true;
}

bool learnTakeVowels(VoiceProfile& p, const TakeTraits& take, const juce::String& key)
{
    if (p.vowelSeen.contains(key))
        return false;
    bool learnt = false;
    // Class 0 is no vowel and is skipped. Each vowel has its own counter, so one that is rare in
    // the takes still gets a correct mean.
    for (size_t v = 1; v < take.vowelLadders.size(); ++v)
    {
        const TakeTraits::Ladder& ladder = take.vowelLadders[v];
        if (std::isnan(ladder[0]))
            continue;
        for (size_t k = 0; k < ladder.size(); ++k)
            learnValue(p.vowelLadders[v][k], ladder[k], p.vowelTakes[v]);
        ++p.vowelTakes[v];
        learnt = true;
    }
    // A take without any measured vowel ladder is not remembered, so the call can be repeated once
    // its phone line has come.
    if (learnt)
        remember(p.vowelSeen, key);
    return learnt;
}

void takeAsReference(VoiceProfile& p, const TakeTraits& take, const juce::String& name)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    p.hasReference = true;
    std::copy(take.means.begin(), take.means.end(), p.reference.begin());
    // The lane mean uses -1 for not measured, while the reference uses NaN, which the writer
    // leaves out.
    p.referenceAir = take.airMean >= 0.0 ? take.airMean : nan;
    double rate = 0.0, depth = 0.0;
    p.referenceVibrato = vibratoOfNotes(take, rate, depth) ? depth : nan;
    p.hasReferenceLadder = !std::isnan(take.ladder[0]);
    std::copy(take.ladder.begin(), take.ladder.end(), p.referenceLadder.begin());
    for (size_t v = 1; v < take.vowelLadders.size(); ++v)
    {
        const TakeTraits::Ladder& ladder = take.vowelLadders[v];
        // The flag decides whether a vowel counts. The zeros stored for an unmeasured one clear
        // what an earlier reference left there.
        p.hasReferenceVowel[v] = !std::isnan(ladder[0]);
        if (p.hasReferenceVowel[v])
            std::copy(ladder.begin(), ladder.end(), p.referenceVowels[v].begin());
        else
            p.referenceVowels[v].fill(0.0);
    }
    // Drops only the last extension, so "song.take2.wav" becomes "song.take2", and then keeps at
    // most 28 characters.
    const int dot = name.lastIndexOfChar('.');
    p.referenceName = (dot >= 0 ? name.substring(0, dot) : name).substring(0, 28);
    // 2 is only kept on reading when a reference was read too; otherwise it falls back to 1.
    p.compare = 2;
}

std::string voiceProfileText(const VoiceProfile& p)
{
    Writer w;
    w.open();
    w.key("takes");
    w.integer(p.takes);
    w.key("air");
    w.number(p.air);
    w.key("tone");
    w.number(p.tone);
    w.key("ring");
    w.number(p.ring);
    w.key("vibratoRate");
    w.number(p.vibratoRate);
    w.key("vibratoDepth");
    w.number(p.vibratoDepth);
    w.key("effort");
    w.number(p.effort);
    w.key("steady");
    w.number(p.steady);
    // Writes the version of this code, not one held in the profile. It marks the scale of the card
    // traits and must change with it, so that the reader discards older averages.
    w.key("toneVersion");
    w.integer(VoiceProfile::kToneVersion);
    w.key("compare");
    w.integer(p.compare);
    if (p.hasReference)
    {
        std::array<double, 6> six {};
        std::copy(p.reference.begin(), p.reference.end(), six.begin());
        // The sixth place is the vibrato depth, after the five card traits; readVoiceProfileText
        // expects exactly this order and length.
        six[5] = p.referenceVibrato;
        w.key("reference");
        w.numbers(six);
        w.key("referenceName");
        w.string(p.referenceName);
        if (!std::isnan(p.referenceAir))
        {
            w.key("referenceAir");
            w.number(p.referenceAir);
        }
        if (p.hasReferenceLadder)
        {
            w.key("referenceLadder");
            w.numbers(p.referenceLadder);
        }
    }
    if (p.ladderTakes > 0)
    {
        w.key("ladder");
        w.numbers(p.ladder);
        w.key("ladderTakes");
        w.integer(p.ladderTakes);
    }
    w.key("vowelLadders");
    w.open();
    for (size_t v = 1; v < p.vowelLadders.size(); ++v)
    {
        // Vowels never learnt are left out, so a ladder in the text has at least one take behind
        // it.
        if (p.vowelTakes[v] <= 0)
            continue;
        w.key(kVowelNames[v]);
        w.open();
        w.key("ladder");
        w.numbers(p.vowelLadders[v]);
        w.key("takes");
        w.integer(p.vowelTakes[v]);
        w.close();
    }
    w.close();
    if (p.hasReference)
    {
        w.key("referenceVowels");
        w.open();
        for (size_t v = 1; v < p.referenceVowels.size(); ++v)
        {
            if (!p.hasReferenceVowel[v])
                continue;
            w.key(kVowelNames[v]);
            w.numbers(p.referenceVowels[v]);
        }
        w.close();
    }
    w.key("vowelSeen");
    w.strings(p.vowelSeen);
    w.key("toneTakes");
    w.integer(p.toneTakes);
    w.key("toneRing");
    w.number(p.toneRing);
    w.key("toneClarity");
    w.number(p.toneClarity);
    w.key("toneBright");
    w.number(p.toneBright);
    w.key("seen");
    w.strings(p.seen);
    w.close();
    return w.text_;
}

bool readVoiceProfileText(const std::string& text, VoiceProfile& p)
{
    // Until this check passes p is untouched. After it, members are read into p in place and key
    // lists are added to, so p should be a fresh profile.
    JsonValue root;
    if (!voice::parseJson(text, root) || !root.isObject())
        return false;

    // Limits that cut nothing off, for values without a natural range; finiteNumber has already
    // refused infinities.
    constexpr double big = std::numeric_limits<double>::max();
    readCount(root, "takes", p.takes);
    readNumber(root, "air", p.air, 0.0, 0.0, 1.0);
    readNumber(root, "tone", p.tone, 0.0, 0.0, 1.0);
    readNumber(root, "ring", p.ring, 0.0, 0.0, 1.0);
    readNumber(root, "vibratoRate", p.vibratoRate, 0.0, 0.0, big);
    readNumber(root, "vibratoDepth", p.vibratoDepth, 0.0, 0.0, big);
    readNumber(root, "effort", p.effort, 0.0, -big, big);
    readNumber(root, "steady", p.steady, 0.0, -big, big);

    const JsonValue* version = member(root, "toneVersion");
    // The card traits of another version are on another scale. Their averages are still read, but
    // a count of 0 gives them no weight, so the next measured take replaces them.
    const bool currentTone = finiteNumber(version) && version->number == VoiceProfile::kToneVersion;
    if (currentTone)
        readCount(root, "toneTakes", p.toneTakes);
    else
        p.toneTakes = 0;

    double compare = p.compare;
    readNumber(root, "compare", compare, 1.0, 0.0, 2.0);
    p.compare = static_cast<int32_t>(compare);

    const JsonValue* reference = member(root, "reference");
    // The reference holds card traits too, so one from another version is dropped whole, together
    // with its ladders, which are read only when hasReference is set.
    if (currentTone && reference != nullptr && reference->type == JsonValue::Type::array &&
        reference->items.size() == 6)
    {
        std::array<double, 6> six {};
        bool valid = true;
        // A single unusable item refuses all six; p is written only once they have all been read.
        for (size_t i = 0; i < six.size(); ++i)
            valid = valid && readReferenceValue(reference->items[i], six[i]);
        if (valid)
        {
            p.hasReference = true;
            std::copy(six.begin(), six.begin() + 5, p.reference.begin());
            p.referenceVibrato = std::isnan(six[5]) ? six[5] : std::max(six[5], 0.0);
            if (const JsonValue* name = member(root, "referenceName");
                name != nullptr && name->type == JsonValue::Type::string)
                p.referenceName = juce::String::fromUTF8(name->text.c_str(), static_cast<int>(name->text.size()));
            const JsonValue* air = member(root, "referenceAir");
            p.referenceAir =
                finiteNumber(air) ? std::clamp(air->number, 0.0, 1.0) : std::numeric_limits<double>::quiet_NaN();
            p.hasReferenceLadder = readLadder(member(root, "referenceLadder"), p.referenceLadder);
        }
    }

    // The count is read only with a valid ladder, as a count alone would give weight to an average
    // that was never loaded.
    if (readLadder(member(root, "ladder"), p.ladder))
        readCount(root, "ladderTakes", p.ladderTakes);

    if (const JsonValue* vowels = member(root, "vowelLadders"); vowels != nullptr && vowels->isObject())
        for (size_t v = 1; v < 6; ++v)
        {
            const JsonValue* entry = member(*vowels, kVowelNames[v]);
            if (entry == nullptr || !entry->isObject())
                continue;
            if (readLadder(member(*entry, "ladder"), p.vowelLadders[v]))
                readCount(*entry, "takes", p.vowelTakes[v]);
        }

    if (p.hasReference)
        if (const JsonValue* vowels = member(root, "referenceVowels"); vowels != nullptr && vowels->isObject())
            for (size_t v = 1; v < 6; ++v)
                if (readLadder(member(*vowels, kVowelNames[v]), p.referenceVowels[v]))
                    p.hasReferenceVowel[v] = true;

    readKeys(member(root, "vowelSeen"), p.vowelSeen);
    // Has to follow the reading of the reference, which may have been refused even though the
    // saved choice was to compare with it.
    if (p.compare == 2 && !p.hasReference)
        p.compare = 1;
    readNumber(root, "toneRing", p.toneRing, 0.0, -big, big);
    readNumber(root, "toneClarity", p.toneClarity, 0.0, -big, big);
    readNumber(root, "toneBright", p.toneBright, 0.0, -big, big);
    readKeys(member(root, "seen"), p.seen);
    return true;
}
