// Syllables by spelling. The word recogniser gives written words; the
// syllables sung on notes are found by rules of spelling rather than a
// hyphenation dictionary, because they only need to be close enough to lay
// one written piece on each sung note, in any language the recogniser knows.
// Rules work on code points (see CodePoints.h) and cut at boundaries between
// neighbouring vowel nuclei.

#include "voicelib/phones/SpelledSyllables.h"

#include "voicelib/phones/CodePoints.h"

#include <algorithm>
#include <array>
#include <utility>

namespace voice
{
namespace
{

using Range = std::pair<size_t, size_t>; // half-open [first, second)

bool oneOf(char32_t c, std::u32string_view set)
{
    return set.find(c) != std::u32string_view::npos;
}

// Kept letters of the character-per-syllable and general rules: ASCII letters
// and everything from U+00C0 up except the two Latin-1 signs and the
// punctuation, symbol and full-width punctuation blocks.
bool isLetterLike(char32_t c)
{
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))
        return true;
    return c >= 0xc0 && c != 0xd7 && c != 0xf7 && !(c >= 0x2000 && c <= 0x2bff) && !(c >= 0x3000 && c <= 0x303f) &&
           !(c >= 0xff00 && c <= 0xff20);
}

// Maximal runs of the given vowels.
std::vector<Range> vowelRuns(const std::u32string& s, std::u32string_view vowels)
{
    // Each run is one nucleus as a half-open range, however many vowels it holds: "queue" gives
    // the single run [1, 5) and "create" gives [2, 4) and [5, 6).
    std::vector<Range> runs;
    for (size_t i = 0; i < s.size();)
    {
        if (!oneOf(s[i], vowels))
        {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && oneOf(s[j], vowels))
            ++j;
        runs.emplace_back(i, j);
        i = j;
    }
    return runs;
}

// Cuts s in front of each boundary, which must come in ascending order. A boundary at or before
// the last cut is skipped, so it adds no empty piece, and the rest of s always forms the last
// piece. Nothing is dropped: the pieces joined give s again.
std::vector<std::string> cut(const std::u32string& s, const std::vector<size_t>& boundaries)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t b : boundaries)
    {
        if (b <= from)
            continue;
        out.push_back(toUtf8(s.substr(from, b - from)));
        from = b;
    }
    out.push_back(toUtf8(s.substr(from)));
    return out;
}

constexpr std::u32string_view kEnglishVowels = U"aeiouy";
// Letter pairs the boundary rules in english() treat as one consonant, so that a cut falls beside
// such a pair and not through it.
constexpr std::array<std::u32string_view, 8> kSplitDigraphs = {
    U"th", U"sh", U"ch", U"ph", U"wh", U"ck", U"gh", U"ng"
};

bool isSplitDigraph(std::u32string_view two)
{
    return std::find(kSplitDigraphs.begin(), kSplitDigraphs.end(), two) != kSplitDigraphs.end();
}

