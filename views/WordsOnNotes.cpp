/*
 * Matches the recognised words of a take to its notes by comparing letters only. wordsOnNotes
 * splits the syllable text into words, reduces each to its letters, then walks the notes in order
 * and uses up those letters from front to back as syllables match; words that got a note receive a
 * timeline span. wordLetters supplies the letters by decoding UTF-8 and filtering through
 * isLetter, and lowerWordLetters changes the case of what it returns. Both take their character
 * rules from the one locale object in lettersLocale.
 */
#include "views/WordsOnNotes.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace
{
locale_t lettersLocale()
{
    // Made once and never freed: the plug-in may be unloaded while another
    // thread still reads it, and it costs a few bytes.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

bool isLetter(juce::juce_wchar c)
{
    const locale_t locale = lettersLocale();
    // Without the locale only ASCII letters count, so accented letters are dropped.
    if (locale == static_cast<locale_t>(nullptr))
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return iswalpha_l(static_cast<wint_t>(c), locale) != 0;
}

/** Decodes one code point from UTF-8 at `p` (advanced past it); U+FFFD for a
    malformed sequence, which consumes one byte. */
juce::juce_wchar nextCodePoint(const unsigned char*& p)
{
    const unsigned char b = *p++;
    if (b < 0x80)
        return b;
    int extra = 0;
    juce::juce_wchar c = 0;
    if ((b & 0xe0) == 0xc0)
        extra = 1, c = b & 0x1f;
    else if ((b & 0xf0) == 0xe0)
        extra = 2, c = b & 0x0f;
    else if ((b & 0xf8) == 0xf0)
        extra = 3, c = b & 0x07;
    else
        return 0xfffd;
    // Continuation bytes are read through a copy of the pointer, so a failure leaves p just one
    // byte on and decoding resumes there. The string's closing zero fails the continuation test,
    // which keeps a cut-off sequence from reading past the end.
    const unsigned char* q = p;
    for (int k = 0; k < extra; ++k, ++q)
    {
        if ((*q & 0xc0) != 0x80)
            return 0xfffd;
        c = (c << 6) | (*q & 0x3f);
    }
    // Indexed by the number of continuation bytes, this refuses overlong forms: C0 80 decodes to 0
    // with one extra byte, which is below 0x80.
    static constexpr juce::juce_wchar least[] = { 0, 0x80, 0x800, 0x10000 };
    if (c < least[extra] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0xfffd;
    p = q;
    return c;
}
} // namespace

juce::String wordLetters(const char* utf8)
{
    juce::String out;
    if (utf8 == nullptr)
        return out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p != 0)
    {
        const juce::juce_wchar c = nextCodePoint(p);
        if (c != 0xfffd && isLetter(c))
            out += juce::String::charToString(c);
    }
    return out;
}

juce::String lowerWordLetters(const juce::String& text)
{
    const auto letters = wordLetters(text.toRawUTF8());
    const locale_t locale = lettersLocale();
    juce::String out;
    out.preallocateBytes(letters.getNumBytesAsUTF8());
    for (auto p = letters.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        out += juce::String::charToString(
            locale == static_cast<locale_t>(nullptr)
                ? (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)
                : static_cast<juce::juce_wchar>(towlower_l(static_cast<wint_t>(c), locale)));
    }
    return out;
}

std::vector<LyricsPanel::Word> wordsOnNotes(const AnalysisResult* result, const Syllables* syllables)
{
    std::vector<LyricsPanel::Word> kept;
    if (result == nullptr || syllables == nullptr || syllables->result != result)
        return kept;
    const size_t n = result->notes.size();
    if (syllables->perNote.size() != n || syllables->fromWords.size() != n)
        return kept;

    std::vector<LyricsPanel::Word> words;
    std::vector<juce::String> letters;
    for (const auto& token : juce::StringArray::fromTokens(syllables->text, " \t\r\n", ""))
    {
        if (token.trim().isEmpty())
            continue;
        words.push_back({ token, -1, -1, 0.0, 0.0 });
        letters.push_back(wordLetters(token.toRawUTF8()));
    }

    // i is the first word a syllable may still match and never moves back; last is the word
    // matched most recently, -1 before the first match.
    size_t i = 0;
    int last = -1;
    for (size_t j = 0; j < n; ++j)
    {
        const juce::String& t = syllables->perNote[j];
        if (t.isEmpty())
            continue;
        const int note = static_cast<int>(j);
        if (t == "-")
        {
            // A "-" note carries on the word matched last and stretches its span; before any match
            // it is ignored.
            if (last >= 0)
            {
                auto& w = words[static_cast<size_t>(last)];
                if (w.note < 0)
                    w.note = note;
                w.lastNote = note;
            }
            continue;
        }
        if (!syllables->fromWords[j])
            continue;
        const juce::String b = wordLetters(t.toRawUTF8());
        if (b.isEmpty() || i >= words.size())
            continue;
        size_t f = words.size();
        int at = -1;
        // Looks at no more than four words, i to i + 3, so a word that was never sung does not
        // block the ones after it, yet one odd syllable cannot jump far ahead. The comparison
        // respects case.
        for (size_t k = i; k < std::min(i + 4, words.size()); ++k)
            if ((at = letters[k].indexOf(b)) >= 0)
            {
                f = k;
                break;
            }
        if (f == words.size())
            continue;
        for (size_t k = i; k < f; ++k)
            letters[k].clear();
        // Drops the letters up to the end of the match, so the next syllable must come from the
        // rest. For "hello", "hel" leaves "lo" and i stays on the word; "lo" then empties it and i
        // moves on.
        letters[f] = letters[f].substring(at + b.length());
        auto& w = words[f];
        if (w.note < 0)
            w.note = note;
        w.lastNote = note;
        last = static_cast<int>(f);
        i = f + (letters[f].isEmpty() ? 1 : 0);
    }

    for (auto& w : words)
    {
        if (w.note < 0)
            continue;
        const auto& first = result->notes[static_cast<size_t>(w.note)];
        const auto& lastNote = result->notes[static_cast<size_t>(w.lastNote)];
        // Note times count from the start of the result, so its offset moves them onto the
        // timeline. Gaps between the word's notes fall inside the span.
        w.start = result->offset + first.start;
        w.end = result->offset + lastNote.start + lastNote.length;
        kept.push_back(std::move(w));
    }
    return kept;
}

