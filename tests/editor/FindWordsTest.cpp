// Finding words: the key the box and the words are compared by (letters
// only, lower-cased, in any script), the words a search finds on a take's
// notes and the notes it marks, and how far the words panel scrolls.
#include "editor/find/FindWords.h"
#include "views/WordsOnNotes.h"

#include <gtest/gtest.h>

#include <memory>

namespace find_words_test
{
namespace
{
using namespace findwords;

juce::String utf8(const char* s)
{
    return juce::String::fromUTF8(s);
}

TEST(FindKey, KeepsOnlyLettersLowerCasedInAnyScript)
{
    const struct
    {
        const char* text;
        const char* key;
    } cases[] = {
        { "Hello, World!", "helloworld" },
        { "rock'n'roll - 2024", "rocknroll" },
        { "L'\xc3\x89T\xc3\x89", "l\xc3\xa9t\xc3\xa9" }, // L'ÉTÉ: accented capitals lowered
        { "\xc3\x9c"
          "BER stra\xc3\x9f"
          "e",
          "\xc3\xbc"
          "berstra\xc3\x9f"
          "e" }, // ÜBER straße
        { "\xe6\xa1\x9c\xe3\x80\x81\xe3\x81\x95\xe3\x81\x8f\xe3\x82\x89\xe3\x80\x82",
          "\xe6\xa1\x9c\xe3\x81\x95\xe3\x81\x8f\xe3\x82\x89" },     // 桜、さくら。: the ideograph and kana stay
        { "\xd0\x9c\xd0\x98\xd0\xa0", "\xd0\xbc\xd0\xb8\xd1\x80" }, // МИР
        { "  1 2 3 ?!", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(findKey(utf8(c.text)), utf8(c.key)) << c.text;
}

/** A take of `n` notes, 0.5 s apart, with `perNote` syllables (all from
    the words unless empty) and `text` as the words heard. */
struct Take
{
    std::shared_ptr<AnalysisResult> result = std::make_shared<AnalysisResult>();
    Syllables syllables;

    Take(const char* text, std::vector<const char*> perNote)
    {
        for (size_t i = 0; i < perNote.size(); ++i)
        {
            voice::Note note;
            note.start = 0.5 * static_cast<double>(i);
            note.length = 0.4;
            note.key = 60;
            note.pitch = 60.0;
            result->notes.push_back(note);
            syllables.perNote.push_back(utf8(perNote[i]));
            syllables.fromWords.push_back(*perNote[i] != 0);
        }
        syllables.result = result.get();
        syllables.text = utf8(text);
    }

    std::vector<LyricsPanel::Word> words() const { return wordsOnNotes(result.get(), &syllables); }
};

struct Span
{
    juce::String text;
    int first, last;
};

void expectSpans(const std::vector<LyricsPanel::Word>& words, const std::vector<Span>& expected)
{
    ASSERT_EQ(words.size(), expected.size());
    for (size_t i = 0; i < words.size(); ++i)
    {
        EXPECT_EQ(words[i].text, expected[i].text) << i;
        EXPECT_EQ(words[i].note, expected[i].first) << i;
        EXPECT_EQ(words[i].lastNote, expected[i].last) << i;
    }
}

TEST(FindInTake, FindsAccentedAndNonLatinWordsWhateverTheCaseAndPunctuation)
{
    // French: "Où est l'été ?" ; Japanese: "桜 さくら 咲く".
    const Take french("O\xc3\xb9 est l'\xc3\xa9t\xc3\xa9 ?", { "O\xc3\xb9", "est", "l'\xc3\xa9", "t\xc3\xa9" });
    const auto fw = french.words();
    expectSpans(fw, { { utf8("O\xc3\xb9"), 0, 0 }, { "est", 1, 1 }, { utf8("l'\xc3\xa9t\xc3\xa9"), 2, 3 } });
    EXPECT_EQ(matchingWords(fw, findKey(utf8("\xc3\x89T\xc3\x89"))), std::vector<int>({ 2 })); // ÉTÉ
    EXPECT_EQ(matchingWords(fw, findKey(utf8("o\xc3\xb9"))), std::vector<int>({ 0 }));
    EXPECT_TRUE(matchingWords(fw, findKey("ete")).empty()) << "an accent is a different letter";
    EXPECT_EQ(notesOfWords(fw, matchingWords(fw, findKey("t"))), std::vector<int>({ 1, 2, 3 }));

    const Take japanese("\xe6\xa1\x9c \xe3\x81\x95\xe3\x81\x8f\xe3\x82\x89 \xe5\x92\xb2\xe3\x81\x8f",
                        { "\xe6\xa1\x9c", "\xe3\x81\x95", "\xe3\x81\x8f", "\xe3\x82\x89", "\xe5\x92\xb2",
                          "\xe3\x81\x8f" });
    const auto jw = japanese.words();
    expectSpans(jw, { { utf8("\xe6\xa1\x9c"), 0, 0 },
                      { utf8("\xe3\x81\x95\xe3\x81\x8f\xe3\x82\x89"), 1, 3 },
                      { utf8("\xe5\x92\xb2\xe3\x81\x8f"), 4, 5 } });
    EXPECT_EQ(matchingWords(jw, findKey(utf8("\xe3\x81\x8f"))), std::vector<int>({ 1, 2 })); // く
    EXPECT_EQ(notesOfWords(jw, matchingWords(jw, findKey(utf8("\xe3\x81\x8f")))), std::vector<int>({ 1, 2, 3, 4, 5 }));
    EXPECT_TRUE(matchingWords(jw, findKey(" ?! ")).empty()) << "no letter typed finds nothing";
}
TEST(FindScroll, TheWordsPanelMovesOnlyAsFarAsTheWordNeeds)
{
    const struct
    {
        float y, h;
        int top, height, want;
    } cases[] = {
        { 100.0f, 20.0f, 0, 200, 0 },   // shown: no scroll
        { 4.0f, 20.0f, 0, 200, 0 },     // above with no room: the top
        { 50.0f, 20.0f, 60, 200, 38 },  // above: 12 px over it
        { 250.0f, 20.0f, 60, 200, 82 }, // below: 12 px under it
        { 245.0f, 20.0f, 60, 200, 77 }, // within 8 px of the bottom
        { 66.0f, 20.0f, 60, 200, 54 },  // within 8 px of the top
    };
    for (const auto& c : cases)
        EXPECT_EQ(scrollToShow(c.y, c.h, c.top, c.height), c.want) << c.y << " in " << c.top;
}
} // namespace
} // namespace find_words_test