// Reduces the word to lower-case a to z, takes vowel runs as nuclei, removes the nuclei of silent
// endings and then puts one boundary between each two that remain. Other characters vanish from
// the result, so "don't" is spelled "dont".
std::vector<std::string> english(const std::u32string& word)
{
    std::u32string s;
    for (char32_t c : lowerCodePoints(word))
        if (c >= U'a' && c <= U'z')
            s += c;
    const size_t n = s.size();
    if (n == 0)
        return {};
    auto nuclei = vowelRuns(s, kEnglishVowels);
    // A word without vowels, such as "hmm", still needs a piece to lay on a note, so it comes back
    // whole.
    if (nuclei.empty())
        return { toUtf8(s) };
    if (s[0] == U'y' && n > 1 && oneOf(s[1], U"aeiou"))
        nuclei.front().first = 1; // a leading y before a vowel is a consonant

    // A final -le after a consonant is a syllable of its own, as in "table"; after a vowel, as in
    // "whale", its e is silent.
    const bool endsInLe = n >= 2 && s.compare(n - 2, 2, U"le") == 0;
    const bool syllabicLe = endsInLe && n >= 3 && !oneOf(s[n - 3], kEnglishVowels);
    // With a single nucleus nothing is removed, so "the" keeps its only vowel.
    if (nuclei.size() >= 2)
    {
        const Range last = nuclei.back();
        if (last == Range { n - 1, n } && s[n - 1] == U'e')
        {
            // "make" loses its last nucleus here and stays one piece, while "table" keeps both.
            if (!syllabicLe)
                nuclei.pop_back();
        }
        else if (n >= 3 && last == Range { n - 2, n - 1 } && !oneOf(s[n - 3], kEnglishVowels))
        {
            // The e of -ed is silent except after t or d: "jumped" is one piece, "wanted" two. The
            // e of -es is silent except after s, x, z or h: "makes" is one piece, "boxes" two.
            const char32_t before = s[n - 3];
            if (s[n - 2] == U'e' && s[n - 1] == U'd' && !oneOf(before, U"td"))
                nuclei.pop_back();
            else if (s[n - 2] == U'e' && s[n - 1] == U's' && !oneOf(before, U"sxzh"))
                nuclei.pop_back();
        }
    }
    if (nuclei.size() < 2)
        return { toUtf8(s) };

    std::vector<size_t> boundaries;
    for (size_t k = 1; k < nuclei.size(); ++k)
    {
        const size_t previousEnd = nuclei[k - 1].second;
        const size_t nextStart = nuclei[k].first;
        // The consonants between two nuclei. There is at least one, since adjoining vowels would
        // have formed a single run. The order of the tests below matters: the final -le and the
        // closing pairs ng and ck must be caught before the general digraph rule.
        const std::u32string_view c = std::u32string_view(s).substr(previousEnd, nextStart - previousEnd);
        const bool lastPair = k + 1 == nuclei.size();
        // In "little" n is 6, so the cut at 3 gives "lit" and "tle"; the last rule would cut at 4
        // and give "litt" and "le".
        if (lastPair && nuclei[k] == Range { n - 1, n } && endsInLe && c.size() > 1)
            boundaries.push_back(n - 3); // the consonant before a final -le opens it
        else if (c.size() <= 1)
            boundaries.push_back(previousEnd);
        else if (c.size() == 2 && (c == U"ng" || c == U"ck"))
            boundaries.push_back(nextStart);
        else if (c.size() == 2 && isSplitDigraph(c))
            boundaries.push_back(previousEnd);
        else if (isSplitDigraph(c.substr(c.size() - 2)))
            boundaries.push_back(nextStart - 2);
        else
            boundaries.push_back(nextStart - 1);
    }
    return cut(s, boundaries);
}

constexpr std::u32string_view kHungarianAlphabet = U"abcdefghijklmnopqrstuvwxyzáéíóöőúüű";
constexpr std::u32string_view kHungarianVowels = U"aáeéiíoóöőuúüű";
// The first match wins, so dzs has to stand before dz; otherwise its s would be split off as a
// separate consonant.
constexpr std::array<std::u32string_view, 9> kHungarianGraphemes = { U"dzs", U"cs", U"dz", U"gy", U"ly",
                                                                     U"ny",  U"sz", U"ty", U"zs" };

