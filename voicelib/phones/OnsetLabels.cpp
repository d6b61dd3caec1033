// Onset labels of written syllables. English words are looked up in the
// pronunciation dictionary, which knows the consonant really sung (the "c" of
// "city" is an s); a syllable boundary inside a consonant cluster takes the
// last consonant, or the last two where English lets them start a syllable
// together ("ex-tra": T R). Everything else is read from the spelling.

#include "voicelib/phones/OnsetLabels.h"

#include "voicelib/phones/CodePoints.h"

#include <cctype>
#include <map>
#include <set>
#include <utility>

namespace voice
{
namespace
{

// Keys are upper-case consonant symbols without a stress digit, and the values are the labels that
// spelledOnset and noteOnsetLabel also use. TH and DH share "th", so the two sounds compare as
// equal.
const std::map<std::string, std::string>& arpabetLabels()
{
    static const std::map<std::string, std::string> table = {
        { "B", "b" },   { "CH", "ch" }, { "D", "d" }, { "DH", "th" }, { "F", "f" },   { "G", "g" },
        { "HH", "h" },  { "JH", "j" },  { "K", "k" }, { "L", "l" },   { "M", "m" },   { "N", "n" },
        { "NG", "ng" }, { "P", "p" },   { "R", "r" }, { "S", "s" },   { "SH", "sh" }, { "T", "t" },
        { "TH", "th" }, { "V", "v" },   { "W", "w" }, { "Y", "y" },   { "Z", "z" },   { "ZH", "zh" },
    };
    return table;
}

// Consulted only for clusters between two vowels of a word. The order inside a pair matters: {"T",
// "R"} is present, {"R", "T"} is not.
const std::set<std::pair<std::string, std::string>>& twoConsonantOnsets()
{
    static const std::set<std::pair<std::string, std::string>> pairs = [] {
        std::set<std::pair<std::string, std::string>> p;
        for (const char* second : { "P", "T", "K", "M", "N", "L", "W", "F" })
            p.insert({ "S", second });
        for (const char* first : { "P", "B", "K", "G", "F" })
            for (const char* second : { "L", "R" })
                p.insert({ first, second });
        for (const char* first : { "T", "D", "TH", "SH" })
            p.insert({ first, "R" });
        for (const char* first : { "T", "D", "K", "G", "TH" })
            p.insert({ first, "W" });
        return p;
    }();
    return pairs;
}

const std::map<std::u32string, std::string>& twoLetterBeginnings()
{
    static const std::map<std::u32string, std::string> table = {
        { U"th", "th" }, { U"sh", "sh" }, { U"ch", "ch" }, { U"ph", "f" }, { U"wh", "w" },
        { U"kn", "n" },  { U"wr", "r" },  { U"qu", "k" },  { U"ck", "k" }, { U"gh", "g" },
    };
    return table;
}

// Vowels are told apart by the stress digit that ends their symbol, as in AH0 or IY1. The cast is
// needed because isdigit is undefined for negative char values.
bool isVowelSymbol(const std::string& symbol)
{
    return !symbol.empty() && std::isdigit(static_cast<unsigned char>(symbol.back()));
}

std::string consonantLabel(const std::string& symbol)
{
    const auto& table = arpabetLabels();
    if (const auto it = table.find(symbol); it != table.end())
        return it->second;
    // A symbol missing from the table still gets a label, its own lower-case form, so a consonant
    // never ends up with an empty label.
    std::string lower = symbol;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Labels from the dictionary; empty when the word or a pronunciation with the
// right number of vowels is not there.
std::vector<std::string> dictionaryOnsets(const std::string& word, size_t syllables, const Pronunciations& dict)
{
    // Two spellings are tried: "Don't," gives the key "don't" and the bare form "dont". Everything
    // except a to z and the apostrophe is dropped first, so punctuation around a word does not
    // spoil the lookup.
    std::string key, bare;
    for (char32_t c : lowerCodePoints(toCodePoints(word)))
        if ((c >= U'a' && c <= U'z') || c == U'\'')
        {
            key += static_cast<char>(c);
            if (c != U'\'')
                bare += static_cast<char>(c);
        }
    auto entry = dict.find(key);
    if (entry == dict.end() || entry->second.empty())
        entry = dict.find(bare);
    if (entry == dict.end())
        return {};

    for (const auto& pronunciation : entry->second)
    {
        // The vowel count must equal the syllable count, since the loop below emits exactly one
        // label per vowel. For two syllables, F AY1 R is passed over and F AY1 ER0 is taken.
        size_t vowels = 0;
        for (const auto& symbol : pronunciation)
            vowels += isVowelSymbol(symbol) ? 1 : 0;
        if (vowels != syllables)
            continue;

        std::vector<std::string> labels;
        std::vector<std::string> cluster; // consonants since the previous vowel
        for (const auto& symbol : pronunciation)
        {
            if (!isVowelSymbol(symbol))
            {
                cluster.push_back(symbol);
                continue;
            }
            // The consonants before the first vowel all belong to the first syllable, so its onset
            // is the very first one: S T R IY1 T gives "s". A later cluster is shared with the
            // syllable before. In EH1 K S T R AH0 the last two, T R, may start a syllable, so the
            // label is "t"; in a cluster N T they may not, and the last one, T, is taken.
            std::string first; // first consonant of the onset
            if (labels.empty())
            {
                if (!cluster.empty())
                    first = cluster.front();
            }
            else if (cluster.size() >= 2 &&
                     twoConsonantOnsets().count({ cluster[cluster.size() - 2], cluster.back() }) > 0)
                first = cluster[cluster.size() - 2];
            else if (!cluster.empty())
                first = cluster.back();
            // An empty cluster means two vowels meet or the word starts with one. Consonants after
            // the last vowel never reach this line, as they start no syllable.
            labels.push_back(first.empty() ? "V" : consonantLabel(first));
            cluster.clear();
        }
        return labels;
    }
    return {};
}

} // namespace

// Gives "" for an empty syllable and for the held sign "-". Otherwise the rules run from the most
// specific to the most general, and the first that fits decides.
std::string spelledOnset(const std::string& syllable)
{
    const std::u32string s = lowerCodePoints(toCodePoints(syllable));
    if (s.empty() || s == U"-")
        return "";
    if (s.size() >= 2)
    {
        // Letter pairs go before single letters, or "the" would be labelled "t" and "phone" "p".
        const auto& table = twoLetterBeginnings();
        if (const auto it = table.find(s.substr(0, 2)); it != table.end())
            return it->second;
    }
    const char32_t first = s[0];
    const char32_t second = s.size() > 1 ? s[1] : 0;
    auto isAeiou = [](char32_t c) {
        return c != 0 && std::u32string_view(U"aeiou").find(c) != std::u32string_view::npos;
    };
    if (isAeiou(first))
        return "V";
    // Before e, i or y a c counts as "s", so "city" gives "s" and "can" gives "k". A lone "c" has
    // second 0 and gives "k".
    if (first == U'c')
        return second != 0 && std::u32string_view(U"eiy").find(second) != std::u32string_view::npos ? "s" : "k";
    if (first == U'x')
        return "z";
    // A y is a consonant only before one of a, e, i, o, u: "you" gives "y", while a lone "y"
    // counts as a vowel.
    if (first == U'y')
        return isAeiou(second) ? "y" : "V";
    // Working on code points keeps a letter of several UTF-8 bytes whole here.
    return toUtf8(std::u32string(1, first));
}

std::vector<std::string> syllableOnsets(const std::string& word, const std::vector<std::string>& syllables,
                                        const std::string& language, const Pronunciations* dict)
{
    if (language == "en" && dict != nullptr)
    {
        // The dictionary answers for the whole word or not at all, so labels from the two sources
        // are never mixed within a word. The language must be exactly "en"; any other code goes by
        // spelling even when a dictionary is given.
        auto labels = dictionaryOnsets(word, syllables.size(), *dict);
        if (!labels.empty())
            return labels;
    }
    std::vector<std::string> labels;
    labels.reserve(syllables.size());
    for (const auto& syllable : syllables)
        labels.push_back(spelledOnset(syllable));
    return labels;
}

} // namespace voice
