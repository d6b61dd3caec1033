/*
 * Finds sung words by their letters and turns the hits into note indices. wordsOfTake lines the
 * lyric text up with the syllables on the notes and gives each placed word a note range and a time
 * span. matchingWords then searches those words with a key, and notesOfWords flattens the matches
 * into one sorted list of notes. Texts are compared through findKey, so case, spaces and
 * punctuation don't count.
 */
#include "editor/FindWords.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace findwords
{
namespace
{
/** The one C.UTF-8 locale the letters are told by, made on first use (a
    function-local static: thread-safe) and kept for the life of the
    process. Null when the system has none; then JUCE's own tables decide. */
locale_t lettersLocale()
{
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

bool isLetterChar(juce::juce_wchar c)
{
    // The locale is passed in with the call, so the answer doesn't depend on the process's current
    // locale.
    if (auto loc = lettersLocale(); loc != static_cast<locale_t>(nullptr))
        return iswalpha_l(static_cast<wint_t>(c), loc) != 0;
    return juce::CharacterFunctions::isLetter(c);
}

juce::juce_wchar lowerChar(juce::juce_wchar c)
{
    if (auto loc = lettersLocale(); loc != static_cast<locale_t>(nullptr))
        return static_cast<juce::juce_wchar>(towlower_l(static_cast<wint_t>(c), loc));
    return juce::CharacterFunctions::toLowerCase(c);
}

bool isHeld(const juce::String& syllable)
{
    return syllable.trim() == "-";
}

// Either side may be the longer: "hel" begins "hello", and one note may carry more letters than
// the word.
bool begins(const juce::String& key, const juce::String& syllableKey)
{
    return key.startsWith(syllableKey) || syllableKey.startsWith(key);
}
} // namespace

// Keeps only the letters, in lower case: "Don't!" becomes "dont". Text without letters gives an
// empty key.
juce::String findKey(const juce::String& text)
{
    juce::String key;
    key.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isLetterChar(c))
            key += juce::String::charToString(lowerChar(c));
    }
    return key;
}

// The key must come from findKey, since it is looked for inside such keys: "lo" finds "Hello",
// "Lo" would not.
std::vector<int> matchingWords(const std::vector<Word>& words, const juce::String& key)
{
    std::vector<int> found;
    if (key.isEmpty())
        return found;
    for (size_t i = 0; i < words.size(); ++i)
        if (findKey(words[i].text).contains(key))
            found.push_back(static_cast<int>(i));
    return found;
}

std::vector<int> notesOfWords(const std::vector<Word>& words, const std::vector<int>& matches)
{
    std::vector<int> notes;
    for (int m : matches)
    {
        if (m < 0 || m >= static_cast<int>(words.size()))
            continue;
        for (int n = words[static_cast<size_t>(m)].firstNote; n >= 0 && n <= words[static_cast<size_t>(m)].lastNote;
             ++n)
            notes.push_back(n);
    }
    // Matches may repeat or share notes; each note is returned once, in ascending order.
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return notes;
}

std::vector<Word> wordsOfTake(const AnalysisResult* result, const Syllables* syllables)
{
    std::vector<Word> out;
    if (result == nullptr || syllables == nullptr || syllables->result != result)
        return out;
    const size_t n = result->notes.size();
    // One index j reads all three lists below, so their sizes must agree.
    if (syllables->perNote.size() != n || syllables->fromWords.size() != n)
        return out;

    juce::StringArray texts;
    texts.addTokens(syllables->text, " \t\n", "");
    texts.removeEmptyStrings();

    auto sungAt = [&](size_t j) {
        return syllables->fromWords[j] && !isHeld(syllables->perNote[j]) && findKey(syllables->perNote[j]).isNotEmpty();
    };
    size_t cursor = 0; // the first note no word has taken yet
    for (int w = 0; w < texts.size(); ++w)
    {
        const auto key = findKey(texts[w]);
        if (key.isEmpty())
            continue;
        size_t j = cursor;
        while (j < n && !sungAt(j))
            ++j;
        if (j >= n)
            break;
        // A word the syllables left without a note: the note begins the next.
        const auto firstKey = findKey(syllables->perNote[j]);
        // The cursor stays put, so the next word starts its search at this same note.
        if (!begins(key, firstKey) && w + 1 < texts.size() && begins(findKey(texts[w + 1]), firstKey))
            continue;

        Word word;
        word.text = texts[w];
        word.firstNote = word.lastNote = static_cast<int>(j);
        auto spelled = firstKey;
        // For "Hello world" on "Hel", "lo", "-", "world", the first word spells "hel", then
        // "hello", holds through note 2 and stops at note 3, where the next begins.
        for (++j; j < n; ++j)
        {
            if (syllables->fromWords[j] && isHeld(syllables->perNote[j]))
            {
                word.lastNote = static_cast<int>(j); // held on
                continue;
            }
            // A note without a sung syllable doesn't end the word; if a later syllable continues
            // it, the range spans this note too.
            if (!sungAt(j))
                continue;
            const auto k = findKey(syllables->perNote[j]);
            if (spelled.length() >= key.length() || !key.startsWith(spelled + k))
                break;
            spelled += k;
            word.lastNote = static_cast<int>(j);
        }
        const auto& first = result->notes[static_cast<size_t>(word.firstNote)];
        const auto& last = result->notes[static_cast<size_t>(word.lastNote)];
        word.start = first.start;
        word.end = last.start + last.length;
        out.push_back(word);
        cursor = static_cast<size_t>(word.lastNote) + 1;
    }
    return out;
}
} // namespace findwords