// Works on graphemes instead of letters, so a consonant written with two or three letters counts
// once and is never cut. Letters outside the alphabet above are dropped first.
std::vector<std::string> hungarian(const std::u32string& word)
{
    std::u32string s;
    for (char32_t c : lowerCodePoints(word))
        if (oneOf(c, kHungarianAlphabet))
            s += c;
    if (s.empty())
        return {};
    std::vector<std::u32string> graphemes;
    for (size_t i = 0; i < s.size();)
    {
        size_t length = 1;
        for (auto g : kHungarianGraphemes)
            if (std::u32string_view(s).substr(i, g.size()) == g)
            {
                length = g.size();
                break;
            }
        graphemes.push_back(s.substr(i, length));
        i += length;
    }
    // Indices into graphemes, not into s. Each vowel is its own nucleus, so neighbouring vowels
    // separate: "fiú" becomes "fi" and "ú".
    std::vector<size_t> nuclei;
    for (size_t i = 0; i < graphemes.size(); ++i)
        if (graphemes[i].size() == 1 && oneOf(graphemes[i][0], kHungarianVowels))
            nuclei.push_back(i);
    if (nuclei.size() < 2)
        return { toUtf8(s) };

    std::vector<std::string> out;
    size_t from = 0;
    // Emits the graphemes from the last cut up to `to` and moves the cut there, so successive
    // calls cover the word without gaps or overlap.
    auto join = [&](size_t to) {
        std::u32string piece;
        for (size_t i = from; i < to; ++i)
            piece += graphemes[i];
        out.push_back(toUtf8(piece));
        from = to;
    };
    for (size_t k = 1; k < nuclei.size(); ++k)
    {
        const size_t a = nuclei[k - 1], b = nuclei[k];
        // With at most one consonant between the vowels the cut follows the first vowel: "magyar"
        // becomes "ma" and "gyar". With more, only the last one opens the next syllable: "asszony"
        // has the graphemes a, s, sz, o, ny, and b - 1 = 2 gives "as" and "szony".
        join(b - a <= 2 ? a + 1 : b - 1);
    }
    join(graphemes.size());
    return out;
}

std::vector<std::string> korean(const std::u32string& word)
{
    std::vector<std::string> out;
    // The range of precomposed Hangul syllables, each already one sung syllable. Everything else
    // is dropped, so a word in Latin letters gives an empty result.
    for (char32_t c : word)
        if (c >= 0xac00 && c <= 0xd7a3)
            out.push_back(toUtf8(std::u32string(1, c)));
    return out;
}

// Each kept character is a piece of its own, so a Latin word among these languages falls apart
// into single letters.
std::vector<std::string> perCharacter(const std::u32string& word)
{
    std::vector<std::string> out;
    for (char32_t c : word)
        if (isLetterLike(c))
            out.push_back(toUtf8(std::u32string(1, c)));
    return out;
}

constexpr std::u32string_view kGeneralVowels = U"aeiouyàáâãäåæèéêëìíîïòóôõöøùúûüýÿąęőű";

// Adjoining vowels stay together as one nucleus. A word in a script without any of the vowels
// above has no nucleus and comes back whole.
std::vector<std::string> general(const std::u32string& word)
{
    std::u32string s;
    for (char32_t c : lowerCodePoints(word))
        if (isLetterLike(c))
            s += c;
    if (s.empty())
        return {};
    const auto nuclei = vowelRuns(s, kGeneralVowels);
    if (nuclei.size() < 2)
        return { toUtf8(s) };
    std::vector<size_t> boundaries;
    for (size_t k = 1; k < nuclei.size(); ++k)
    {
        const size_t u = nuclei[k - 1].second, v = nuclei[k].first;
        // One consonant goes to the next syllable, so "casa" becomes "ca" and "sa"; of several
        // only the last does, so "monde" has u = 2, v = 4, is cut at 3 and becomes "mon" and "de".
        boundaries.push_back(v - u <= 1 ? u : v - 1);
    }
    return cut(s, boundaries);
}

} // namespace

std::vector<std::string> spellSyllables(const std::string& word, const std::string& language)
{
    const std::u32string points = toCodePoints(word);
    if (language == "en")
        return english(points);
    if (language == "hu")
        return hungarian(points);
    if (language == "ko")
        return korean(points);
    if (language == "zh" || language == "ja" || language == "yue")
        return perCharacter(points);
    return general(points);
}

} // namespace voice
