// Phones at note starts. A sung consonant starts before the pitch of its note
// does, so each note's window opens `lead` before the note; the previous
// note's vowel often sounds on into that window and is cut away. Grid: 20 ms
// recogniser frames, frame i at i / 50 s.

#include "voicelib/phones/PhoneAlignment.h"

#include "voicelib/phones/CodePoints.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace voice
{
namespace
{

// Used both to turn seconds into frame indices and to turn indices back into phone times, so it
// has to match the recogniser's frame rate or phones drift away from their notes.
constexpr double kFramesPerSecond = 50.0;

// Compares the whole text, so a lone "ː" is a mark while "ɛː" remains a phone.
bool isMark(const std::string& text)
{
    return text == "ʔ" || text == "ː" || text == "ˈ" || text == "ˌ";
}

// A frame index from seconds, clamped to 0..frames (NaN counts as 0).
size_t clampFrame(double frame, size_t frames)
{
    // Written as a negation because every comparison with NaN is false. This test and the next
    // must come before the cast, which is undefined for NaN and for values size_t cannot hold.
    if (!(frame > 0.0))
        return 0;
    if (frame >= static_cast<double>(frames))
        return frames;
    return static_cast<size_t>(frame);
}

// Maps whole phone texts onto the labels that written syllables get, so "tʃ" is found as one
// entry. The tap "ɾ" counts as "t" here, although spellingTable writes it "r".
const std::map<std::string, std::string>& onsetTable()
{
    static const std::map<std::string, std::string> table = {
        { "p", "p" }, { "b", "b" }, { "t", "t" },  { "d", "d" },  { "k", "k" },   { "g", "g" },
        { "ɡ", "g" }, { "f", "f" }, { "v", "v" },  { "x", "h" },  { "θ", "th" },  { "ð", "th" },
        { "s", "s" }, { "z", "z" }, { "ʃ", "sh" }, { "ʒ", "zh" }, { "tʃ", "ch" }, { "dʒ", "j" },
        { "m", "m" }, { "n", "n" }, { "ŋ", "ng" }, { "l", "l" },  { "ɹ", "r" },   { "r", "r" },
        { "ɾ", "t" }, { "ʁ", "r" }, { "w", "w" },  { "j", "y" },  { "h", "h" },   { "ç", "h" },
    };
    return table;
}

// Holds only phones whose spelling differs from their IPA text; lookUp hands back the others
// unchanged.
const std::map<std::string, std::string>& spellingTable()
{
    static const std::map<std::string, std::string> table = {
        { "θ", "th" }, { "ð", "th" }, { "ʃ", "sh" }, { "ʒ", "zh" }, { "tʃ", "ch" }, { "dʒ", "j" },
        { "ŋ", "ng" }, { "ɹ", "r" },  { "ɾ", "r" },  { "ʁ", "r" },  { "ɡ", "g" },   { "æ", "a" },
        { "ɑ", "a" },  { "ɐ", "a" },  { "ʌ", "u" },  { "ə", "e" },  { "ɚ", "er" },  { "ɝ", "er" },
        { "j", "y" },  { "œ", "o" },  { "ɛ", "e" },  { "ɜ", "er" }, { "ɪ", "i" },   { "ʊ", "u" },
        { "ɔ", "o" },  { "ɒ", "o" },  { "ɯ", "u" },  { "ɨ", "i" },  { "ø", "o" },   { "ʏ", "u" },
    };
    return table;
}

std::string lookUp(const std::map<std::string, std::string>& table, const std::string& key,
                   const std::string& otherwise)
{
    const auto it = table.find(key);
    return it != table.end() ? it->second : otherwise;
}

} // namespace

bool isVowelPhone(const std::string& phone)
{
    const std::u32string points = toCodePoints(phone);
    return !points.empty() &&
           std::u32string_view(U"aeiouyæɑɒɐəɘɚɛɜɝɞɤɨɪɯɵɶʉʊʌʏøœɔ").find(points[0]) != std::u32string_view::npos;
}

std::vector<TimedPhone> phonesInWindow(const std::vector<int>& ids, const PhoneVocab& vocab, double from, double to)
{
    std::vector<TimedPhone> out;
    // The window is widened to whole frames: 0.95 to 1.21 s becomes frames 47 up to but not
    // including 61. A start before the take is clamped to frame 0.
    const size_t first = clampFrame(std::trunc(from * kFramesPerSecond), ids.size());
    const size_t end = clampFrame(std::ceil(to * kFramesPerSecond), ids.size());
    for (size_t i = first; i < end; ++i)
    {
        const int id = ids[i];
        // A phone already sounding when the window opens is reported at the window's first frame,
        // not at its true start. Runs are compared by raw id, so with blank 0 the ids 5 5 0 5 give
        // two phones.
        if ((i != first && id == ids[i - 1]) || id == vocab.blank)
            continue;
        if (id < 0 || static_cast<size_t>(id) >= vocab.phones.size())
            continue;
        const std::string& text = vocab.phones[static_cast<size_t>(id)];
        if (text.empty() || isMark(text) || text[0] == '<')
            continue;
        out.push_back({ static_cast<double>(i) / kFramesPerSecond, text });
    }
    return out;
}

std::vector<NotePhones> alignPhones(const std::vector<int>& ids, const PhoneVocab& vocab,
                                    const std::vector<double>& noteStarts, const std::vector<double>& noteEnds,
                                    double lead, double reach)
{
    std::vector<NotePhones> result(noteStarts.size());
    for (size_t n = 0; n < noteStarts.size(); ++n)
    {
        const double s = noteStarts[n];
        // The last note has no successor, so one second after its start stands in for it.
        const double next = n + 1 < noteStarts.size() ? noteStarts[n + 1] : s + 1.0;
        const double reachEnd = std::min(next - 0.01, s + reach);
        // The 60 ms minimum wins over the next note's start. With s = 1.0, next = 1.05 and reach
        // 0.2, reachEnd is 1.04 but the window runs to 1.06.
        const double w = std::max(reachEnd, s + 0.06);
        auto p = phonesInWindow(ids, vocab, s - lead, w);

        // The previous note's vowel sounding on into this window, and all before it.
        const auto lastEarly = std::find_if(p.rbegin(), p.rend(), [&](const TimedPhone& t) {
            // The search runs backwards, so it finds the last early vowel. The 20 ms of tolerance
            // keeps a vowel that begins just before its note: for s = 1.01 one at 1.00 stays and
            // one at 0.96 is cut.
            return isVowelPhone(t.phone) && t.time < s - 0.02;
        });
        // base() points just past the vowel found, so the vowel goes too and the consonants after
        // it stay: s a t becomes t.
        if (lastEarly != p.rend())
            p.erase(p.begin(), lastEarly.base());

        const auto hasVowel = [&] {
            return std::any_of(p.begin(), p.end(), [](const TimedPhone& t) { return isVowelPhone(t.phone); });
        };
        // Tested after the cut, so a note whose window held only the previous note's vowel is also
        // searched further.
        if (!hasVowel())
        {
            const double e = n < noteEnds.size() ? noteEnds[n] : next;
            for (auto& q : phonesInWindow(ids, vocab, w, std::max(e, reachEnd + 0.02)))
            {
                // When w falls inside a frame, both windows include that frame, and a phone
                // starting there would be listed twice. Exact comparison of times works because
                // both come from the same frame index.
                const bool held = std::any_of(p.begin(), p.end(), [&](const TimedPhone& t) {
                    return t.time == q.time && t.phone == q.phone;
                });
                if (!held)
                    p.push_back(std::move(q));
            }
        }

        auto& note = result[n];
        // Stops at the first vowel, so later consonants are dropped: t ɹ ɛː s gives the onset t ɹ
        // and the vowel ɛː. Without a vowel everything heard becomes onset.
        for (auto& t : p)
        {
            if (isVowelPhone(t.phone))
            {
                note.vowel = std::move(t.phone);
                break;
            }
            note.onset.push_back(std::move(t.phone));
        }
    }
    return result;
}

std::string noteOnsetLabel(const NotePhones& phones)
{
    if (phones.onset.empty())
        return phones.vowel.empty() ? "" : "V";
    // A phone missing from the table is its own label.
    return lookUp(onsetTable(), phones.onset.front(), phones.onset.front());
}

std::string notePhoneText(const NotePhones& phones)
{
    std::string text;
    for (const auto& phone : phones.onset)
        text += lookUp(spellingTable(), phone, phone);
    std::string vowel = phones.vowel;
    const std::string length = "ː";
    // Length marks are removed first so that "ɛː" is found as "ɛ" and spelled "e". The mark takes
    // several bytes, hence the comparison of whole endings.
    while (vowel.size() >= length.size() && vowel.compare(vowel.size() - length.size(), length.size(), length) == 0)
        vowel.erase(vowel.size() - length.size());
    if (vowel.empty())
        return text;
    if (const auto it = spellingTable().find(vowel); it != spellingTable().end())
        return text + it->second;
    // A vowel not listed whole is spelled by its first code point alone, so "aɪ" gives "a".
    const std::string first = toUtf8(toCodePoints(vowel).substr(0, 1));
    return text + lookUp(spellingTable(), first, first);
}

} // namespace voice
