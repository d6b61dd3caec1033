#include "voicelib/phones/SpelledSyllables.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{

struct Spelling
{
    const char* language;
    const char* word;
    std::vector<std::string> syllables;

    friend std::ostream& operator<<(std::ostream& out, const Spelling& s)
    {
        return out << "\"" << s.language << "\" " << s.word;
    }
};

class SpelledSyllables : public ::testing::TestWithParam<Spelling>
{};

TEST_P(SpelledSyllables, SplitsAsWritten)
{
    const auto& c = GetParam();
    EXPECT_EQ(voice::spellSyllables(c.word, c.language), c.syllables);
}

// One case a line, grouped under comments: kept as laid out by hand.
// clang-format off
INSTANTIATE_TEST_SUITE_P(English, SpelledSyllables, ::testing::Values(
    // final consonant + le keeps its syllable and takes the consonant before it
    Spelling { "en", "table", { "ta", "ble" } },
    Spelling { "en", "handle", { "han", "dle" } },
    Spelling { "en", "apple", { "ap", "ple" } },
    // silent final e, ed and es
    Spelling { "en", "make", { "make" } },
    Spelling { "en", "makes", { "makes" } },
    Spelling { "en", "jumped", { "jumped" } },
    Spelling { "en", "wanted", { "wan", "ted" } },
    Spelling { "en", "boxes", { "bo", "xes" } },
    Spelling { "en", "wishes", { "wi", "shes" } },
    // clusters: ng/ck close, digraphs open, else one consonant opens
    Spelling { "en", "singer", { "sing", "er" } },
    Spelling { "en", "chicken", { "chick", "en" } },
    Spelling { "en", "washing", { "wa", "shing" } },
    Spelling { "en", "father", { "fa", "ther" } },
    Spelling { "en", "basket", { "bas", "ket" } },
    Spelling { "en", "anthem", { "an", "them" } },
    Spelling { "en", "extra", { "ext", "ra" } },
    // vowel runs; a leading y before a vowel is a consonant
    Spelling { "en", "played", { "played" } },
    Spelling { "en", "you", { "you" } },
    Spelling { "en", "rhythm", { "rhythm" } },
    Spelling { "en", "beautiful", { "beau", "ti", "ful" } },
    // case, apostrophes, accents and punctuation are dropped
    Spelling { "en", " Hello!", { "hel", "lo" } },
    Spelling { "en", "Don't", { "dont" } },
    Spelling { "en", "caf\xc3\xa9", { "caf" } },
    Spelling { "en", "hmm", { "hmm" } },
    Spelling { "en", "1984", {} },
    Spelling { "en", "", {} }));

INSTANTIATE_TEST_SUITE_P(Hungarian, SpelledSyllables, ::testing::Values(
    Spelling { "hu", "szeretlek", { "sze", "ret", "lek" } },
    Spelling { "hu", "asszony", { "as", "szony" } },
    Spelling { "hu", "kiabál", { "ki", "a", "bál" } },
    Spelling { "hu", "Kiabál!", { "ki", "a", "bál" } },
    Spelling { "hu", "madzsar", { "ma", "dzsar" } }, // dzs is one grapheme and never splits
    Spelling { "hu", "ház", { "ház" } },
    Spelling { "hu", "pszt", { "pszt" } },
    Spelling { "hu", "42", {} }));

INSTANTIATE_TEST_SUITE_P(Korean, SpelledSyllables, ::testing::Values(
    Spelling { "ko", "사랑해", { "사", "랑", "해" } },
    Spelling { "ko", "사랑해요!?", { "사", "랑", "해", "요" } },
    Spelling { "ko", "abc", {} }));

INSTANTIATE_TEST_SUITE_P(CharacterPerSyllable, SpelledSyllables, ::testing::Values(
    Spelling { "zh", "我爱你", { "我", "爱", "你" } },
    Spelling { "zh", "我，爱。", { "我", "爱" } },
    Spelling { "zh", "OK了", { "O", "K", "了" } }, // Latin letters each count, case kept
    Spelling { "ja", "さくら", { "さ", "く", "ら" } },
    Spelling { "yue", "你好", { "你", "好" } }));

INSTANTIATE_TEST_SUITE_P(General, SpelledSyllables, ::testing::Values(
    Spelling { "es", "corazón", { "co", "ra", "zón" } },
    Spelling { "de", "über", { "ü", "ber" } },
    Spelling { "de", "Straße", { "stra", "ße" } },
    Spelling { "it", "amore", { "a", "mo", "re" } },
    Spelling { "fr", "oiseau", { "oi", "seau" } },
    // a language code in upper case or with a region is not English
    Spelling { "EN", "table", { "tab", "le" } },
    Spelling { "en-US", "makes", { "ma", "kes" } },
    Spelling { "", "makes", { "ma", "kes" } },
    Spelling { "ru", "ПРИВЕТ", { "привет" } })); // lower-cased; no Latin vowels
// clang-format on

} // namespace
