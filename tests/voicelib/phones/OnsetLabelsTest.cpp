#include "voicelib/phones/OnsetLabels.h"

#include "voicelib/phones/SpelledSyllables.h"
#include "tests/voicelib/phones/TextFile.h"

#include <gtest/gtest.h>

namespace
{

using Labels = std::vector<std::string>;

TEST(SpelledOnset, LabelsByFirstLetters)
{
    const struct
    {
        const char* syllable;
        const char* label;
    } cases[] = {
        { "quick", "k" }, { "city", "s" },      { "cat", "k" },    { "c", "k" },     { "Ci", "s" },
        { "cy", "s" },    { "xylophone", "z" }, { "yes", "y" },    { "ye", "y" },    { "y", "V" },
        { "yn", "V" },    { "apple", "V" },     { "Ever", "V" },   { "knee", "n" },  { "phone", "f" },
        { "who", "w" },   { "wry", "r" },       { "Thing", "th" }, { "ghost", "g" }, { "ba", "b" },
        { "über", "ü" },  { "ß", "ß" },         { "사", "사" },    { "-", "" },      { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.syllable);
        EXPECT_EQ(voice::spelledOnset(c.syllable), c.label);
    }
}

// A few lines in the dictionary's own format, with a comment, a variant and a
// symbol the label table does not know.
constexpr const char* kExcerpt = "# excerpt for the onset tests\n"
                                 "table T EY1 B AH0 L\n"
                                 "extra EH1 K S T R AH0\n"
                                 "one W AH1 N\n"
                                 "hello HH AH0 L OW1\n"
                                 "hello(2) HH EH0 L OW1\n"
                                 "cello CH EH1 L OW0\n"
                                 "celli CH EH1 L IY0 IY0\n"
                                 "o'clock AH0 K L AA1 K\n"
                                 "singin S IH1 NG IH0 N\n"
                                 "wa Q AA1\n";

TEST(SyllableOnsets, FromTheDictionaryOrBySpelling)
{
    TextFile file("onsets.dict", kExcerpt);
    voice::Pronunciations dict;
    ASSERT_TRUE(voice::readPronunciations(dict, file.path()));

    const struct
    {
        const char* word;
        const char* language;
        const voice::Pronunciations* dict;
        Labels labels;
    } cases[] = {
        { "table", "en", &dict, { "t", "b" } },
        { "Table,", "en", &dict, { "t", "b" } },
        { "extra", "en", &dict, { "V", "t" } }, // T R may start a syllable together
        { "one", "en", &dict, { "w" } },        // spelling would say V
        { "hello", "en", &dict, { "h", "l" } },
        { "cello", "en", &dict, { "ch", "l" } },   // spelling would say s
        { "celli", "en", &dict, { "s", "l" } },    // no pronunciation with two vowels
        { "o'clock", "en", &dict, { "V", "k" } },  // K L starts the second syllable
        { "singin'", "en", &dict, { "s", "ng" } }, // found without its apostrophe
        { "wa", "en", &dict, { "q" } },            // unknown symbol, lower-cased
        { "unknown", "en", &dict, { "V", "n" } },  // not in the dictionary
        { "one", "en", nullptr, { "V" } },
        { "one", "EN", &dict, { "V", "n" } }, // only exactly "en" uses it (o-ne by general rules)
        { "one", "en-US", &dict, { "V", "n" } },
        { "cello", "it", &dict, { "s", "l" } },
        { "1984", "en", &dict, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.word) + " " + c.language);
        const auto syllables = voice::spellSyllables(c.word, c.language);
        const auto labels = voice::syllableOnsets(c.word, syllables, c.language, c.dict);
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(labels.size(), syllables.size());
    }
}

} // namespace
